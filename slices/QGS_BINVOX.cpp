// The BINVOX reader and the raster contour finder.
#include "slices/QGS_BINVOX.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "meshformats/BufferedASCIIReader.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_SingleSlicePointReduction.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <sstream>

namespace {

// Decodes a run-length encoded voxel grid into memory and turns its layers into closed contours.
// The constructor reads the text header, expands the runs into Voxels, then traces every layer
// once to build the bounding box. LoadSlice traces its layer again and maps the points from cells
// to model units. Trace fills a fresh finder with the layer's voxels, and the finder's steps
// depend on each other: pixels give links, links give contours, and the contours are thinned and
// then reduced. Once constructed, the object serves its layers from Voxels, not from the stream.
constexpr float TraceTolerance = 0.2f;

// The blank-separated words after the keyword.
std::vector<std::string> Words(const std::string& line, size_t from) {
  // Only blanks separate words, so a tab stays inside a word. "dim  4 5" read from index 3 gives
  // "4" and "5".
  std::vector<std::string> words;
  size_t at = from;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    const size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// A missing word comes back as an empty string, so a short header line reaches the number
// conversion instead of indexing past the vector.
std::string Word(const std::vector<std::string>& words, size_t index) {
  return index < words.size() ? words[index] : std::string();
}

}  // namespace

// ---- raster contour finder ----

TRasterContourFinder::TRasterContourFinder(int32_t width, int32_t height)
    : Width(width),
      Height(height),
      Pixels(static_cast<size_t>(width) * height, 0),
      NodeIndex(static_cast<size_t>(width + 1) * (height + 1), -1) {}

void TRasterContourFinder::SetPixel(int32_t column, int32_t row, bool set) {
  if (column < 0 || column >= Width - 1 || row < 0 || row >= Height - 1) return;
  Pixels[static_cast<size_t>(row) * Width + column] = set ? 1 : 0;
}

int32_t TRasterContourFinder::GetPixel(int32_t column, int32_t row) const {
  if (column < 0 || column >= Width || row < 0 || row >= Height) return 0;
  return Pixels[static_cast<size_t>(row) * Width + column];
}

// Nodes are created on first use, so only corners touched by a boundary enter Nodes. Callers keep
// the index, not a reference, because a later push_back may move the nodes.
int32_t TRasterContourFinder::NodeAt(int32_t column, int32_t row) {
  int32_t& index = NodeIndex[static_cast<size_t>(row) * (Width + 1) + column];
  if (index < 0) {
    index = static_cast<int32_t>(Nodes.size());
    Nodes.push_back({column, row, {}});
  }
  return index;
}

void TRasterContourFinder::AddLink(int32_t c1, int32_t r1, int32_t c2, int32_t r2,
                                   int32_t pixelId) {
  const int32_t start = NodeAt(c1, r1);
  const int32_t end = NodeAt(c2, r2);
  // Both ends record the link, so searching the start node finds a duplicate in either direction.
  // Running BuildEdges again on an unchanged raster therefore adds nothing.
  for (const int32_t link : Nodes[start].Links) {
    const TLink& l = Links[link];
    if ((l.Start == start && l.End == end) || (l.Start == end && l.End == start)) return;
  }
  const int32_t index = static_cast<int32_t>(Links.size());
  Links.push_back({start, end, false, pixelId});
  Nodes[start].Links.push_back(index);
  Nodes[end].Links.push_back(index);
}

// A link is made only where a set pixel meets a clear one or the raster's rim. A lone pixel (2,3)
// gives (2,4) to (2,3), (2,3) to (3,3), (3,3) to (3,4) and (3,4) to (2,4), one closed loop. The id
// marks the links of one pixel for TraceContours.
void TRasterContourFinder::BuildEdges() {
  int32_t id = 0;
  for (int32_t c = 0; c < Width; ++c) {
    for (int32_t r = 0; r < Height; ++r) {
      if (GetPixel(c, r) == 0) continue;
      ++id;
      if (GetPixel(c - 1, r) == 0) AddLink(c, r + 1, c, r, id);
      if (GetPixel(c, r - 1) == 0) AddLink(c, r, c + 1, r, id);
      if (GetPixel(c + 1, r) == 0) AddLink(c + 1, r, c + 1, r + 1, id);
      if (GetPixel(c, r + 1) == 0) AddLink(c + 1, r + 1, c, r + 1, id);
    }
  }
}

void TRasterContourFinder::TraceContours() {
  Contours.clear();
  for (TLink& link : Links) link.Used = false;
  for (size_t first = 0; first < Links.size(); ++first) {
    if (Links[first].Used) continue;
    const int32_t start = Links[first].Start;
    std::vector<int32_t> contour = {start};
    int32_t arriving = static_cast<int32_t>(first);
    Links[first].Used = true;
    int32_t current = Links[first].End;
    contour.push_back(current);
    while (current != start) {
      const TNode& node = Nodes[current];
      int32_t chosen = -1;
      for (const int32_t link : node.Links) {
        const TLink& l = Links[link];
        // The node lists arriving links too; following one would run against the direction that
        // keeps set cells on the left.
        if (l.Used || l.Start != current) continue;
        // Four links meet where two set pixels touch only at a corner. Staying with the arriving
        // pixel keeps them apart: with (0,0) and (1,1) set, the path (1,0) to (1,1) goes on to
        // (0,1), and each pixel gets its own contour.
        if (node.Links.size() == 4 && l.PixelId != Links[arriving].PixelId) continue;
        chosen = link;
        break;
      }
      if (chosen < 0) break;
      Links[chosen].Used = true;
      arriving = chosen;
      current = Links[chosen].End;
      contour.push_back(current);
    }
    Contours.push_back(std::move(contour));
  }
}

void TRasterContourFinder::RemoveCollinearNodes() {
  for (std::vector<int32_t>& contour : Contours) {
    // Going backwards, an erase moves the end node down to the index tested next, so it is
    // compared with the two nodes before it. The first and last entries are never the middle one,
    // so a closed contour stays closed even if it starts within a straight run.
    for (int64_t n = static_cast<int64_t>(contour.size()) - 1; n >= 2; --n) {
      if (n >= static_cast<int64_t>(contour.size())) continue;
      const TNode& a = Nodes[contour[n]];
      const TNode& b = Nodes[contour[n - 1]];
      const TNode& c = Nodes[contour[n - 2]];
      // The two products are equal when the three nodes lie on one line. For (0,0), (0,1) and
      // (0,2) both are 0, and (0,1) is dropped.
      const int64_t lhs = int64_t{a.Column - b.Column} * (c.Row - b.Row);
      const int64_t rhs = int64_t{a.Row - b.Row} * (c.Column - b.Column);
      if (lhs == rhs) contour.erase(contour.begin() + (n - 1));
    }
  }
}

std::vector<std::vector<std::pair<int32_t, int32_t>>> TRasterContourFinder::GetContours() const {
  std::vector<std::vector<std::pair<int32_t, int32_t>>> result;
  for (const std::vector<int32_t>& contour : Contours) {
    auto& points = result.emplace_back();
    for (const int32_t node : contour) points.emplace_back(Nodes[node].Column, Nodes[node].Row);
  }
  return result;
}

std::unique_ptr<TQGS_Slice> TRasterContourFinder::CreateSlice(float tolerance) const {
  auto* source = new TQGS_Slice;
  for (const std::vector<int32_t>& contour : Contours) {
    // A closed loop repeats its first node, so a single pixel gives five entries; two or fewer
    // enclose no area.
    if (contour.size() <= 2) continue;
    TQGS_SliceContour* target = source->AddContour();
    for (const int32_t node : contour)
      source->AddPoint(target, nullptr, static_cast<float>(Nodes[node].Column),
                       static_cast<float>(Nodes[node].Row));
  }
  auto result = std::make_unique<TQGS_Slice>();
  TQGS_SingleSlicePointReduction reduction(source, tolerance, true, result.get(), false);
  reduction.Execute(nullptr);
  return result;
}

// ---- reader ----

TQGS_BINVOXFile::TQGS_BINVOXFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
                                 const IQGS_SliceManagerInterface*)
    : TQGS_SliceFile(stream, ownsStream) {
  TStream& s = *GetStream();
  s.SetPosition(0);
  TBufferedASCIIReader reader(s);
  int64_t dataAt = -1;
  for (;;) {
    const std::string line = reader.ReadLine(true);
    // A blank line within the header does not stop the search, only an empty read at the end of
    // the stream.
    if (line.empty() && reader.IsEOF()) break;
    if (line.compare(0, 3, "dim") == 0) {
      const auto words = Words(line, 3);
      D1 = StrToInt(Word(words, 0));
      D2 = StrToInt(Word(words, 1));
      D3 = StrToInt(Word(words, 2));
    } else if (line.compare(0, 9, "translate") == 0) {
      const auto words = Words(line, 9);
      Tx = static_cast<float>(StrToFloat(Word(words, 0)));
      Ty = static_cast<float>(StrToFloat(Word(words, 1)));
      Tz = static_cast<float>(StrToFloat(Word(words, 2)));
    } else if (line.compare(0, 5, "scale") == 0) {
      S = static_cast<float>(StrToFloat(Word(Words(line, 5), 0)));
    } else if (line.compare(0, 4, "data") == 0) {
      dataAt = reader.GetPosition();
      break;
    }
  }
  if (dataAt < 0) throw EKorvane("invalid BINVOX header: no data");
  const int64_t size = s.GetSize();
  // After the "data" line: one CR or LF, then one further CR or LF when present.
  s.SetPosition(dataAt);
  for (int i = 0; i < 2; ++i) {
    uint8_t c = 0;
    if (s.Read(&c, 1) != 1) break;
    if (c != '\r' && c != '\n') {
      // This byte is already the first run value. Without the step back, values and counts would
      // trade places.
      s.SetPosition(s.GetPosition() - 1);
      break;
    }
  }
  // A pair covers at most 255 voxels: a grid larger than the data can describe is refused.
  const int64_t remaining = size - s.GetPosition();
  const int64_t count = int64_t{D1} * D2 * D3;
  // The minimum of 2 also keeps the divisors D1 - 1, D2 - 1 and D3 - 1 of the mapping above zero.
  // With 4 bytes left the limit is 4 / 2 * 255 + 255 = 765: 8 x 8 x 8 = 512 voxels pass, 10 x 10 x
  // 10 = 1000 do not.
  if (D1 < 2 || D2 < 2 || D3 < 2 || count > remaining / 2 * 255 + 255)
    throw EKorvane("invalid BINVOX dimension");
  M = std::max({D1, D2, D3});
  Voxels.assign(static_cast<size_t>(count), false);
  std::vector<uint8_t> run(65536);
  int64_t index = 0;
  // Kept outside the read loop, since a read may end between a value and its count.
  bool haveValue = false;
  uint8_t value = 0;
  for (;;) {
    const int64_t got = s.Read(run.data(), static_cast<int64_t>(run.size()));
    if (got <= 0) break;
    for (int64_t i = 0; i < got; ++i) {
      if (!haveValue) {
        value = run[i];
        haveValue = true;
        continue;
      }
      haveValue = false;
      // A run reaching past the grid is cut at its end, and voxels that no run covers stay clear.
      // Values other than 1 only move the index on.
      const int64_t end = std::min(count, index + run[i]);
      if (value == 1)
        for (int64_t v = index; v < end; ++v) Voxels[v] = true;
      index += run[i];
    }
  }

  if (progress != nullptr) progress->PushInterval(100);
  int32_t reported = -1;
  // These contours serve only the box and are then dropped. A layer without contours adds nothing,
  // so the box can be lower than the stack.
  for (int32_t layer = 0; layer < D3; ++layer) {
    const auto slice = Trace(layer);
    const float z = GetLayerZ(layer);
    for (int32_t c = 0; c < slice->GetContourCount(); ++c) {
      const TQGS_SliceContour* contour = slice->GetContour(c);
      for (int32_t i = 0; i < contour->Count; ++i) {
        const TQGS_SlicePoint* p = slice->GetPoint(contour, i);
        Box.AddPoint(nullptr, MapX(p->x), MapY(p->y), z);
      }
    }
    // With 300 layers, layers 0 to 2 give 0 and layer 3 gives 1, so progress is reported only when
    // the whole percentage rises.
    const int32_t percent = static_cast<int32_t>(int64_t{layer} * 100 / D3);
    if (progress != nullptr && percent > reported) {
      reported = percent;
      progress->SetProgress(percent, "");
    }
  }
  if (progress != nullptr) {
    progress->PopInterval();
    progress->Finish();
  }
}

