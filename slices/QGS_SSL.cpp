// The SSL writer and reader.
#include "slices/QGS_SSL.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Counts the characters ReadToken may examine in one call, the token and the whitespace after it
// together.
constexpr int32_t TokenWindow = 32;
// Millimetres per inch; the writer divides by it and the reader multiplies by it when the header
// states inches.
constexpr double Inch = 25.4;

bool IsWhite(int32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string Upper(std::string text) {
  // The cast to unsigned char is required, because toupper is undefined for negative values and
  // char may be signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only the token is folded to upper case, so the keyword has to be passed in capitals.
bool Is(const std::string& token, const char* keyword) { return Upper(token) == keyword; }

// Both tokens end a layer and are handed back to the constructor's loop, which starts another
// layer on Z and stops on END.
bool EndsLayer(const std::string& token) { return Is(token, "Z") || Is(token, "END"); }

// to_chars ignores the locale, so the decimal separator is a point on any system. Even the largest
// float needs fewer than 50 characters in this form, which fits the buffer.
std::string Fixed6(double value) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

// A coordinate token: its number, or "Invalid Layer Data! ".
float Coordinate(const std::string& token) {
  double value = 0;
  if (!TryStrToFloat(token, value)) throw EKorvane("Invalid Layer Data! ");
  return static_cast<float>(value);
}

}  // namespace

// ---- token reader ----

std::string TBufferReader_SSL::ReadToken() {
  // Remembered before anything is consumed, because the constructor stores it as the position of a
  // layer's Z for later loading.
  TokenStart = GetPosition();
  std::string token;
  int32_t examined = 0;
  for (int32_t c = Peek(); c >= 0 && !IsWhite(c); c = Peek()) {
    // The token must end within the window: at most 31 characters.
    if (examined == TokenWindow - 1) throw EKorvane("Invalid SSL Command Size");
    token += static_cast<char>(c);
    Advance();
    ++examined;
  }
  // Consuming the whitespace here puts the next call on the following token. After a token of 5
  // characters up to 27 of whitespace are taken.
  for (int32_t c = Peek(); examined < TokenWindow && c >= 0 && IsWhite(c); c = Peek()) {
    Advance();
    ++examined;
  }
  return token;
}

std::string TBufferReader_SSL::ReadLine() {
  std::string line;
  for (int32_t c = Peek(); c >= 0 && c != '\r' && c != '\n'; c = Peek()) {
    line += static_cast<char>(c);
    Advance();
  }
  // This removes the line break as well as blank lines and indentation after it, so the next Peek
  // sees the first character of the next line with content, as ReadHeader relies on.
  SkipWhitespace();
  return line;
}

void TBufferReader_SSL::SkipWhitespace() {
  for (int32_t c = Peek(); c >= 0 && IsWhite(c); c = Peek()) Advance();
}

void TBufferReader_SSL::SkipComment() {
  while (Peek() == '#') ReadLine();
}

// Sorts each line by its first character and collects version, unit and the position of the first
// Z. That Z is not consumed, so the constructor's first ReadToken returns it.
void TBufferReader_SSL::ReadHeader() {
  SkipWhitespace();
  for (;;) {
    const int32_t c = Peek();
    if (c < 0) break;
    if (c == '#') {
      SkipComment();
    } else if (c == 'Z' || c == 'z') {
      FirstLayer = GetPosition();
      break;
    } else if (c == 'U' || c == 'u') {
      const std::string line = Upper(ReadLine());
      // A line starting with U counts as a unit line only after the version line has set 20; in
      // other files it is passed over.
      if (Version == 20) {
        if (line.find("MM") != std::string::npos) {
          Inches = false;
          HasUnit = true;
        } else if (line.find("IN") != std::string::npos) {
          Inches = true;
          HasUnit = true;
        }
      }
    } else {
      const std::string line = Upper(ReadLine());
      // The order of the two searches does not matter, since "V20" does not contain "V0".
      if (line.find("V0") != std::string::npos)
        Version = 0;
      else if (line.find("V20") != std::string::npos)
        Version = 20;
      // In this form the unit stands in brackets behind the word, as in the line the writer
      // produces, which contains both "UNITS" and "(INCH)".
      if (line.find("UNITS") != std::string::npos) {
        if (line.find("(MM)") != std::string::npos) {
          Inches = false;
          HasUnit = true;
        } else if (line.find("(INCH)") != std::string::npos) {
          Inches = true;
          HasUnit = true;
        }
      }
    }
  }
  // A negative version, a missing unit or a file without a Z line raises here, before a layer is
  // parsed.
  if (Version < 0 || !HasUnit || FirstLayer < 0) throw EKorvane("Invalid SSL Header");
  // The factor turns file units into millimetres, and the reader applies it to contours, hatches,
  // heights and the box.
  Scale = Inches ? Inch : 1;
}

// ---- writer ----

TQGS_SliceExporter_SSL::TQGS_SliceExporter_SSL(TStream* stream, bool ownsStream, int32_t layerCount,
                                               float layerThickness, int32_t version)
    : TQGS_SliceExporter_SSL(TQGS_ExportTarget(stream, ownsStream), layerCount, layerThickness,
                             version) {}

TQGS_SliceExporter_SSL::TQGS_SliceExporter_SSL(const std::string& fileName, int32_t layerCount,
                                               float layerThickness, int32_t version)
    : TQGS_SliceExporter_SSL(TQGS_ExportTarget(fileName), layerCount, layerThickness, version) {}

// Writes the header at once, so layers can follow directly. Both variants declare inches, which is
// why lengths are divided by 25.4 wherever they are written.
TQGS_SliceExporter_SSL::TQGS_SliceExporter_SSL(TQGS_ExportTarget target, int32_t layerCount,
                                               float layerThickness, int32_t version)
    : TQGS_SliceExporter(std::move(target)),
      LayerCount(layerCount),
      LayerThickness(layerThickness),
      Version(version) {
  Stream->SetPosition(0);
  if (Version == 20) {
    static const char* const groups[] = {
        "DEFAULT",      "Base",        "BaseSparse",         "BaseTop",
        "Part",         "PartFast",    "PartSmall",          "PartMating",
        "SupportFace",  "SupportFace2", "Support",           "SupportBottomSmall",
        "SupportBottom", "SupportSparse", "SupportPerf",     "SupportSparsePerf",
        "SupportSmall", "SupportBox",  "SupportBoxPerf",     "PartXHatch",
        "PartXtended",  "PartTooSmall", "PartExposed",       "PartSemiSparse"};
    Text("Slice V20\nST 0.01\nU IN\n");
    // The index is the group number used in the layers: i = 4 gives "G (4 Part)", the group
    // WriteSlice assigns to closed contours. Groups 24 and 25 follow for hatches and open
    // contours.
    for (int i = 0; i < 24; ++i) Text("G (" + IntToStr(i) + " " + groups[i] + ")\n");
    Text("G (24 Hatches) 1 0.0 0.0 0.0 0.03 4\nG (25 OpenContours) 1 0.0 0.0 0.0 0.03 4\n");
  } else {
    Text("Slice V0\nFILE(0,KUNITS(INCH)\nSLICES()\n");
  }
}

TQGS_SliceExporter_SSL::~TQGS_SliceExporter_SSL() = default;

void TQGS_SliceExporter_SSL::Text(const std::string& text) { Stream->WriteString(text); }

// Takes millimetres: 12.7 becomes "0.500000". Six decimals make each number at least eight
// characters long, and ParseLayer tells coordinates from commands by that length.
void TQGS_SliceExporter_SSL::Point(float x, float y) {
  Text(Fixed6(x / Inch) + " " + Fixed6(y / Inch) + "\n");
}

void TQGS_SliceExporter_SSL::WriteSlice(const TQGS_Slice& slice) {
  std::string text;
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    if (Version == 20) {
      // A contour of fewer than two points has no segment and is left out of a version 20 file.
      if (contour->Count < 2) continue;
      const bool closed = !ForceOpenContours && slice.IsContourClosed(contour, 0.01f);
      // Two points form a single line and go out as a hatch, whatever the closing test says.
      // Longer contours go to group 4 when closed and to 25 when open or when ForceOpenContours is
      // set.
      const int32_t group = contour->Count == 2 ? 24 : closed ? 4 : 25;
      Text(IntToStr(group) + "\n" + IntToStr(contour->Count) + "\n");
      for (int32_t i = 0; i < contour->Count; ++i) {
        const TQGS_SlicePoint* p = slice.GetPoint(contour, i);
        Point(p->x, p->y);
      }
      Text(group == 4 ? "C\n*\n" : "O\n*\n");
    } else {
      if (contour->Count < 1) continue;
      for (int32_t i = 0; i < contour->Count; ++i) {
        const TQGS_SlicePoint* p = slice.GetPoint(contour, i);
        Point(p->x, p->y);
      }
      Text("C\n");
    }
  }
  // Hatches are written only for version 20; the other variant gets contours alone.
  if (Version != 20) return;
  for (int32_t h = 0; h < slice.GetHatchCount(); ++h) {
    const TQGS_SliceHatch* hatch = slice.GetHatch(h);
    // Each hatch becomes an entity of its own with group 24 and two points. The O after it lets
    // the reader start the next hatch from a new first point.
    Text("24\n2\n");
    Point(hatch->x1, hatch->y1);
    Point(hatch->x2, hatch->y2);
    Text("O\n*\n");
  }
}

