// The CLI writer and reader.
#include "slices/QGS_CLI.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "meshformats/BufferedASCIIReader.h"
#include "meshformats/BufferedStreamReader.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The reader relies on how these ids are numbered: the four geometry ids are consecutive and lie
// above both layer ids, so ReadBinaryLayer can tell with one range test where a layer stops. Short
// records hold 16-bit words, long ones 32-bit integers and floats.
constexpr uint16_t LayerLong = 127;
constexpr uint16_t LayerShort = 128;
constexpr uint16_t PolylineShort = 129;
constexpr uint16_t PolylineLong = 130;
constexpr uint16_t HatchesShort = 131;
constexpr uint16_t HatchesLong = 132;
// Points per read in ReadBinaryLayer, which keeps its buffer to 64 KiB at 8 bytes a point however
// long the record is.
constexpr int64_t PointRun = 8192;

bool StartsWith(const std::string& text, const char* prefix) {
  // Text shorter than the prefix compares as different, so short and empty lines need no check of
  // their own.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Fixed notation with the decimals, '.' whatever the locale.
std::string Fixed(double value, int decimals) {
  // A value of 0.5 with 6 decimals gives 0.500000. The result is not terminated, so the string is
  // built from the end pointer.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed,
                                    decimals);
  return std::string(text, result.ptr);
}

