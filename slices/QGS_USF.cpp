// The USF writer and reader.
#include "slices/QGS_USF.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "foundation/NumberText.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Stores slices as integer grid points in a stream and reads them back. The exporter writes a
// provisional header and table first, appends blocks behind them, and overwrites both in Finish
// once the box, block counts and chain heads are known. Each block holds the offset of the layer's
// previous block and the table holds the newest one, so the reader meets a layer's blocks in the
// reverse of their writing order. For each layer, SetLayerZ has to come before WriteSlice, which
// puts the current z into the box.
constexpr char USF_IDENTIFICATION[] = "USF Slice File (c) by korvane";
constexpr int32_t USF_VERSION = 1;
// 1024 points of 8 bytes and 512 hatches of 16 bytes both fill 8192 bytes, so WriteSlice uses one
// buffer for either.
constexpr int32_t PointsPerRun = 1024;
constexpr int32_t HatchesPerRun = 512;

void PutPoint(uint8_t* target, TQGS_USFPolyPoint p) {
  PutInt32(target, p.x);
  PutInt32(target + 4, p.y);
}

// With units of 0.5, a value of 10 becomes 20 steps, while 1.25 gives 2.5 and rounds to the even
// 2.
int32_t ToSteps(float value, float units) {
  return USFRoundToInt32(static_cast<long double>(value) / units);
}

void EncodeBlockHeader(uint8_t* header, int32_t pointCount, int32_t flags, int64_t previous) {
  // Callers pass uninitialised or reused memory; clearing it keeps stale bytes out of the fields
  // not set below.
  std::memset(header, 0, USF_BLOCK_HEADER_SIZE);
  PutInt32(header, pointCount);
  PutInt32(header + 4, flags);
  PutInt64(header + 16, previous);
}

}  // namespace