std::unique_ptr<TQGS_BINVOXFile> TQGS_BINVOXFile::CreateFromFile(const std::string& fileName,
                                                                 TProgressHandler* progress) {
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_BINVOXFile>(stream, true, progress, nullptr);
}

bool TQGS_BINVOXFile::IsVoxelSet(int32_t x, int32_t y, int32_t layer) const {
  if (x < 0 || x >= D1 || y < 0 || y >= D2 || layer < 0 || layer >= D3) return false;
  // y runs fastest, then the layer, then x. In a 4 x 3 x 2 grid, x = 1, y = 2, layer = 1 is voxel
  // 3 * (1 + 1 * 2) + 2 = 11.
  return Voxels[static_cast<size_t>(int64_t{D2} * (layer + int64_t{x} * D3) + y)];
}

std::unique_ptr<TQGS_Slice> TQGS_BINVOXFile::Trace(int32_t layer) const {
  // One cell larger than the grid, so that voxels of the last column and row trace too.
  TRasterContourFinder finder(D1 + 1, D2 + 1);
  for (int32_t x = 0; x < D1; ++x)
    for (int32_t y = 0; y < D2; ++y) finder.SetPixel(x, y, IsVoxelSet(x, y, layer));
  finder.BuildEdges();
  finder.TraceContours();
  finder.RemoveCollinearNodes();
  // The tolerance applies in cells, before the mapping, so the scale of the file does not change
  // which points are dropped.
  return finder.CreateSlice(TraceTolerance);
}