// The comma-separated fields of the text after the keyword.
std::vector<std::string> Fields(const std::string& line, size_t from) {
  // There is one more field than there are commas, and empty ones are kept: 1,0,,5 gives four
  // fields, the third empty. Dropping it would shift the coordinates that follow.
  std::vector<std::string> fields;
  size_t start = from;
  for (;;) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Reads the fields in order; a missing one is an empty (invalid) number.
class TFieldReader {
public:
  explicit TFieldReader(std::vector<std::string> fields) : List(std::move(fields)) {}
  const std::string& Next() {
    // Static because Next returns a reference, which must outlive the call when the list has run
    // out.
    static const std::string none;
    return At < List.size() ? List[At++] : none;
  }
  double Number() { return StrToFloat(Next()); }
  int32_t Count() { return StrToInt(Next()); }
  void SkipField() { Next(); }

private:
  std::vector<std::string> List;
  size_t At = 0;
};

// Assembles the low byte first, so 81 00 is 129. The array starts zeroed to give a defined value
// when a read fails; such a zero looks like data, so callers test HasFailed before they trust it.
uint16_t Word(TBufferedStreamReader& reader) {
  uint8_t bytes[2] = {};
  reader.ReadExact(bytes, 2);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

int32_t Int(TBufferedStreamReader& reader) {
  uint8_t bytes[4] = {};
  reader.ReadExact(bytes, 4);
  return GetInt32(bytes);
}

float Real(TBufferedStreamReader& reader) {
  uint8_t bytes[4] = {};
  reader.ReadExact(bytes, 4);
  return GetFloat32(bytes);
}

// A count of items of the size each that must fit into what is left of the stream.
void CheckCount(int64_t count, int64_t size, int64_t remaining) {
  // Counts come from fields of at most 32 bits and sizes go up to 16, so the 64-bit product cannot
  // overflow. A count of 0 passes even at the end of the stream.
  if (count < 0 || count * size > remaining) throw EKorvane("invalid CLI item count");
}

void SkipBytes(TBufferedStreamReader& reader, int64_t bytes) {
  while (bytes > 0) {
    // Skip is given a 32-bit step, so a longer distance is split: 3000000000 bytes go as
    // 1073741824 twice and then 852516352.
    const int32_t step = static_cast<int32_t>(std::min<int64_t>(bytes, 1 << 30));
    reader.Skip(step);
    bytes -= step;
  }
}

}  // namespace

// Passes a percentage on to the handler (when there is one) only when it has grown.
class TRisingProgress {
public:
  explicit TRisingProgress(TProgressHandler* progress) : Progress(progress) {}
  // The reports 0, 0, 1, 1, 3 reach the handler as 1 and 3: Last starts at 0, so 0 percent is not
  // passed on.
  void Report(int64_t percent) {
    if (Progress == nullptr || percent <= Last) return;
    Last = percent;
    Progress->SetProgress(static_cast<int32_t>(percent), "");
  }
  void Restart() { Last = 0; }

private:
  TProgressHandler* Progress;
  int64_t Last = 0;
};

// ---- writer ----

TQGS_SliceExporter_CLI::TQGS_SliceExporter_CLI(TStream* stream, bool ownsStream, int32_t layerCount,
                                               float unitLength, float zOffset,
                                               TQGS_CLIExportType type, bool writeHatches)
    : TQGS_SliceExporter_CLI(TQGS_ExportTarget(stream, ownsStream), layerCount, unitLength, zOffset,
                             type, writeHatches) {}

TQGS_SliceExporter_CLI::TQGS_SliceExporter_CLI(const std::string& fileName, int32_t layerCount,
                                               float unitLength, float zOffset,
                                               TQGS_CLIExportType type, bool writeHatches)
    : TQGS_SliceExporter_CLI(TQGS_ExportTarget(fileName), layerCount, unitLength, zOffset, type,
                             writeHatches) {}

// The other two constructors end here. The header goes out during construction, so the type and
// the unit length must be set by then, and the writer has to exist before WriteHeader uses it.
TQGS_SliceExporter_CLI::TQGS_SliceExporter_CLI(TQGS_ExportTarget target, int32_t layerCount,
                                               float unitLength, float zOffset,
                                               TQGS_CLIExportType type, bool writeHatches)
    : TQGS_SliceExporter(std::move(target)),
      WriteHatches(writeHatches),
      LayerCount(layerCount),
      UnitLength(unitLength),
      ZOffset(zOffset),
      Type(type) {
  Writer = std::make_unique<TBufferedStreamWriter>(*Stream, 65536);
  WriteHeader();
}

TQGS_SliceExporter_CLI::~TQGS_SliceExporter_CLI() = default;

void TQGS_SliceExporter_CLI::Text(const std::string& text) {
  Writer->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TQGS_SliceExporter_CLI::Word(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Writer->WriteBuffer(bytes, 2);
}

void TQGS_SliceExporter_CLI::Int(int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  Writer->WriteBuffer(bytes, 4);
}

void TQGS_SliceExporter_CLI::Real(float value) {
  uint8_t bytes[4];
  PutFloat32(bytes, value);
  Writer->WriteBuffer(bytes, 4);
}

// Turns a length into whole units for the 16-bit format: 1.5 at a unit of 0.01 is 150. It rounds
// because the quotient of two floats may fall just below the whole number, and a plain cast would
// lose a step.
uint16_t TQGS_SliceExporter_CLI::Step(float value) const {
  const long double steps = std::nearbyint(static_cast<long double>(value) / UnitLength);
  // Written as a negated range test so that NaN fails it too, as 0 divided by a unit of 0 would
  // give. Negative lengths are refused as well, since the word is unsigned.
  if (!(steps >= 0 && steps <= CLI_MAX_STEP))
    throw EKorvane(StringResources().GetString("EXCEPTION_LAMINOR_PART_TOO_BIG"));
  return static_cast<uint16_t>(steps);
}

void TQGS_SliceExporter_CLI::WriteHeader() {
  Text("$$HEADERSTART\n");
  Text(Type == CLI_EXPORT_ASCII ? "$$ASCII\n" : "$$BINARY\n");
  Text("$$UNITS/" + Fixed(UnitLength, 6) + "\n");
  // The binary header ends without a line break and the first record follows at once. The ASCII
  // one also opens the geometry section, which IndexASCIILayers looks for.
  Text(Type == CLI_EXPORT_ASCII ? "$$HEADEREND\n$$GEOMETRYSTART\n" : "$$HEADEREND");
}

void TQGS_SliceExporter_CLI::WriteLayerStart(float h) {
  switch (Type) {
    case CLI_EXPORT_ASCII:
      // Heights are written in units, not lengths: 2 at a unit of 0.5 becomes 4.00000. The leading
      // line break leaves a blank line, which the reader passes over.
      Text("\n$$LAYER/" + Fixed(static_cast<double>(h) / UnitLength, 5) + "\n");
      break;
    case CLI_EXPORT_BINARY_SHORT: {
      // Computed before the record id is written, so a height that does not fit raises without
      // leaving half a record behind.
      const uint16_t steps = Step(h);
      Word(LayerShort);
      Word(steps);
      break;
    }
    case CLI_EXPORT_BINARY_LONG:
      Word(LayerLong);
      Real(h / UnitLength);
      break;
  }
}

void TQGS_SliceExporter_CLI::WritePoint(float x, float y) {
  switch (Type) {
    case CLI_EXPORT_ASCII:
      // The comma comes before the number, so points can be appended straight after a record's
      // count and no comma is left over at the end of the line.
      Text("," + Fixed(static_cast<double>(x) / UnitLength, 5) + "," +
           Fixed(static_cast<double>(y) / UnitLength, 5));
      break;
    case CLI_EXPORT_BINARY_SHORT: {
      // Both steps are computed before either word goes out; an error in y therefore cannot leave
      // a lone x in the output.
      const uint16_t sx = Step(x);
      const uint16_t sy = Step(y);
      Word(sx);
      Word(sy);
      break;
    }
    case CLI_EXPORT_BINARY_LONG:
      Real(x / UnitLength);
      Real(y / UnitLength);
      break;
  }
}

// Splits the hatches into records of at most CLI_MAX_HATCH_BLOCK under the same id. One hatch more
// than the limit gives a full record and a second with a single hatch; no hatches give no record
// at all.
void TQGS_SliceExporter_CLI::WriteHatchesOf(const TQGS_Slice& slice, int32_t id) {
  const int32_t count = slice.GetHatchCount();
  for (int32_t first = 0; first < count; first += CLI_MAX_HATCH_BLOCK) {
    const int32_t n = std::min(CLI_MAX_HATCH_BLOCK, count - first);
    switch (Type) {
      case CLI_EXPORT_ASCII:
        Text("$$HATCHES/" + IntToStr(id) + "," + IntToStr(n));
        break;
      case CLI_EXPORT_BINARY_SHORT:
        Word(HatchesShort);
        Word(static_cast<uint16_t>(id));
        Word(static_cast<uint16_t>(n));
        break;
      case CLI_EXPORT_BINARY_LONG:
        Word(HatchesLong);
        Int(id);
        Int(n);
        break;
    }
    for (int32_t i = 0; i < n; ++i) {
      const TQGS_SliceHatch& h = *slice.GetHatch(first + i);
      WritePoint(h.x1, h.y1);
      WritePoint(h.x2, h.y2);
    }
    if (Type == CLI_EXPORT_ASCII) Text("\n");
  }
}

// Gives the polyline's direction field: 2 for an open contour, 1 for a closed one with an area of
// 0 or more, 0 for a negative area. Closure is decided first, with one unit length passed as the
// tolerance.
int32_t TQGS_SliceExporter_CLI::GetContourDirection(const TQGS_Slice& slice,
                                                    int32_t index) const {
  const TQGS_SliceContour* contour = slice.GetContour(index);
  if (!slice.IsContourClosed(contour, UnitLength)) return 2;
  return slice.GetContourArea(contour) >= 0 ? 1 : 0;
}

void TQGS_SliceExporter_CLI::WritePolylines(const TQGS_Slice& slice, int32_t id) {
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    // Hatches can be spread over several records, but a contour goes out as one polyline, so too
    // many points is an error. It is raised before any of this contour is written; earlier
    // contours are already in the output.
    if (contour->Count > CLI_MAX_POLYLINE_POINTS)
      throw EKorvane("CLI only supports polylines of a complexity up to 65000 points!");
    if (contour->Count <= 0) continue;
    const int32_t direction = GetContourDirection(slice, c);
    switch (Type) {
      case CLI_EXPORT_ASCII:
        Text("$$POLYLINE/" + IntToStr(id) + "," + IntToStr(direction) + "," +
             IntToStr(contour->Count));
        break;
      case CLI_EXPORT_BINARY_SHORT:
        Word(PolylineShort);
        Word(static_cast<uint16_t>(id));
        Word(static_cast<uint16_t>(direction));
        Word(static_cast<uint16_t>(contour->Count));
        break;
      case CLI_EXPORT_BINARY_LONG:
        Word(PolylineLong);
        Int(id);
        Int(direction);
        Int(contour->Count);
        break;
    }
    for (int32_t i = 0; i < contour->Count; ++i) {
      const TQGS_SlicePoint& p = *slice.GetPoint(contour, i);
      WritePoint(p.x, p.y);
    }
    if (Type == CLI_EXPORT_ASCII) Text("\n");
  }
}

// Hatches come before contours. When contours are written as hatches too, their segments go out
// under the same id as the slice's own hatches, and nothing in the records tells the two apart.
void TQGS_SliceExporter_CLI::WriteSlice(const TQGS_Slice& slice, int32_t id) {
  if (WriteHatches) WriteHatchesOf(slice, id);
  if (!WriteContours) return;
  if (WriteContoursAsHatches) {
    TQGS_Slice segments;
    segments.AddContourSegmentsAsHatches(slice);
    WriteHatchesOf(segments, id);
  } else {
    WritePolylines(slice, id);
  }
}

void TQGS_SliceExporter_CLI::ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) {
  // Loaded before the layer start is written, so a load that raises leaves no started layer in the
  // output. A layer without parts still gets its start record.
  const std::vector<std::unique_ptr<TQGS_Slice>> parts = file.LoadSliceParts(layer, true);
  WriteLayerStart(z + ZOffset);
  // Ids count from 1 in the file's part order.
  for (size_t i = 0; i < parts.size(); ++i) WriteSlice(*parts[i], static_cast<int32_t>(i + 1));
}

