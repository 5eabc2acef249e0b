// The SLI writer and reader.
#include "slices/QGS_SLI.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "foundation/StringResources.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Writes and reads SLI data, in which coordinates are 16-bit step counts times a unit kept in the
// headers. The exporter first reserves the headers, then runs StartLayer, WriteSlice and EndLayer
// for each layer while collecting counts, box and positions; Finish appends the index and
// overwrites the headers with the final numbers. The reader loads headers and index on
// construction, finds a layer through its index entry and lets ReadCommand step through polylines
// and hatches up to the end command. Block, index and layer offsets count from the end of the
// first header.
constexpr char SLI_SIGN[] = "EOS 1993 SLI FILE";
constexpr char SLI_CONVERTER[] = "CPSLICECONVERTDATEI";
constexpr int32_t Block2Size = 16;
constexpr int32_t Block3Size = 112;
constexpr int32_t IndexEntrySize = 6;
constexpr int32_t PointsPerRead = 256;
constexpr uint8_t CommandStartLayer = 1;
constexpr uint8_t CommandEndLayer = 2;
constexpr uint8_t CommandPolyline = 3;
constexpr uint8_t CommandHatches = 4;

// Text padded with spaces to the width.
void PutPadded(uint8_t* target, const char* text, size_t width) {
  // The text must not be longer than the width, since memcpy takes all of it; its terminating zero
  // is left out.
  std::memset(target, ' ', width);
  std::memcpy(target, text, std::strlen(text));
}

[[noreturn]] void RaiseOutside() {
  throw EKorvane(StringResources().GetString("EXCEPTION_LAMINOR_PART_TOO_BIG"));
}

// The nearest step (ties to even), or -1 outside 0 .. 65530.
int32_t StepOf(float value, float scale) {
  // With scale 0.5, a value of 1.25 is 2.5 steps and rounds to 2, while 1.75 is 3.5 steps and
  // rounds to 4. A value of -0.2 rounds to minus zero and still passes as step 0.
  const long double steps = std::nearbyint(static_cast<long double>(value) / scale);
  // Written as a negated range so that NaN fails it too, and tested before the cast, which is
  // undefined for values beyond int32_t.
  if (!(steps >= 0 && steps <= SLI_MAX_STEP)) return -1;
  return static_cast<int32_t>(steps);
}

}  // namespace

// ---- writer ----

TQGS_SliceExporter_SLI::TQGS_SliceExporter_SLI(TStream* stream, bool ownsStream, int32_t layerCount,
                                               float scale, float zOffset)
    : TQGS_SliceExporter_SLI(TQGS_ExportTarget(stream, ownsStream), layerCount, scale, zOffset) {}

TQGS_SliceExporter_SLI::TQGS_SliceExporter_SLI(const std::string& fileName, int32_t layerCount,
                                               float scale, float zOffset)
    : TQGS_SliceExporter_SLI(TQGS_ExportTarget(fileName), layerCount, scale, zOffset) {}

TQGS_SliceExporter_SLI::TQGS_SliceExporter_SLI(TQGS_ExportTarget target, int32_t layerCount,
                                               float scale, float zOffset)
    : TQGS_SliceExporter(std::move(target)),
      LayerCount(layerCount),
      Scale(scale),
      ZOffset(zOffset) {
  WriteHeaders();
}

TQGS_SliceExporter_SLI::~TQGS_SliceExporter_SLI() = default;

