// The SLC writer and reader.
#include "slices/QGS_SLC.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Statistics.h"
#include "foundation/VersionText.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace {

// Turns slices into SLC data and indexes such data for access by layer. The exporter writes a
// provisional header and the sampling table on construction, appends one record for each
// ExportLayer call while widening Box, and rewrites the header in Finish, since the extents are
// known only then. The reader walks the records once, noting height, position and size of each
// layer, and LoadSlice later fetches a layer with a single read. Slices and boxes are in
// millimetres; file units appear only in the stored bytes, the parsed header and tables, and the
// layer index.
constexpr int32_t HeaderSearch = 2048;
constexpr int32_t HeaderBlock = 512;
constexpr int32_t ReservedBytes = 256;
constexpr uint8_t EndMark = 0x1A;
constexpr float Inch = 25.4f;

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n' || c == EndMark; }

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// to_chars ignores the locale, so the decimal separator stays a point and cannot be confused with
// the comma between two extents. The largest float has 39 digits before the point, so 64
// characters are enough.
std::string Fixed3(float value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                                    std::chars_format::fixed, 3);
  return std::string(text, result.ptr);
}

}  // namespace

// ---- header ----

TSLCHeaderInfo::TSLCHeaderInfo(TStream& stream) {
  stream.SetPosition(0);
  // Has three bytes beyond the search range: CR and LF go directly after the data read, so
  // HeaderText closes with a line end even if the data holds none, and the zero after them stops
  // strlen below.
  std::vector<uint8_t> buffer(HeaderSearch + 3, 0);
  const int64_t got = stream.Read(buffer.data(), HeaderSearch);
  buffer[got] = '\r';
  buffer[got + 1] = '\n';
  size_t end = 0;
  while (end < static_cast<size_t>(got) && !IsLineEnd(buffer[end])) ++end;
  // Keeps up to three end bytes, enough for CR, LF and the end mark, so HeaderText still holds the
  // CR at which GetHeaderValue cuts the extents.
  size_t text = end;
  while (text < end + 3 && IsLineEnd(buffer[text])) ++text;
  HeaderText.assign(reinterpret_cast<const char*>(buffer.data()), text);
  LowerHeaderText = Lower(HeaderText);
  // The data part follows the first end mark of the text (the buffer up to a zero byte).
  const size_t length = std::strlen(reinterpret_cast<const char*>(buffer.data()));
  const auto mark = std::find(buffer.begin(), buffer.begin() + static_cast<int64_t>(length), EndMark);
  if (mark == buffer.begin() + static_cast<int64_t>(length))
    throw EKorvane("invalid SLC header: no end mark");
  stream.SetPosition(mark - buffer.begin() + 1);

  // Everything but "inch", a missing unit included, counts as millimetres.
  Millimetres = Lower(GetHeaderValue("unit")) != "inch";
  const std::string type = Lower(GetHeaderValue("type"));
  PartType = type == "part" ? 1 : type == "web" ? 3 : type == "support" ? 2 : 0;
  Version = GetHeaderValue("slcver");
  if (LowerHeaderText.find("-extents") == std::string::npos) return;
  std::string rest = GetHeaderValue("extents");
  float values[6];
  for (float& value : values) {
    // npos is the largest size_t, so the minimum is the nearer separator, or npos when neither is
    // left and the rest is the last piece.
    const size_t cut = std::min(rest.find(','), rest.find(' '));
    std::string piece = Trim(rest.substr(0, cut));
    piece = piece.substr(0, piece.find_first_of("\n\r "));
    rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    value = StringToFloat(piece);
  }
  // The values come in pairs by axis: "0,10 0,20 0,5" is read as 0, 10, 0, 20, 0, 5, with minima
  // at even and maxima at odd indexes.
  Extents.Minimum = {values[0], values[2], values[4], 0};
  Extents.Maximum = {values[1], values[3], values[5], 0};
}

std::string TSLCHeaderInfo::GetHeaderValue(const std::string& name) const {
  const std::string key = "-" + name;
  const size_t at = LowerHeaderText.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  // Other values end at the next '-', but an extent may be negative, so only the line end can
  // close that list.
  const size_t to = HeaderText.find(name == "extents" ? '\r' : '-', from);
  return Trim(HeaderText.substr(from, to == std::string::npos ? std::string::npos : to - from));
}

// ---- writer ----

TQGS_SliceExporter_SLC::TQGS_SliceExporter_SLC(TStream* stream, bool ownsStream, int32_t layerCount,
                                               float layerThickness, bool millimetres,
                                               uint8_t partType)
    : TQGS_SliceExporter_SLC(TQGS_ExportTarget(stream, ownsStream), layerCount, layerThickness,
                             millimetres, partType) {}

TQGS_SliceExporter_SLC::TQGS_SliceExporter_SLC(const std::string& fileName, int32_t layerCount,
                                               float layerThickness, bool millimetres,
                                               uint8_t partType)
    : TQGS_SliceExporter_SLC(TQGS_ExportTarget(fileName), layerCount, layerThickness, millimetres,
                             partType) {}