void TQGS_SliceExporter_SSL::ExportLayer(TQGS_SliceFile& file, int32_t layer, float z) {
  TQGS_Slice slice;
  // Loading comes before the Z line is written, so a load that raises leaves no started layer in
  // the output.
  file.LoadSlice(layer, slice, true, nullptr, nullptr);
  // The line holds height and thickness in inches: 1 mm and 0.1 mm give "Z 0.039370 0.003937".
  Text("Z " + Fixed6(z / Inch) + " " + Fixed6(LayerThickness / Inch) + "\n");
  WriteSlice(slice);
}

void TQGS_SliceExporter_SSL::Finish(TProgressHandler*) {
  // The reader stops its layer search at this token, so it has to follow the last layer and be
  // written before the target is finished.
  Text("END\n");
  FinishTarget();
}

// ---- reader ----

TQGS_SSLFile::TQGS_SSLFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
                           const IQGS_SliceManagerInterface*)
    : TQGS_SliceFile(stream, ownsStream) {
  GetStream()->SetPosition(0);
  Reader = std::make_unique<TBufferReader_SSL>(*GetStream());
  Reader->ReadHeader();
  if (progress != nullptr) progress->PushInterval(100);
  std::string token = Reader->ReadToken();
  // ParseLayer returns the token it could not use, normally the next layer's Z, and the loop goes
  // on with it. Reading a new token there would lose that layer. An empty token also ends the
  // search.
  while (!token.empty() && !Is(token, "END")) {
    if (!Is(token, "Z")) {
      token = Reader->ReadToken();
      continue;
    }
    // Must be copied before ParseLayer runs, since each further token overwrites TokenStart.
    const int64_t position = Reader->TokenStart;
    float z = 0, t = 0;
    token = ParseLayer(nullptr, nullptr, true, z, t);
    Layers.push_back({z, t, position});
    const float height = static_cast<float>(z * Reader->Scale);
    if (Layers.size() == 1) {
      // The box's z range comes from the layer heights, so a layer without points still counts;
      // AddToBox contributes x and y.
      Box.Minimum.z = Box.Maximum.z = height;
    } else {
      Box.Minimum.z = std::min(Box.Minimum.z, height);
      Box.Maximum.z = std::max(Box.Maximum.z, height);
    }
    if (progress != nullptr) {
      const int64_t count = static_cast<int64_t>(Layers.size());
      // The number of layers is unknown during the search, so the bar moves one step per ten
      // layers and wraps around: 1230 layers show 23.
      progress->SetProgress(static_cast<int32_t>((count / 10) % 100),
                            "Searching Layer " + IntToStr(count) + " ");
    }
  }
  if (progress != nullptr) progress->PopInterval();
}