// Called by the constructor to reserve the space and by Finish to fill in the final counts, box
// and index offset. The length must be the same both times, or the second call would run into the
// first layer.
void TQGS_SliceExporter_SLI::WriteHeaders() {
  uint8_t header[SLI_HEADER_SIZE + Block2Size + Block3Size] = {};
  PutPadded(header, SLI_SIGN, 40);
  PutUInt16(header + 40, 103);
  PutUInt16(header + 42, 1);
  PutUInt32(header + 44, SLI_HEADER_SIZE);
  uint8_t* block2 = header + SLI_HEADER_SIZE;
  // The reader takes this word as the place of block 3, counted from the end of the header; here
  // block 3 follows block 2 directly.
  PutUInt32(block2, Block2Size);
  PutUInt32(block2 + 4, 128);
  PutUInt32(block2 + 8, 128);
  PutUInt32(block2 + 12, IndexOffset);
  uint8_t* block3 = block2 + Block2Size;
  PutPadded(block3, SLI_CONVERTER, 40);
  PutUInt32(block3 + 40, static_cast<uint32_t>(Layers.size()));
  PutUInt32(block3 + 44, PolylineCount);
  PutUInt32(block3 + 48, PointCount);
  PutFloat32(block3 + 84, Scale);
  const float box[6] = {MinX, MaxX, MinY, MaxY, MinZ, MaxZ};
  for (int i = 0; i < 6; ++i) PutFloat32(block3 + 88 + 4 * i, box[i]);
  Stream->WriteBuffer(header, sizeof(header));
}

uint16_t TQGS_SliceExporter_SLI::ToStep(float value) const {
  const int32_t step = StepOf(value, Scale);
  if (step < 0) RaiseOutside();
  return static_cast<uint16_t>(step);
}

void TQGS_SliceExporter_SLI::AddToBox(float x, float y) {
  // The first point sets all four limits; starting from zeros instead would pull the origin into
  // the box.
  if (NoPoint) {
    MinX = MaxX = x;
    MinY = MaxY = y;
    NoPoint = false;
    return;
  }
  MinX = std::min(MinX, x);
  MaxX = std::max(MaxX, x);
  MinY = std::min(MinY, y);
  MaxY = std::max(MaxY, y);
}

void TQGS_SliceExporter_SLI::StartLayer(float z) {
  // The position is taken before anything is buffered, so it is that of the start command, which
  // OpenLayer expects there.
  Layers.push_back({Stream->GetPosition(), z});
  LayerWriter = std::make_unique<TBufferedStreamWriter>(*Stream, 65536);
  const uint16_t steps = ToStep(z);
  uint8_t command[12];
  command[0] = CommandStartLayer;
  PutUInt16(command + 1, steps);
  PutFloat32(command + 3, 401.8f);
  PutFloat32(command + 7, 401.8f);
  // OpenLayer refuses a layer whose start command does not end in this zero.
  command[11] = 0;
  LayerWriter->WriteBuffer(command, sizeof(command));
  if (Layers.size() == 1) {
    MinZ = MaxZ = z;
  } else {
    MinZ = std::min(MinZ, z);
    MaxZ = std::max(MaxZ, z);
  }
}

void TQGS_SliceExporter_SLI::EndLayer() {
  // Finish calls this even when the last layer is already closed, so a call without an open layer
  // must do nothing.
  if (LayerWriter == nullptr) return;
  const uint8_t end = CommandEndLayer;
  LayerWriter->WriteBuffer(&end, 1);
  LayerWriter->finish();
  LayerWriter.reset();
}