void TQGS_SliceExporter_CLI::Finish(TProgressHandler*) {
  // Makes a second call do nothing. The writer is gone after the first, so no layer may be
  // exported once this has run.
  if (Writer == nullptr) return;
  if (Type == CLI_EXPORT_ASCII) Text("$$GEOMETRYEND\n");
  // The writer works on the target's stream, so it is finished and released before FinishTarget
  // runs.
  Writer->finish();
  Writer.reset();
  FinishTarget();
}

// ---- reader ----

TQGS_CLIFile::TQGS_CLIFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
                           const IQGS_SliceManagerInterface*)
    : TQGS_IndexedSliceFile(stream, ownsStream) {
  GetStream()->SetPosition(0);
  ReadHeader();
  // ReadHeader leaves the kind unset when neither keyword appeared, and both the index and the
  // layer reads choose their branch by it.
  if (ExportKind != 1 && ExportKind != 2) throw EKorvane("unknown CLI type!");
  // The index pass reports the share of the file read, the box pass the share of the layers.
  TRisingProgress rising(progress);
  if (progress != nullptr) progress->PushInterval(50);
  if (ExportKind == 1)
    IndexASCIILayers(rising);
  else
    IndexBinaryLayers(rising);
  if (progress != nullptr) {
    progress->PopInterval();
    progress->PushInterval(100);
  }
  // The first pass may have reported up to 100; without the restart, the second pass's percentages
  // would not exceed the last one and would be held back.
  rising.Restart();
  const int32_t count = GetLayerCount();
  for (int32_t i = 0; i < count; ++i) {
    rising.Report(int64_t{i} * 100 / count);
    // With no target this parses the layer just to widen the box, so opening a file reads its
    // geometry once in full. With no layers the loop does not run and the division by count is not
    // reached.
    ReadLayer(i, nullptr, nullptr);
  }
  if (progress != nullptr) {
    progress->PopInterval();
    progress->Finish();
  }
}

