// VRML 2.0 text output.
#include "meshformats/VRML.h"

#include "meshformats/FormatFixed.h"
#include "foundation/VersionText.h"

namespace {

// Indenting stops one short of this: level 15 gets fifteen tabs, level 16 gets none.
constexpr int32_t MaxIndent = 16;
constexpr int32_t LineLimit = 80;
const std::string IndentChars(MaxIndent, '\t');
const std::string LineBreak = "\r\n";
const std::string CommentPrefix = "# ";

}  // namespace

TVRMLWriter::TVRMLWriter(TStream& stream, bool threeVectorsPerLine, bool threeFacesPerLine)
    : Target(stream, 65536),
      ThreeVectorsPerLine(threeVectorsPerLine),
      ThreeFacesPerLine(threeFacesPerLine) {}

TVRMLWriter::~TVRMLWriter() = default;

void TVRMLWriter::finish() { Target.finish(); }

void TVRMLWriter::WriteIndent() {
  // Deeper levels than the tabs at hand are written flush left.
  if (Level > 0 && Level < MaxIndent) Target.WriteString(IndentChars.substr(0, Level));
}

void TVRMLWriter::WriteLine(const std::string& text) {
  WriteIndent();
  Target.WriteString(text);
  NewLine();
}

void TVRMLWriter::WriteComment(const std::string& text) {
  Target.WriteString(CommentPrefix + text);
  NewLine();
}

// Both counters restart with the line. The list writers read zero as the start of a line and
// indent the next item.
void TVRMLWriter::NewLine() {
  Target.WriteString(LineBreak);
  LineLength = 0;
  ItemCount = 0;
}

void TVRMLWriter::WriteHeader() {
  WriteLine("#VRML V2.0 utf8");
  WriteComment("Created by korvane " + GetVersionTextFull());
  NewLine();
}

void TVRMLWriter::BeginNode(const std::string& text) {
  WriteLine(text + " {");
  ++Level;
}

// The level drops only after the brace is written, so the brace stands at the indent of the node's
// content.
void TVRMLWriter::EndNode() {
  WriteLine("}");
  NewLine();
  --Level;
}

void TVRMLWriter::BeginList(const std::string& name) {
  WriteLine(name + " [");
  ++Level;
}

void TVRMLWriter::EndList() {
  // WriteItem may just have broken the line after the last item. The counters are then zero, and
  // no empty line comes before the bracket.
  if (LineLength > 0 || (ItemCount > 0 && ThreeVectorsPerLine)) NewLine();
  WriteLine("]");
  NewLine();
  --Level;
}

// Tabs are not counted in the length. The item that passes the limit stays on its line: 78
// characters plus an item of 5 make 83, and the break follows. The limit also holds with three per
// line, so long items can break a line early.
void TVRMLWriter::WriteItem(const std::string& item, bool threePerLine, int32_t itemsPerLine) {
  Target.WriteString(item);
  LineLength += static_cast<int32_t>(item.size());
  if (LineLength > LineLimit || (threePerLine && ItemCount == itemsPerLine)) NewLine();
}

void TVRMLWriter::WriteVector(std::initializer_list<float> components, bool last) {
  if (LineLength == 0 || (ItemCount == 0 && ThreeVectorsPerLine)) WriteIndent();
  std::string item;
  for (const float component : components) {
    if (!item.empty()) item += ' ';
    AppendFixed(item, component, 6);
  }
  item += last ? " " : ", ";
  // Counted before WriteItem compares, so that the third vector brings the count to 3 and ends the
  // line.
  ++ItemCount;
  WriteItem(item, ThreeVectorsPerLine, 3);
}

void TVRMLWriter::WriteVector3(float x, float y, float z, bool last) {
  WriteVector({x, y, z}, last);
}

void TVRMLWriter::WriteVector2(float u, float v, bool last) { WriteVector({u, v}, last); }

void TVRMLWriter::WriteIndex(int32_t value, bool last) {
  if (LineLength == 0 || (ItemCount == 0 && ThreeFacesPerLine)) {
    WriteIndent();
    // The start counts as one so that "0, 1, 2, -1, " leaves the count at 2, and the third -1
    // brings it to 4, where WriteItem breaks the line.
    ++ItemCount;
  }
  std::string item = std::to_string(value);
  item += last && !ThreeFacesPerLine ? " " : ", ";
  // A line of three faces counts its start and the three -1 ends.
  if (value == -1) ++ItemCount;
  WriteItem(item, ThreeFacesPerLine, 4);
}