void TQGS_SliceExporter_SLI::WriteSlice(const TQGS_Slice& source) {
  if (LayerWriter == nullptr) throw EKorvane("Invalid LayerCount");
  TQGS_Slice asHatches;
  const TQGS_Slice* slice = &source;
  // The source is const, so its hatches and its contour segments are collected in a temporary
  // slice that replaces it for the rest of the method.
  if (ContoursAsHatches) {
    asHatches.AddHatchesFrom(source);
    asHatches.AddContourSegmentsAsHatches(source);
    slice = &asHatches;
  }
  std::vector<uint8_t> run;
  const int32_t hatchCount = slice->GetHatchCount();
  // The count field has 16 bits, so a long list is split into runs, each with a command of its
  // own.
  for (int32_t first = 0; first < hatchCount; first += SLI_MAX_HATCH_RUN) {
    const int32_t count = std::min(SLI_MAX_HATCH_RUN, hatchCount - first);
    run.assign(4 + 8 * static_cast<size_t>(count), 0);
    // The command is one byte; written as a 16-bit little-endian number it brings a zero byte
    // along, the one ReadCommand reads and ignores before the count.
    PutUInt16(run.data(), CommandHatches);
    PutUInt16(run.data() + 2, static_cast<uint16_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const TQGS_SliceHatch& h = *slice->GetHatch(first + i);
      uint8_t* at = run.data() + 4 + 8 * static_cast<size_t>(i);
      AddToBox(h.x1, h.y1);
      AddToBox(h.x2, h.y2);
      PutUInt16(at, ToStep(h.x1));
      PutUInt16(at + 2, ToStep(h.y1));
      PutUInt16(at + 4, ToStep(h.x2));
      PutUInt16(at + 6, ToStep(h.y2));
    }
    LayerWriter->WriteBuffer(run.data(), static_cast<int64_t>(run.size()));
    PointCount += 2 * static_cast<uint32_t>(count);
  }
  for (int32_t c = 0; c < slice->GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice->GetContour(c);
    // Hatches can be spread over several commands, but a contour goes out as a single polyline, so
    // one with too many points raises an error.
    if (contour->Count > SLI_MAX_POLYLINE_POINTS)
      throw EKorvane("SLI only supports polylines of a complexity up to 65000 points!");
    if (contour->Count <= 0) continue;
    run.assign(4 + 4 * static_cast<size_t>(contour->Count), 0);
    PutUInt16(run.data(), CommandPolyline);
    PutUInt16(run.data() + 2, static_cast<uint16_t>(contour->Count));
    for (int32_t i = 0; i < contour->Count; ++i) {
      const TQGS_SlicePoint& p = *slice->GetPoint(contour, i);
      AddToBox(p.x, p.y);
      uint8_t* at = run.data() + 4 + 4 * static_cast<size_t>(i);
      PutUInt16(at, ToStep(p.x));
      PutUInt16(at + 2, ToStep(p.y));
    }
    LayerWriter->WriteBuffer(run.data(), static_cast<int64_t>(run.size()));
    ++PolylineCount;
    PointCount += static_cast<uint32_t>(contour->Count);
  }
}

void TQGS_SliceExporter_SLI::ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) {
  StartLayer(z + ZOffset);
  try {
    TQGS_Slice slice;
    file.LoadSlice(layer, slice, true, nullptr, nullptr);
    WriteSlice(slice);
  } catch (...) {
    // Closing the layer first gives it an end command and frees LayerWriter; only then does the
    // error go on to the caller.
    EndLayer();
    throw;
  }
  EndLayer();
}

void TQGS_SliceExporter_SLI::Finish(TProgressHandler*) {
  EndLayer();
  IndexOffset = static_cast<uint32_t>(Stream->GetPosition() - SLI_HEADER_SIZE);
  std::vector<uint8_t> index(Layers.size() * IndexEntrySize);
  for (size_t i = 0; i < Layers.size(); ++i) {
    const int32_t steps = StepOf(Layers[i].Z, Scale);
    // StepOf gives -1 for a height out of range; the maximum turns that into 0, where the bare
    // cast would store 65535.
    PutUInt16(index.data() + i * IndexEntrySize, static_cast<uint16_t>(std::max(steps, 0)));
    PutUInt32(index.data() + i * IndexEntrySize + 2,
              static_cast<uint32_t>(Layers[i].Position - SLI_HEADER_SIZE));
  }
  Stream->WriteBuffer(index.data(), static_cast<int64_t>(index.size()));
  Stream->SetPosition(0);
  WriteHeaders();
  FinishTarget();
}

// ---- reader ----