TQGS_SSLFile::~TQGS_SSLFile() = default;

std::unique_ptr<TQGS_SSLFile> TQGS_SSLFile::CreateFromFile(const std::string& fileName,
                                                           TProgressHandler* progress) {
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_SSLFile>(stream, true, progress, nullptr);
}

// Expects file units and scales them itself. BoxEmpty, not the layer count, marks the first point,
// because the first layers may contain none.
void TQGS_SSLFile::AddToBox(float x, float y, float z) {
  const float s = static_cast<float>(Reader->Scale);
  x *= s;
  y *= s;
  z *= s;
  if (BoxEmpty) {
    Box.Minimum.x = Box.Maximum.x = x;
    Box.Minimum.y = Box.Maximum.y = y;
    BoxEmpty = false;
  } else {
    Box.Minimum.x = std::min(Box.Minimum.x, x);
    Box.Minimum.y = std::min(Box.Minimum.y, y);
    Box.Maximum.x = std::max(Box.Maximum.x, x);
    Box.Maximum.y = std::max(Box.Maximum.y, y);
  }
}

// Reads one layer from just behind its Z and returns the first token that does not belong to it.
// With a null slice nothing is built, and with toBox set contour points widen the box. The height
// and thickness are returned in file units, so callers must scale them.
std::string TQGS_SSLFile::ParseLayer(TQGS_Slice* slice, const TQGS_Position* position,
                                     bool toBox, float& z, float& t) {
  TBufferReader_SSL& r = *Reader;
  const float scale = static_cast<float>(r.Scale);
  z = static_cast<float>(StrToFloat(r.ReadToken()));
  t = static_cast<float>(StrToFloat(r.ReadToken()));
  bool first = true;
  float px = 0, py = 0;
  TQGS_SliceContour* contour = nullptr;
  const auto addPoint = [&](float x, float y) {
    if (toBox) AddToBox(x, y, z);
    if (slice == nullptr) return;
    if (contour == nullptr) contour = slice->AddContour();
    slice->AddPoint(contour, position, x * scale, y * scale);
  };
  // Repeats the contour's first point, kept in px and py, so points A, B, D followed by C become
  // A, B, D, A. Clearing the contour makes the next point open a new one.
  const auto close = [&] {
    first = true;
    if (slice != nullptr && contour != nullptr) slice->AddPoint(contour, position, px * scale, py * scale);
    contour = nullptr;
  };
  const auto pair = [&](const std::string& token, bool hatch) {
    const float x = Coordinate(token);
    const float y = Coordinate(r.ReadToken());
    if (hatch) {
      // A hatch needs two ends: the first pair is only stored below, and a hatch is added once a
      // later pair arrives.
      if (!first && slice != nullptr)
        slice->AddHatch(position, px * scale, py * scale, x * scale, y * scale);
    } else {
      addPoint(x, y);
    }
    if (first) {
      px = x;
      py = y;
      first = false;
    }
  };

  if (r.Version != 20) {
    for (;;) {
      const std::string token = r.ReadToken();
      // Length separates numbers from commands: more than three characters is read as x, and the
      // token after it as y.
      if (token.size() > 3)
        pair(token, false);
      else if (Is(token, "C"))
        close();
      else
        return token;
    }
  }
  std::string token = r.ReadToken();
  // A layer may hold no entity at all; its end must be recognised before the token is converted to
  // a group number.
  if (EndsLayer(token)) return token;
  int32_t group = StrToInt(token);
  // The point count must be a number, but it does not limit the reading; the entity runs until a
  // command token ends it.
  StrToInt(r.ReadToken());
  // The next entity after "*": its group and count, or the end of the layer.
  const auto nextEntity = [&](std::string& ending) {
    ending = r.ReadToken();
    if (EndsLayer(ending)) return false;
    group = StrToInt(ending);
    StrToInt(r.ReadToken());
    return true;
  };
  for (;;) {
    token = r.ReadToken();
    if (token.size() > 3) {
      // Group 24 selects hatch segments; points of the other groups build contours.
      pair(token, group == 24);
    } else if (Is(token, "*")) {
      if (!nextEntity(token)) return token;
    } else if (group == 24 && Is(token, "O")) {
      first = true;
    } else if (group != 24 && Is(token, "C")) {
      close();
    } else if (group != 24 && Is(token, "O")) {
      // An open contour ends; the next entity starts a contour of its own.
      first = true;
      contour = nullptr;
      token = r.ReadToken();
      if (!Is(token, "*")) return token;
      // Z or END after the star lands in token and is returned, so the constructor can continue
      // from it.
      if (!nextEntity(token)) return token;
    } else {
      return token;
    }
  }
}

float TQGS_SSLFile::GetLayerZ(int32_t layer) {
  // Unlike the SLM reader, an index outside the layers raises here.
  if (layer < 0 || layer >= GetLayerCount()) throw EKorvane("invalid layer index");
  return static_cast<float>(Layers[layer].Z * Reader->Scale);
}

void TQGS_SSLFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool,
                             const TQGS_Position* position, TQGS_CalculationState*) {
  if (layer < 0 || layer >= GetLayerCount()) throw EKorvane("invalid layer index");
  // The stored position points at the Z itself, which the next ReadToken discards so that
  // ParseLayer begins with the height.
  Reader->Seek(Layers[layer].Position);
  Reader->ReadToken();
  float z = 0, t = 0;
  ParseLayer(&target, position, false, z, t);
  target.Z = static_cast<float>(z * Reader->Scale);
}