TQGS_SliceExporter_SLC::TQGS_SliceExporter_SLC(TQGS_ExportTarget target, int32_t layerCount,
                                               float layerThickness, bool millimetres,
                                               uint8_t partType)
    : TQGS_SliceExporter(std::move(target)),
      LayerCount(layerCount),
      LayerThickness(layerThickness),
      Millimetres(millimetres),
      PartType(partType) {
  // Box is still empty here; this call claims the first 512 bytes, which Finish overwrites with
  // the real extents.
  WriteHeader();
  // Holds the reserved bytes, one byte with the entry count and one 16-byte entry; its second
  // float is the thickness and the other three stay zero.
  uint8_t table[ReservedBytes + 1 + 16] = {};
  table[ReservedBytes] = 1;
  PutFloat32(table + ReservedBytes + 1 + 4, ToFile(LayerThickness));
  Stream->WriteBuffer(table, sizeof(table));
}

TQGS_SliceExporter_SLC::~TQGS_SliceExporter_SLC() = default;

void TQGS_SliceExporter_SLC::WriteHeader() {
  std::string text = "-SLCVER 2.0 ";
  text += Millimetres ? "-UNIT MM " : "-UNIT INCH ";
  if (PartType == 1) text += "-TYPE PART ";
  if (PartType == 2) text += "-TYPE SUPPORT ";
  if (PartType == 3) text += "-TYPE WEB ";
  text += "-PACKAGE korvane " + GetVersionTextFull() + " ";
  const float f = Millimetres ? 1 : 1 / Inch;
  const TOutboxRecord box = Box.GetBox();
  text += "-EXTENTS " + Fixed3(box.Minimum.x * f) + "," + Fixed3(box.Maximum.x * f) + " " +
          Fixed3(box.Minimum.y * f) + "," + Fixed3(box.Maximum.y * f) + " " +
          Fixed3(box.Minimum.z * f) + "," + Fixed3(box.Maximum.z * f);
  // CR, LF and the end mark take the last three bytes of the block, so the text may fill 509 at
  // most.
  if (text.size() > HeaderBlock - 3) throw EKorvane("header too large");
  std::string block(HeaderBlock, ' ');
  block.replace(0, text.size(), text);
  block[509] = '\r';
  block[510] = '\n';
  block[511] = static_cast<char>(EndMark);
  // A position inside the block means that nothing follows it yet; the stream then stays at 512,
  // ready for the table. Otherwise writing goes on where it stood.
  const int64_t back = Stream->GetPosition();
  Stream->SetPosition(0);
  Stream->WriteString(block);
  if (back > HeaderBlock) Stream->SetPosition(back);
}

void TQGS_SliceExporter_SLC::ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) {
  TQGS_Slice slice;
  file.LoadSlice(layer, slice, true, nullptr, nullptr);
  LastZ = z;
  const int64_t start = Stream->GetPosition();
  // The count in bytes 4 to 7 starts as zero, which is right for a layer without contours, and is
  // patched below when there are some.
  uint8_t head[8] = {};
  PutFloat32(head, ToFile(z));
  Stream->WriteBuffer(head, 8);
  {
    TBufferedStreamWriter writer(*Stream, 65536);
    for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
      const TQGS_SliceContour* contour = slice.GetContour(c);
      // The vertex count is followed by a second word that stays zero; LoadSlice steps over both
      // at once.
      uint8_t counts[8] = {};
      PutUInt32(counts, static_cast<uint32_t>(contour->Count));
      writer.WriteBuffer(counts, 8);
      for (int32_t i = 0; i < contour->Count; ++i) {
        const TQGS_SlicePoint& p = *slice.GetPoint(contour, i);
        uint8_t point[8];
        PutFloat32(point, ToFile(p.x));
        PutFloat32(point + 4, ToFile(p.y));
        writer.WriteBuffer(point, 8);
        Box.AddPoint(nullptr, p.x, p.y, z);
      }
    }
    // The buffered bytes must reach the stream before its position is taken as the end of the
    // layer, or the patch would return to a place too early and the next layer would overwrite
    // data.
    writer.finish();
  }
  if (slice.GetContourCount() > 0) {
    const int64_t end = Stream->GetPosition();
    uint8_t count[4];
    PutUInt32(count, static_cast<uint32_t>(slice.GetContourCount()));
    Stream->SetPosition(start + 4);
    Stream->WriteBuffer(count, 4);
    Stream->SetPosition(end);
  }
}

void TQGS_SliceExporter_SLC::Finish(TProgressHandler*) {
  WriteHeader();
  uint8_t end[8];
  PutFloat32(end, ToFile(LastZ + LayerThickness));
  // Read as a signed 32-bit number this is -1, the negative count at which the reader stops.
  PutUInt32(end + 4, 0xFFFFFFFFu);
  Stream->SetPosition(Stream->GetSize());
  Stream->WriteBuffer(end, 8);
  FinishTarget();
}

// ---- reader ----