std::unique_ptr<TQGS_CLIFile> TQGS_CLIFile::CreateFromFile(const std::string& fileName,
                                                           TProgressHandler* progress) {
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_CLIFile>(stream, true, progress, nullptr);
}

// Takes the keywords in any order up to $$HEADEREND and leaves the kind, the unit factor and the
// start of the geometry for the index pass. If both kind keywords occur, the later one counts.
void TQGS_CLIFile::ReadHeader() {
  TStream& s = *GetStream();
  TBufferedASCIIReader reader(s);
  bool units = false;
  for (;;) {
    const std::string line = reader.ReadLine(true);
    // An empty line alone is just a blank line; together with the end of the file it means there
    // is nothing more to read. The other ASCII loops use the same test.
    if (line.empty() && reader.IsEOF()) throw EKorvane("invalid CLI header: no $$HEADEREND");
    if (StartsWith(line, "$$ASCII")) {
      ExportKind = 1;
    } else if (StartsWith(line, "$$BINARY")) {
      ExportKind = 2;
    } else if (StartsWith(line, "$$UNITS/")) {
      UnitFactor = static_cast<float>(StrToFloat(line.substr(8)));
      units = true;
    } else if (StartsWith(line, "$$HEADEREND")) {
      // In a binary file the line read here may run on into the geometry, so the start is worked
      // out from the keyword's 11 characters. With the position at 90 after a line of 40, the line
      // began at 50 and the geometry starts at 61.
      GeometryStart = reader.GetPosition() - static_cast<int64_t>(line.size()) + 11;
      break;
    }
  }
  if (ExportKind == 1 || ExportKind == 2) {
    if (!units) throw EKorvane("invalid CLI header: no $$UNITS");
    // One or two line-end bytes after the keyword belong to the header.
    uint8_t ends[2] = {};
    s.SetPosition(GeometryStart);
    const int64_t got = s.Read(ends, 2);
    for (int64_t i = 0; i < got && (ends[i] == '\r' || ends[i] == '\n'); ++i) ++GeometryStart;
  }
}