TQGS_SLIFile::TQGS_SLIFile(TStream* stream, bool ownsStream, TProgressHandler*,
                           const IQGS_SliceManagerInterface*)
    : TQGS_SliceFile(stream, ownsStream) {
  TStream& s = *GetStream();
  const int64_t size = s.GetSize();
  s.SetPosition(0);
  if (size < SLI_HEADER_SIZE) throw EKorvane("Invalid SLI File (size < 48 bytes)");
  uint8_t header[SLI_HEADER_SIZE];
  s.ReadBuffer(header, SLI_HEADER_SIZE);
  char sign[40];
  PutPadded(reinterpret_cast<uint8_t*>(sign), SLI_SIGN, 40);
  if (std::memcmp(header, sign, 40) != 0)
    throw EKorvane("Invalid SLI File (invalid file sign)");
  HeaderSize = GetUInt32(header + 44);
  if (GetUInt16(header + 40) != 103 || GetUInt16(header + 42) != 1 || HeaderSize < SLI_HEADER_SIZE)
    throw EKorvane("Unknown SLI Format");

  // Takes sizes in 64 bits, so the sums of 32-bit offsets from the file cannot wrap around and
  // pass the test.
  const auto need = [size](int64_t bytes, const char* what) {
    if (size < bytes) throw EKorvane(std::string(what) + std::to_string(bytes) + ")");
  };
  need(int64_t{HeaderSize} + Block2Size, "Invalid SLI File (size < ");
  uint8_t block2[Block2Size];
  s.SetPosition(HeaderSize);
  s.ReadBuffer(block2, Block2Size);
  const int64_t block3At = int64_t{HeaderSize} + GetUInt32(block2);
  need(block3At + Block3Size, "Invalid SLI File (size < ");
  uint8_t block3[Block3Size];
  s.SetPosition(block3At);
  s.ReadBuffer(block3, Block3Size);
  const float scale = GetFloat32(block3 + 84);
  // The negated comparison refuses NaN as well, which would otherwise spread into every
  // coordinate.
  if (!(scale >= 0.0001f)) throw EKorvane("Invalid Units");
  Unit = scale;
  const uint32_t count = GetUInt32(block3 + 40);
  const int64_t indexAt = int64_t{HeaderSize} + GetUInt32(block2 + 12);
  const int64_t indexEnd = indexAt + int64_t{IndexEntrySize} * count;
  // Tested before the index is allocated, so a false count cannot ask for more memory than the
  // stream has bytes.
  need(indexEnd, "Invalid SLI Lookup Table (size < ");
  if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    throw EKorvane("Invalid SLI Lookup Table (size < " + std::to_string(indexEnd) + ")");
  LayerCount = static_cast<int32_t>(count);
  // The file pairs minimum and maximum by axis, as WriteHeaders lays them out: x at 88 and 92, y
  // at 96 and 100, z at 104 and 108.
  Box.Minimum = {GetFloat32(block3 + 88), GetFloat32(block3 + 96), GetFloat32(block3 + 104), 0};
  Box.Maximum = {GetFloat32(block3 + 92), GetFloat32(block3 + 100), GetFloat32(block3 + 108), 0};
  std::vector<uint8_t> index(static_cast<size_t>(count) * IndexEntrySize);
  s.SetPosition(indexAt);
  s.ReadBuffer(index.data(), static_cast<int64_t>(index.size()));
  Index.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    Index[i] = {GetUInt16(index.data() + i * IndexEntrySize),
                GetUInt32(index.data() + i * IndexEntrySize + 2)};
}

std::unique_ptr<TQGS_SLIFile> TQGS_SLIFile::CreateFromFile(const std::string& fileName) {
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_SLIFile>(stream, true, nullptr, nullptr);
}

float TQGS_SLIFile::GetLayerZ(int32_t layer) {
  if (layer < 0 || layer >= LayerCount) throw EKorvane("invalid layer index");
  return static_cast<float>(Index[layer].ZSteps * static_cast<double>(Unit));
}

