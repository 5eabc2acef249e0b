// Corner colours: defaults, copies, corner permutations, interpolation for split faces,
// inheritance for faces that close holes, and the stream forms.
#include "mesh/QGM_MeshInformation_NodeColor.h"

#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformationContainer_CompleteFaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps one 32-bit colour for each corner of a face and treats it as four separate 8-bit channels
// wherever colours are mixed. Split faces weight the corners of a backed-up face, while new faces
// average the colours their neighbours have at the same nodes. Loading knows two layouts, chosen
// by a flag set at construction: the current one with corner colours, and an older one with a
// single colour per face that is spread over the corners. Saving writes the current layout in
// either case.
constexpr uint32_t ColoursMagic = 0x08D4E1AB;
constexpr int32_t ColoursVersion = 1;
constexpr int32_t ColoursHeaderSize = 44;
// The top byte is 255 and the other three are 0; InheritFromNeighbours gives it to corners no
// neighbour shares.
constexpr uint32_t UnmatchedCorner = 0xFF000000;

// Channel 0 is the lowest byte: channel 1 of 0x11223344 is 0x33.
uint32_t Channel(uint32_t colour, int channel) { return (colour >> (8 * channel)) & 0xFF; }

// The three corners of a record as a copy.
TMeshColoredNodesRecord Copy(const void* record) {
  TMeshColoredNodesRecord copy;
  std::memcpy(&copy, record, sizeof copy);
  return copy;
}

}  // namespace

TQGM_MeshInformation_ColoredNodes::TQGM_MeshInformation_ColoredNodes(int32_t count, bool olderForm)
    : TQGM_MeshInformation_FaceRecords(
          count, static_cast<int32_t>(sizeof(TMeshColoredNodesRecord))),
      OlderForm(olderForm) {
  // The base constructor makes zero-filled records, which would be colour 0 and not DefaultColour.
  for (int32_t i = 0; i < Container->GetRecordCount(); ++i) InitFaceRecord(GetRecord(i));
}

TMeshColoredNodesRecord* TQGM_MeshInformation_ColoredNodes::GetRecord(int32_t faceIndex) const {
  return static_cast<TMeshColoredNodesRecord*>(Container->GetRecord(faceIndex));
}

uint32_t TQGM_MeshInformation_ColoredNodes::GetAverageColour(
    const TMeshColoredNodesRecord& record) {
  uint32_t average = 0;
  for (int channel = 0; channel < 4; ++channel) {
    uint32_t sum = 0;
    for (const uint32_t colour : record.Colours) sum += Channel(colour, channel);
    // Channels are averaged one by one so that no carry runs into the next. The division drops the
    // fraction: 10, 20 and 25 give 55 / 3 = 18.
    average |= (sum / 3) << (8 * channel);
  }
  return average;
}