void TQGS_CLIFile::IndexASCIILayers(TRisingProgress& progress) {
  TStream& s = *GetStream();
  const int64_t size = s.GetSize();
  // ReadASCIILayer also creates its reader with the stream at 0 before it seeks, so the positions
  // stored here mean the same place there.
  s.SetPosition(0);
  TBufferedASCIIReader reader(s);
  reader.Seek(GeometryStart);
  for (;;) {
    const std::string line = reader.ReadLine(true);
    if (line == "$$GEOMETRYSTART") break;
    if (line.empty() && reader.IsEOF()) throw EKorvane("invalid CLI file: no $$GEOMETRYSTART");
  }
  for (;;) {
    const std::string line = reader.ReadLine(true);
    if (line.empty() && reader.IsEOF()) return;
    progress.Report(reader.GetPosition() * 100 / size);
    // The stored position lies after the layer's own line, so ReadASCIILayer starts at the
    // contents and does not stop at once on this keyword. The height is scaled from units: 4 at a
    // factor of 0.5 is 2.
    if (StartsWith(line, "$$LAYER/"))
      Layers.push_back({reader.GetPosition(),
                        static_cast<float>(StrToFloat(line.substr(8)) * UnitFactor)});
  }
}

// Walks from record to record, storing where each layer's contents begin and jumping over the
// geometry by its count. The scan ends when no further word can be read.
void TQGS_CLIFile::IndexBinaryLayers(TRisingProgress& progress) {
  TStream& s = *GetStream();
  const int64_t size = s.GetSize();
  s.SetPosition(GeometryStart);
  TBufferedStreamReader reader(s, 1024);
  for (;;) {
    const uint16_t id = Word(reader);
    if (reader.HasFailed()) return;
    progress.Report(reader.GetPosition() * 100 / size);
    int64_t skip = 0, each = 0, count = 0;
    switch (id) {
      case LayerLong:
      case LayerShort: {
        // The two layer records differ just in how the height is stored: a float or an unsigned
        // word, both in units. A word of 150 at a factor of 0.01 is a height of 1.5.
        const float z = id == LayerLong ? Real(reader) : static_cast<float>(Word(reader));
        if (reader.HasFailed()) return;
        Layers.push_back({reader.GetPosition(), z * UnitFactor});
        continue;
      }
      case PolylineShort:
        // Passes over the id and the direction, two words here and two 32-bit integers in the long
        // form; hatch records have the id alone. A polyline point is two values and a hatch four,
        // so the item sizes are 4 and 8 bytes for points, 8 and 16 for hatches.
        reader.Skip(4);
        count = Word(reader);
        each = 4;
        break;
      case PolylineLong:
        reader.Skip(8);
        count = Int(reader);
        each = 8;
        break;
      case HatchesShort:
        reader.Skip(2);
        count = Word(reader);
        each = 8;
        break;
      case HatchesLong:
        reader.Skip(4);
        count = Int(reader);
        each = 16;
        break;
      default:
        // An unknown id costs its own two bytes, and the scan goes on with the next word.
        continue;
    }
    if (reader.HasFailed()) return;
    // Checked before the jump, so a damaged count raises here instead of sending the scan past the
    // end of the file.
    CheckCount(count, each, size - reader.GetPosition());
    skip = count * each;
    SkipBytes(reader, skip);
  }
}