// Leaves the stream directly after the 12-byte start command, where ReadCommand has to begin, and
// returns the height of the index entry, not the one stored in the command. LoadSlice and
// IsInvalidLayer must call it before they read commands.
uint16_t TQGS_SLIFile::OpenLayer(int32_t layer) {
  if (layer < 0 || layer >= LayerCount) throw EKorvane("invalid layer index");
  TStream& s = *GetStream();
  const int64_t at = int64_t{HeaderSize} + Index[layer].Offset;
  uint8_t command[12];
  if (at + 12 > s.GetSize()) throw EKorvane("invalid layer entry");
  s.SetPosition(at);
  s.ReadBuffer(command, sizeof(command));
  if (command[0] != CommandStartLayer || command[11] != 0) throw EKorvane("invalid layer entry");
  return Index[layer].ZSteps;
}

namespace {

// Reads the next command byte and, for a polyline or hatches command, its count; a count
// whose points run past the end of the stream is malformed data.
uint8_t ReadCommand(TStream& s, uint16_t& count) {
  uint8_t command = 0;
  if (s.Read(&command, 1) != 1) throw EKorvane("invalid layer data");
  count = 0;
  if (command == CommandPolyline || command == CommandHatches) {
    uint8_t head[3];
    if (s.Read(head, 3) != 3) throw EKorvane("invalid layer data");
    count = GetUInt16(head + 1);
    const int64_t bytes = (command == CommandPolyline ? 4 : 8) * int64_t{count};
    if (bytes > s.GetSize() - s.GetPosition()) throw EKorvane("invalid layer data");
  } else if (command != CommandEndLayer) {
    throw EKorvane("invalid layer data");
  }
  return command;
}

}  // namespace

void TQGS_SLIFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position* position,
                             TQGS_CalculationState*) {
  const uint16_t z = OpenLayer(layer);
  // The same product as in GetLayerZ, so both give an identical height.
  target.Z = static_cast<float>(z * static_cast<double>(Unit));
  TStream& s = *GetStream();
  uint8_t run[PointsPerRead * 4];
  for (;;) {
    uint16_t count = 0;
    const uint8_t command = ReadCommand(s, count);
    if (command == CommandEndLayer) return;
    // A hatch has two end points: a count of 3 gives 6 points, paired below as 0-1, 2-3 and 4-5.
    const int32_t points = command == CommandPolyline ? count : 2 * count;
    // An empty polyline adds no contour. The loop below takes a null contour for hatches, but with
    // zero points it is not entered.
    TQGS_SliceContour* contour =
        command == CommandPolyline && count != 0 ? target.AddContour() : nullptr;
    // Keeps the first end point of a hatch until the second one is read. PointsPerRead is even, so
    // both always come from the same read.
    float pending[2] = {0, 0};
    for (int32_t done = 0; done < points;) {
      const int32_t n = std::min(PointsPerRead, points - done);
      s.ReadBuffer(run, 4 * n);
      for (int32_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(GetUInt16(run + 4 * i) * static_cast<double>(Unit));
        const float y = static_cast<float>(GetUInt16(run + 4 * i + 2) * static_cast<double>(Unit));
        if (contour != nullptr) {
          target.AddPoint(contour, position, x, y);
        } else if ((done + i) % 2 == 0) {
          pending[0] = x;
          pending[1] = y;
        } else {
          target.AddHatch(position, pending[0], pending[1], x, y);
        }
      }
      done += n;
    }
  }
}

// Tells whether a layer has nothing to show: an index out of range, a start command that OpenLayer
// refuses, or an end command reached before any command with content. The first polyline or hatch
// run that is not empty settles the answer, and what follows it is not looked at.
bool TQGS_SLIFile::IsInvalidLayer(int32_t layer) {
  if (layer < 0 || layer >= LayerCount) return true;
  try {
    OpenLayer(layer);
  } catch (const EKorvane&) {
    return true;
  }
  TStream& s = *GetStream();
  for (;;) {
    uint16_t count = 0;
    const uint8_t command = ReadCommand(s, count);
    if (command == CommandEndLayer) return true;
    // A count of zero brings no point data, so the stream already stands at the next command and
    // the loop can go on without skipping anything.
    if (count != 0) return false;
  }
}