TQGS_SLCFile::TQGS_SLCFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
                           const IQGS_SliceManagerInterface*)
    : TQGS_IndexedSliceFile(stream, ownsStream) {
  TStream& s = *GetStream();
  Header = std::make_unique<TSLCHeaderInfo>(s);
  Scale = Header->Millimetres ? 1 : Inch;
  uint8_t reserved[ReservedBytes + 1];
  s.ReadBuffer(reserved, sizeof(reserved));
  Sampling.resize(reserved[ReservedBytes]);
  for (TSLCSamplingTableEntry& entry : Sampling) {
    uint8_t bytes[16];
    s.ReadBuffer(bytes, 16);
    entry = {GetFloat32(bytes), GetFloat32(bytes + 4), GetFloat32(bytes + 8),
             GetFloat32(bytes + 12)};
  }
  const int64_t size = s.GetSize();
  std::vector<uint8_t> run;
  while (s.GetPosition() != size) {
    uint8_t head[8];
    s.ReadBuffer(head, 8);
    const float z = GetFloat32(head);
    const int32_t boundaries = GetInt32(head + 4);
    // The end record (a negative count) marks where the part ends; it is no layer.
    if (boundaries < 0) break;
    TQGS_SLCLayerEntry entry{z, s.GetPosition(), 0, 0};
    // Each boundary needs at least its 8 bytes of counts, so a number that cannot fit into the
    // remaining bytes is refused before the loop starts.
    if (int64_t{boundaries} * 8 > size - s.GetPosition())
      throw EKorvane("invalid SLC boundary count");
    entry.BoundaryCount = boundaries;
    for (int32_t b = 0; b < boundaries; ++b) {
      uint8_t counts[8];
      s.ReadBuffer(counts, 8);
      const int64_t n = GetUInt32(counts);
      // With n in 64 bits the product cannot overflow, even for the largest 32-bit count.
      // LoadSlice walks the same data without testing the counts again and depends on this check.
      if (n * 8 > size - s.GetPosition()) throw EKorvane("invalid SLC vertex count");
      for (int64_t done = 0; done < n;) {
        // The vertices are read here only to widen Box, at most 8,192 of them (64 KiB) at a time,
        // so a large boundary does not need a large buffer.
        const int64_t chunk = std::min<int64_t>(n - done, 8192);
        run.resize(static_cast<size_t>(chunk) * 8);
        s.ReadBuffer(run.data(), static_cast<int64_t>(run.size()));
        for (int64_t i = 0; i < chunk; ++i) {
          const float x = GetFloat32(run.data() + 8 * i) * Scale;
          const float y = GetFloat32(run.data() + 8 * i + 4) * Scale;
          Box.AddPoint(nullptr, x, y, z * Scale);
        }
        done += chunk;
      }
      // A triangle adds 2 x 3 + 2 = 8 words, or 32 bytes: two words of counts and three pairs of
      // floats.
      entry.WordCount += 2 * n + 2;
    }
    Layers.push_back(entry);
    if (progress != nullptr && Layers.size() % 100 == 0)
      progress->SetProgress(static_cast<int32_t>(s.GetPosition() * 100 / size), "");
  }
}

std::unique_ptr<TQGS_SLCFile> TQGS_SLCFile::CreateFromFile(const std::string& fileName,
                                                           TProgressHandler* progress) {
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_SLCFile>(stream, true, progress, nullptr);
}

float TQGS_SLCFile::GetLayerZ(int32_t layer) {
  if (layer < 0 || layer >= GetLayerCount()) return 0;
  return Layers[layer].Z * Scale;
}

float TQGS_SLCFile::GetLayerThickness() {
  return Sampling.empty() ? 0 : Sampling[0].LayerThickness * Scale;
}

// Reads the layer's boundaries in one piece, sized by the WordCount gathered while indexing, and
// walks them with a pointer. Layers outside the index and empty ones add nothing. Coordinates are
// brought to millimetres before they go to AddPoint together with the position, so a placement
// means the same for files in inches.
void TQGS_SLCFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool,
                             const TQGS_Position* position, TQGS_CalculationState*) {
  if (layer < 0 || layer >= GetLayerCount()) return;
  const TQGS_SLCLayerEntry& entry = Layers[layer];
  if (entry.BoundaryCount == 0) return;
  TStream& s = *GetStream();
  s.SetPosition(entry.Position);
  std::vector<uint8_t> words(static_cast<size_t>(entry.WordCount) * 4);
  s.ReadBuffer(words.data(), static_cast<int64_t>(words.size()));
  target.Z = entry.Z * Scale;
  const uint8_t* at = words.data();
  for (int32_t b = 0; b < entry.BoundaryCount; ++b) {
    const uint32_t n = GetUInt32(at);
    at += 8;
    TQGS_SliceContour* contour = target.AddContour();
    for (uint32_t i = 0; i < n; ++i, at += 8)
      target.AddPoint(contour, position, GetFloat32(at) * Scale, GetFloat32(at + 4) * Scale);
  }
}