float TQGS_CLIFile::GetLayerZ(int32_t layer) {
  // A bad index raises here, whereas LoadSlice ignores it and leaves the target untouched.
  if (layer < 0 || layer >= GetLayerCount()) throw EKorvane("invalid layer index");
  return Layers[layer].Z;
}

void TQGS_CLIFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool,
                             const TQGS_Position* position, TQGS_CalculationState*) {
  if (layer < 0 || layer >= GetLayerCount()) return;
  ReadLayer(layer, &target, position);
}

// Serves two callers: LoadSlice passes a target to fill, while the constructor passes none and so
// just collects the box. The layer has to be a valid index, since it is not checked here.
void TQGS_CLIFile::ReadLayer(int32_t layer, TQGS_Slice* target, const TQGS_Position* position) {
  if (target != nullptr) target->Z = Layers[layer].Z;
  if (ExportKind == 1)
    ReadASCIILayer(Layers[layer], target, position);
  else
    ReadBinaryLayer(Layers[layer], target, position);
}

// Adds nothing to the target: it scales the point, applies the position if there is one and hands
// the result back for the caller to store. Scaling comes first, so the position works on lengths
// instead of file units.
void TQGS_CLIFile::AddPoint(float x, float y, float z, TQGS_Slice* target,
                            const TQGS_Position* position, float& outX, float& outY) {
  x *= UnitFactor;
  y *= UnitFactor;
  if (position != nullptr) position->TransformXY(x, y);
  outX = x;
  outY = y;
  // The box grows just in the constructor's pass, which passes no target and no position. Later
  // loads, which may move the part, therefore leave it unchanged.
  if (target == nullptr) Box.AddPoint(nullptr, x, y, z);
}

void TQGS_CLIFile::ReadASCIILayer(const TQGS_CLILayerEntry& entry, TQGS_Slice* target,
                                  const TQGS_Position* position) {
  TStream& s = *GetStream();
  s.SetPosition(0);
  TBufferedASCIIReader reader(s);
  reader.Seek(entry.Position);
  for (;;) {
    const std::string line = reader.ReadLine(true);
    if (line.empty() && reader.IsEOF()) return;
    // Either the next layer or the end of the geometry closes this one; the end of the file does
    // so too.
    if (line.compare(0, 7, "$$LAYER") == 0 || StartsWith(line, "$$GEOMETRYEND")) return;
    if (StartsWith(line, "$$HATCHES/")) {
      TFieldReader fields(Fields(line, 10));
      fields.SkipField();
      const int32_t n = fields.Count();
      for (int32_t i = 0; i < n; ++i) {
        float x1, y1, x2, y2;
        // Each number is read in a statement of its own because C++ does not fix the order in
        // which call arguments are evaluated; inside one call, x and y could be swapped.
        const float ax = static_cast<float>(fields.Number());
        const float ay = static_cast<float>(fields.Number());
        const float bx = static_cast<float>(fields.Number());
        const float by = static_cast<float>(fields.Number());
        AddPoint(ax, ay, entry.Z, target, position, x1, y1);
        AddPoint(bx, by, entry.Z, target, position, x2, y2);
        // The position is null because AddPoint has already applied it to these coordinates. The
        // polyline branch and the binary reader do the same.
        if (target != nullptr) target->AddHatch(nullptr, x1, y1, x2, y2);
      }
    } else if (StartsWith(line, "$$POLYLINE/")) {
      TFieldReader fields(Fields(line, 11));
      // The two skipped fields are the id and the direction. Neither is kept, so contours from all
      // the parts end up in the one target.
      fields.SkipField();
      fields.SkipField();
      const int32_t n = fields.Count();
      // Created before the count is looked at, so a polyline without points still gives the target
      // an empty contour.
      TQGS_SliceContour* contour = target != nullptr ? target->AddContour() : nullptr;
      for (int32_t i = 0; i < n; ++i) {
        float x, y;
        const float px = static_cast<float>(fields.Number());
        const float py = static_cast<float>(fields.Number());
        AddPoint(px, py, entry.Z, target, position, x, y);
        if (contour != nullptr) target->AddPoint(contour, nullptr, x, y);
      }
    }
  }
}