// The scale belongs to the largest dimension, and the other axes take their share of it. With D1 =
// 4, M = 8, S = 2 and Tx = 1, u = 3 maps to 4 / 8 * 2 * (3 / 3) + 1 = 2.
float TQGS_BINVOXFile::MapX(float u) const {
  return static_cast<float>(D1) / M * S * (u / static_cast<float>(D1 - 1)) + Tx;
}

float TQGS_BINVOXFile::MapY(float v) const {
  return static_cast<float>(D2) / M * S * (v / static_cast<float>(D2 - 1)) + Ty;
}

float TQGS_BINVOXFile::GetLayerZ(int32_t layer) {
  if (layer < 0 || layer >= D3) throw EKorvane("invalid layer index");
  // With D3 = 5, M = 10, S = 20 and Tz = 1, layer 2 lies at 0.5 * 20 * (2 / 4) + 1 = 6.
  return static_cast<float>(D3) / M * S * (static_cast<float>(layer) / static_cast<float>(D3 - 1)) +
         Tz;
}

void TQGS_BINVOXFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool,
                                const TQGS_Position* position, TQGS_CalculationState*) {
  // Unlike GetLayerZ, a layer out of range raises nothing here and leaves the target untouched.
  if (layer < 0 || layer >= D3) return;
  const auto slice = Trace(layer);
  target.Z = GetLayerZ(layer);
  for (int32_t c = 0; c < slice->GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice->GetContour(c);
    TQGS_SliceContour* out = target.AddContour();
    for (int32_t i = 0; i < contour->Count; ++i) {
      const TQGS_SlicePoint* p = slice->GetPoint(contour, i);
      target.AddPoint(out, position, MapX(p->x), MapY(p->y));
    }
  }
}