void TQGM_MeshInformation_ColoredNodes::InitFaceRecord(void* record) {
  if (record == nullptr) return;
  auto* colours = static_cast<TMeshColoredNodesRecord*>(record);
  std::fill(std::begin(colours->Colours), std::end(colours->Colours), DefaultColour);
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_ColoredNodes::CreateEmpty(
    int32_t faceCount) const {
  return std::make_unique<TQGM_MeshInformation_ColoredNodes>(faceCount);
}

void TQGM_MeshInformation_ColoredNodes::PermuteCorners(int32_t faceIndex, int32_t i0, int32_t i1,
                                                       int32_t i2) {
  TMeshColoredNodesRecord* record = GetRecord(faceIndex);
  const auto isCorner = [](int32_t i) { return i >= 0 && i < 3; };
  if (record == nullptr || !isCorner(i0) || !isCorner(i1) || !isCorner(i2)) return;
  // Read from a copy, since the assignments below overwrite corners that may still be needed.
  const TMeshColoredNodesRecord old = *record;
  record->Colours[0] = old.Colours[i0];
  record->Colours[1] = old.Colours[i1];
  record->Colours[2] = old.Colours[i2];
}

int64_t TQGM_MeshInformation_ColoredNodes::GetStreamSize() const {
  return ColoursHeaderSize + Container->GetStreamSize();
}

void TQGM_MeshInformation_ColoredNodes::SaveToStream(TStream& stream) const {
  uint8_t header[ColoursHeaderSize] = {};
  const uint32_t fields[3] = {ColoursMagic, ColoursVersion, ColoursHeaderSize};
  // Writes each field lowest byte first whatever the byte order of the machine, so 44 becomes 2C
  // 00 00 00. Bytes 12 to 43 stay zero.
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 4; ++i) header[4 * f + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
  stream.WriteBuffer(header, ColoursHeaderSize);
  Container->SaveToStream(stream);
}

void TQGM_MeshInformation_ColoredNodes::LoadFromStream(TStream& stream) {
  if (!OlderForm) {
    uint8_t header[ColoursHeaderSize];
    stream.ReadBuffer(header, ColoursHeaderSize);
    Container->LoadFromStream(stream);
    return;
  }
  // The older form has no colour header and starts directly with a record area. A temporary
  // container with 4-byte records reads it, because this attachment's own container would refuse
  // that record size.
  TQGM_MeshInformationContainer_CompleteFaces faceColours(0, sizeof(uint32_t));
  faceColours.LoadFromStream(stream);
  // The default records must go first; otherwise the new ones would be added behind them and no
  // longer line up with their faces.
  Container->Clear();
  for (int32_t i = 0; i < faceColours.GetRecordCount(); ++i) {
    uint32_t colour = 0;
    std::memcpy(&colour, faceColours.GetRecord(i), sizeof colour);
    auto* record = static_cast<TMeshColoredNodesRecord*>(Container->AddRecord(i));
    std::fill(std::begin(record->Colours), std::end(record->Colours), colour);
  }
  // From here on the attachment holds corner colours, so a later load reads the layout that
  // SaveToStream writes.
  OlderForm = false;
}

void TQGM_MeshInformation_ColoredNodes::InterpolateFaceRecord(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup, TVector2f c0, TVector2f c1,
    TVector2f c2) {
  const uint8_t* area = backup.GetKindData(KindIndex);
  TMeshColoredNodesRecord* record = GetRecord(faceIndex);
  if (area == nullptr || record == nullptr) return;
  const TMeshColoredNodesRecord old = Copy(area);
  const TVector2f parameters[3] = {c0, c1, c2};
  for (int corner = 0; corner < 3; ++corner) {
    const float s = parameters[corner].x;
    const float t = parameters[corner].y;
    // The weight of old corner 0; s and t belong to corners 1 and 2.
    const float w = 1.0f - (s + t);
    uint32_t colour = 0;
    for (int channel = 0; channel < 4; ++channel) {
      const float v0 = static_cast<float>(Channel(old.Colours[0], channel)) / 255.0f;
      const float v1 = static_cast<float>(Channel(old.Colours[1], channel)) / 255.0f;
      const float v2 = static_cast<float>(Channel(old.Colours[2], channel)) / 255.0f;
      // Rounds to a whole number, unlike the averages, which cut off. Halfway between channel
      // values 0 and 255 lies 127.5, which becomes 128 in the default rounding mode.
      const float value = std::nearbyint((v1 * s + v2 * t + v0 * w) * 255.0f);
      // Parameters outside the old face could leave 0 .. 255 on either side.
      colour |= static_cast<uint32_t>(std::clamp(value, 0.0f, 255.0f)) << (8 * channel);
    }
    record->Colours[corner] = colour;
  }
}

void TQGM_MeshInformation_ColoredNodes::InheritFromNeighbours(const TMeshFaceRecord* face) {
  TMeshColoredNodesRecord* record = GetRecord(face->Index);
  if (record == nullptr) return;
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  // Kept per corner and channel, as adding whole colours would let one channel overflow into the
  // next.
  uint32_t sums[3][4] = {};
  uint32_t matches[3] = {};
  for (int32_t edge = 0; edge < 3; ++edge) {
    const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, edge);
    if (neighbour == nullptr) continue;
    const TMeshColoredNodesRecord* other = GetRecord(neighbour->Index);
    if (other == nullptr) continue;
    TMeshNodeRecord* otherNodes[3];
    QGM_GetFaceNodes(neighbour, otherNodes[0], otherNodes[1], otherNodes[2]);
    for (int corner = 0; corner < 3; ++corner) {
      for (int otherCorner = 0; otherCorner < 3; ++otherCorner) {
        // The same node object has to appear in both faces. A neighbour across an edge shares the
        // two nodes of that edge, so it normally adds to two corners.
        if (nodes[corner] != otherNodes[otherCorner]) continue;
        for (int channel = 0; channel < 4; ++channel)
          sums[corner][channel] += Channel(other->Colours[otherCorner], channel);
        ++matches[corner];
      }
    }
  }
  for (int corner = 0; corner < 3; ++corner) {
    // Handled before the division below, which would otherwise divide by zero.
    if (matches[corner] == 0) {
      record->Colours[corner] = UnmatchedCorner;
      continue;
    }
    uint32_t colour = 0;
    // Whole-number mean per channel: 255 and 0 from two neighbours give 127.
    for (int channel = 0; channel < 4; ++channel)
      colour |= (sums[corner][channel] / matches[corner]) << (8 * channel);
    record->Colours[corner] = colour;
  }
}

float TQGM_MeshInformation_ColoredNodes::GetFaceSortKey(int32_t faceIndex) const {
  const TMeshColoredNodesRecord* record = GetRecord(faceIndex);
  if (record == nullptr) return 0.0f;
  float key = 0.0f;
  // The top byte is masked out, and each corner adds at most a third, so the key runs from 0 for
  // three corners of 0x000000 to about 1 for three of 0xFFFFFF. Since the colour counts as one
  // number, channel 2 weighs most.
  for (const uint32_t colour : record->Colours)
    key = static_cast<float>(key + static_cast<double>(colour & 0xFFFFFF) / (3.0 * 16777215.0));
  return key;
}