void TQGS_CLIFile::ReadBinaryLayer(const TQGS_CLILayerEntry& entry, TQGS_Slice* target,
                                   const TQGS_Position* position) {
  TStream& s = *GetStream();
  const int64_t size = s.GetSize();
  s.SetPosition(entry.Position);
  TBufferedStreamReader reader(s, 1024);
  std::vector<uint8_t> run;
  uint16_t id = Word(reader);
  // The first word outside the geometry ids ends the layer, which in an ordinary file is the next
  // layer's id. At the end of the file the failed read does.
  while (!reader.HasFailed() && id >= PolylineShort && id <= HatchesLong) {
    const bool polyline = id == PolylineShort || id == PolylineLong;
    const bool real = id == PolylineLong || id == HatchesLong;
    int64_t n = 0;
    if (id == PolylineShort) {
      reader.Skip(4);
      n = Word(reader);
    } else if (id == PolylineLong) {
      reader.Skip(8);
      n = Int(reader);
    } else if (id == HatchesShort) {
      reader.Skip(2);
      n = Word(reader);
    } else {
      reader.Skip(4);
      n = Int(reader);
    }
    if (reader.HasFailed()) return;
    const int64_t pointSize = real ? 8 : 4;
    // Both kinds are read as plain points from here on, a hatch counting as two. n is 64-bit, so
    // doubling a large count does not overflow.
    const int64_t points = polyline ? n : 2 * n;
    CheckCount(points, pointSize, size - reader.GetPosition());
    TQGS_SliceContour* contour = polyline && target != nullptr ? target->AddContour() : nullptr;
    // Holds a hatch's first end until the second arrives. It lives outside the run loop, so the
    // pairing does not depend on where a run stops.
    float first[2] = {0, 0};
    // The points come in runs read whole; the count has been checked against the file.
    for (int64_t done = 0; done < points;) {
      // 20000 points are read as runs of 8192, 8192 and 3616.
      const int64_t chunk = std::min<int64_t>(points - done, PointRun);
      run.resize(static_cast<size_t>(chunk * pointSize));
      reader.ReadExact(run.data(), static_cast<int32_t>(run.size()));
      for (int64_t k = 0; k < chunk; ++k) {
        const uint8_t* p = run.data() + k * pointSize;
        // Short records hold unsigned 16-bit steps, which a float represents exactly; the scaling
        // to lengths follows in AddPoint.
        const float px = real ? GetFloat32(p) : GetUInt16(p);
        const float py = real ? GetFloat32(p + 4) : GetUInt16(p + 2);
        float x, y;
        AddPoint(px, py, entry.Z, target, position, x, y);
        if (target == nullptr) continue;
        if (polyline) {
          // AddPoint has run before the target is tested, which is what lets the constructor's
          // pass collect the box while storing nothing.
          target->AddPoint(contour, nullptr, x, y);
        } else if ((done + k) % 2 == 0) {
          first[0] = x;
          first[1] = y;
        } else {
          target->AddHatch(nullptr, first[0], first[1], x, y);
        }
      }
      done += chunk;
    }
    id = Word(reader);
  }
}