int32_t USFRoundToInt32(long double value) {
  const long double rounded = std::nearbyint(value);
  // Not-a-number has to be caught before the clamp, which would let it through to an undefined
  // conversion. Infinities are handled by the clamp: plus infinity gives 2147483647.
  if (std::isnan(rounded)) return 0;
  return static_cast<int32_t>(std::clamp<long double>(
      rounded, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// ---- writer ----

TQGS_SliceExporter_USF::TQGS_SliceExporter_USF(TStream* stream, bool ownsStream, int32_t layerCount,
                                               float units)
    : TQGS_SliceExporter_USF(TQGS_ExportTarget(stream, ownsStream), layerCount, units) {}

TQGS_SliceExporter_USF::TQGS_SliceExporter_USF(const std::string& fileName, int32_t layerCount,
                                               float units)
    : TQGS_SliceExporter_USF(TQGS_ExportTarget(fileName), layerCount, units) {}

TQGS_SliceExporter_USF::TQGS_SliceExporter_USF(TQGS_ExportTarget target, int32_t layerCount,
                                               float units)
    : TQGS_SliceExporter(std::move(target)),
      LayerCount(layerCount),
      Box(std::make_unique<TMOutbox>()),
      Units(units),
      Table(static_cast<size_t>(std::max(layerCount, 0))) {
  // Reserves the space in front of the blocks: in an empty stream with 10 layers the first block
  // starts at 248 + 480 = 728. A negative layer count gives an empty table.
  WriteHeader();
  WriteTable();
}

TQGS_SliceExporter_USF::~TQGS_SliceExporter_USF() = default;

void TQGS_SliceExporter_USF::WriteHeader() {
  TableOffset = USF_HEADER_SIZE;
  uint8_t header[USF_HEADER_SIZE] = {};
  PutUInt32(header, USF_SIGN);
  // The text goes in without its terminator; the rest of the space up to byte 44 stays zero.
  std::memcpy(header + 4, USF_IDENTIFICATION, sizeof USF_IDENTIFICATION - 1);
  PutInt32(header + 44, USF_VERSION);
  PutFloat32(header + 48, Units);
  const TOutboxRecord box = Box->GetBox();
  // Minimum and maximum alternate axis by axis, and the reader picks them apart in the same order.
  const float corners[6] = {box.Minimum.x, box.Maximum.x, box.Minimum.y,
                            box.Maximum.y, box.Minimum.z, box.Maximum.z};
  for (int i = 0; i < 6; ++i) PutFloat32(header + 52 + 4 * i, corners[i]);
  PutInt32(header + 76, LayerCount);
  PutInt64(header + 80, TableOffset);
  Stream->SetPosition(0);
  Stream->WriteBuffer(header, USF_HEADER_SIZE);
  // Back to the end, so that the next block is appended and does not overwrite the table.
  Stream->Seek(0, TSeekOrigin::soEnd);
}

void TQGS_SliceExporter_USF::WriteTable() {
  // The vector starts zeroed, so the 32 bytes behind the three fields of each entry are written as
  // zeros. The entry of layer 2 lies at 248 + 2 * 48 = 344.
  std::vector<uint8_t> bytes(Table.size() * USF_TABLE_ENTRY_SIZE);
  for (size_t i = 0; i < Table.size(); ++i) {
    uint8_t* entry = bytes.data() + i * USF_TABLE_ENTRY_SIZE;
    PutInt32(entry, Table[i].BlockCount);
    PutInt64(entry + 4, Table[i].ChainHead);
    PutFloat32(entry + 12, Table[i].Z);
  }
  Stream->SetPosition(TableOffset);
  Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  Stream->Seek(0, TSeekOrigin::soEnd);
}

void TQGS_SliceExporter_USF::SetBox(const TOutboxRecord& box) { Box->SetFromRecord(box); }

void TQGS_SliceExporter_USF::SetLayerZ(float z) {
  if (CurrentLayer >= LayerCount) throw EKorvane("Invalid LayerCount");
  Table[CurrentLayer].Z = z;
  CurrentZ = z;
  // The first layer sets the range instead of widening it, or the initial 0 would count: heights 5
  // and 6 give 5 to 6, not 0 to 6.
  if (CurrentLayer == 0) {
    LowestZ = HighestZ = z;
  } else {
    LowestZ = std::min(LowestZ, z);
    HighestZ = std::max(HighestZ, z);
  }
}

void TQGS_SliceExporter_USF::NextLayer() {
  // Stops at the last layer, so the call that ends the final ExportLayer leaves a valid table
  // index.
  if (CurrentLayer < LayerCount - 1) ++CurrentLayer;
}

void TQGS_SliceExporter_USF::WriteBlockHeader(int32_t layer, int32_t flags, int32_t pointCount) {
  // Checked before the entry changes, so a refused block leaves the chain and the block count as
  // they were.
  if (pointCount <= 0) throw EKorvane("invalid point count!");
  TQGS_USFLayerEntry& entry = Table.at(layer);
  ++entry.BlockCount;
  uint8_t header[USF_BLOCK_HEADER_SIZE];
  // The old head goes into the new header before the head moves on. After a block of 4 points at
  // 728, which takes 24 + 32 bytes, the next one starts at 784 and stores 728 as its predecessor.
  EncodeBlockHeader(header, pointCount, flags, entry.ChainHead);
  entry.ChainHead = Stream->GetPosition();
  Stream->WriteBuffer(header, USF_BLOCK_HEADER_SIZE);
}

TQGS_USFPolyPoint TQGS_SliceExporter_USF::ToPoint(float x, float y) const {
  return {ToSteps(x, Units), ToSteps(y, Units)};
}

void TQGS_SliceExporter_USF::WriteSlice(const TQGS_Slice& slice) {
  std::vector<uint8_t> run(PointsPerRun * 8);
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    // An empty contour is skipped, since WriteBlockHeader would raise for it.
    if (contour->Count < 1) continue;
    WriteBlockHeader(CurrentLayer, 0, contour->Count);
    for (int32_t first = 0; first < contour->Count; first += PointsPerRun) {
      const int32_t n = std::min(PointsPerRun, contour->Count - first);
      for (int32_t i = 0; i < n; ++i) {
        const TQGS_SlicePoint* p = slice.GetPoint(contour, first + i);
        // The box takes the original coordinates, not the rounded steps.
        Box->AddPoint(nullptr, p->x, p->y, CurrentZ);
        PutPoint(run.data() + 8 * i, ToPoint(p->x, p->y));
      }
      Stream->WriteBuffer(run.data(), 8 * n);
    }
  }
  if (slice.GetHatchCount() == 0) return;
  // The header counts points, not hatches: 3 hatches are announced as 6 points and take 48 bytes.
  WriteBlockHeader(CurrentLayer, USF_FLAG_HATCHES, 2 * slice.GetHatchCount());
  for (int32_t first = 0; first < slice.GetHatchCount(); first += HatchesPerRun) {
    const int32_t n = std::min(HatchesPerRun, slice.GetHatchCount() - first);
    for (int32_t i = 0; i < n; ++i) {
      const TQGS_SliceHatch* h = slice.GetHatch(first + i);
      Box->AddPoint(nullptr, h->x1, h->y1, CurrentZ);
      Box->AddPoint(nullptr, h->x2, h->y2, CurrentZ);
      PutPoint(run.data() + 16 * i, ToPoint(h->x1, h->y1));
      PutPoint(run.data() + 16 * i + 8, ToPoint(h->x2, h->y2));
    }
    Stream->WriteBuffer(run.data(), 16 * n);
  }
}

void TQGS_SliceExporter_USF::WriteRawLayer(int32_t layer, TQGS_USFPolyPoint* points,
                                           bool twoPointHatches, int32_t contourCount,
                                           const int32_t* contourCounts) {
  // The points are already in steps. Neither the box nor the layer's z is touched here; they come
  // from SetBox and SetLayerZ.
  TQGS_USFLayerEntry& entry = Table.at(layer);
  TBufferedStreamWriter writer(*Stream, 65536);
  // Offsets are counted along from the block sizes, so the chain does not depend on when the
  // buffered writer passes its bytes to the stream.
  int64_t position = Stream->GetPosition();
  std::vector<uint8_t> bytes;
  const auto writeBlock = [&](int32_t flags, const TQGS_USFPolyPoint* first, int32_t count) {
    bytes.resize(USF_BLOCK_HEADER_SIZE + 8 * static_cast<size_t>(count));
    EncodeBlockHeader(bytes.data(), count, flags, entry.ChainHead);
    for (int32_t i = 0; i < count; ++i) PutPoint(bytes.data() + USF_BLOCK_HEADER_SIZE + 8 * i, first[i]);
    writer.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    ++entry.BlockCount;
    entry.ChainHead = position;
    position += static_cast<int64_t>(bytes.size());
  };
  int32_t hatches = 0;
  int64_t offset = 0;
  for (int32_t c = 0; c < contourCount; ++c) {
    const int32_t count = contourCounts[c];
    if (count <= 1) throw EKorvane("invalid point count!");
    if (count == 2 && twoPointHatches) {
      // Hatches are packed at the front of the array while contours are still being read. This
      // cannot overwrite unread points, because each earlier contour took at least two: with
      // counts 4, 2, 3, 2 the hatches move from 4 to 0 and from 9 to 2.
      points[2 * hatches] = points[offset];
      points[2 * hatches + 1] = points[offset + 1];
      ++hatches;
    } else {
      writeBlock(0, points + offset, count);
    }
    offset += count;
  }
  // Written last, when all pairs have been gathered, so the hatch block becomes the layer's chain
  // head.
  if (hatches > 0) writeBlock(USF_FLAG_HATCHES, points, 2 * hatches);
  writer.finish();
}

void TQGS_SliceExporter_USF::ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) {
  TQGS_Slice slice;
  // The parameter layer selects the source only; the result goes to the exporter's current layer,
  // so layers are stored in the order of the calls.
  file.LoadSlice(layer, slice, true, nullptr, nullptr);
  SetLayerZ(z);
  WriteSlice(slice);
  NextLayer();
}

void TQGS_SliceExporter_USF::Finish(TProgressHandler*) {
  const TMVector& minimum = Box->GetMinimum();
  // Copied before AddPoint can change the box behind the reference. Points at the minimum corner
  // widen only the z range.
  const float x = minimum.GetField(0), y = minimum.GetField(1);
  Box->AddPoint(nullptr, x, y, LowestZ);
  Box->AddPoint(nullptr, x, y, HighestZ);
  // Header and table need the final box and chain heads, and have to be written before the target
  // is finished.
  WriteHeader();
  WriteTable();
  FinishTarget();
}

// ---- reader ----

TQGS_USFFile::TQGS_USFFile(TStream* stream, bool ownsStream, TProgressHandler*,
                           const IQGS_SliceManagerInterface*)
    : TQGS_SliceFile(stream, ownsStream),
      Start(stream->GetPosition()),
      Size(stream->GetSize() - Start) {
  uint8_t header[USF_HEADER_SIZE];
  stream->ReadBuffer(header, USF_HEADER_SIZE);
  if (GetUInt32(header) != USF_SIGN) throw EKorvane("invalid USF file sign");
  if (GetInt32(header + 44) != USF_VERSION) throw EKorvane("invalid USF file version");
  Box.Minimum = {GetFloat32(header + 52), GetFloat32(header + 60), GetFloat32(header + 68), 0};
  Box.Maximum = {GetFloat32(header + 56), GetFloat32(header + 64), GetFloat32(header + 72), 0};
  LayerCount = GetInt32(header + 76);
  TableOffset = GetInt64(header + 80);
  Unit = GetFloat32(header + 48);
  if (LayerCount <= 0) throw EKorvane("invalid USF file layer count!");
  // Written as a negation so that not-a-number is refused too.
  if (!(Unit > 0)) throw EKorvane("invalid USF file units!");
  if (TableOffset < 0 || TableOffset > Size)
    throw EKorvane("invalid USF file index");
  // The 64-bit product cannot overflow, and the subtraction is not negative after the check above.
  // This also bounds the allocation below: 10 layers need 480 bytes behind the table offset.
  if (static_cast<int64_t>(LayerCount) * USF_TABLE_ENTRY_SIZE > Size - TableOffset)
    throw EKorvane("invalid USF file layer count!");
  std::vector<uint8_t> bytes(static_cast<size_t>(LayerCount) * USF_TABLE_ENTRY_SIZE);
  stream->SetPosition(Start + TableOffset);
  stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  Table.resize(static_cast<size_t>(LayerCount));
  for (int32_t i = 0; i < LayerCount; ++i) {
    const uint8_t* entry = bytes.data() + static_cast<size_t>(i) * USF_TABLE_ENTRY_SIZE;
    Table[i] = {GetInt32(entry), GetInt64(entry + 4), GetFloat32(entry + 12)};
  }
}

std::unique_ptr<TQGS_USFFile> TQGS_USFFile::CreateFromFile(const std::string& fileName) {
  // Ownership passes to the file object through the true argument.
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_USFFile>(stream, true, nullptr, nullptr);
}

float TQGS_USFFile::GetLayerZ(int32_t layer) {
  if (layer < 0 || layer >= LayerCount)
    throw EKorvane("invalid usf file layer: " + IntToStr(layer));
  return Table[layer].Z;
}

void TQGS_USFFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position* position,
                             TQGS_CalculationState*) {
  // An index outside the layers leaves the target unchanged, whereas GetLayerZ raises.
  if (layer < 0 || layer >= LayerCount) return;
  const TQGS_USFLayerEntry& entry = Table[layer];
  TStream& stream = *GetStream();
  // Blocks of a layer are appended one after the other, so each block ends before the one
  // written after it: a chain that does not run strictly backwards is damaged, and the check
  // bounds the work by the stream's size.
  int64_t end = Size;
  int64_t offset = entry.ChainHead;
  std::vector<uint8_t> bytes;
  for (int32_t block = 0; block < entry.BlockCount; ++block) {
    // Offset 0 means no block, so a chain shorter than its BlockCount is refused. Subtracting from
    // end avoids the overflow that adding to a huge offset could cause.
    if (offset <= 0 || offset > end - USF_BLOCK_HEADER_SIZE)
      throw EKorvane("invalid USF file index");
    uint8_t header[USF_BLOCK_HEADER_SIZE];
    stream.SetPosition(Start + offset);
    stream.ReadBuffer(header, USF_BLOCK_HEADER_SIZE);
    const int32_t count = GetInt32(header);
    // The points have to fit between this header and the block read before it: with the offset at
    // 728 and end at 784, 32 bytes remain, so at most 4 points are accepted.
    if (count < 1 || static_cast<int64_t>(count) * 8 > end - offset - USF_BLOCK_HEADER_SIZE)
      throw EKorvane("invalid USF point count");
    bytes.resize(static_cast<size_t>(count) * 8);
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The index counts single 32-bit values, so point i has its x at 2 * i and hatch h starts at 4
    // * h.
    const auto coordinate = [&](int32_t i) {
      return static_cast<float>(static_cast<long double>(GetInt32(bytes.data() + 4 * i)) * Unit);
    };
    if ((GetInt32(header + 4) & USF_FLAG_HATCHES) != 0) {
      // An odd last point has no partner and is dropped.
      for (int32_t h = 0; h < count / 2; ++h)
        target.AddHatch(position, coordinate(4 * h), coordinate(4 * h + 1), coordinate(4 * h + 2),
                        coordinate(4 * h + 3));
    } else {
      TQGS_SliceContour* contour = target.AddContour();
      for (int32_t i = 0; i < count; ++i)
        target.AddPoint(contour, position, coordinate(2 * i), coordinate(2 * i + 1));
    }
    // The next block in the chain has to end at or before the start of this one.
    end = offset;
    offset = GetInt64(header + 16);
  }
}
