/*
 * Checks the XML tree and its text form from both sides: trees built in memory are written and
 * compared with exact lines or bytes, and literal text is parsed and compared as one flattened
 * string. Dump makes that string and Parse runs text through a memory stream. Later tests join
 * both directions: save to a stream, set its position back to 0, read it with the same utf8 flag
 * and compare. The random tests start from fixed seeds, so a failure comes back when the same
 * build runs again.
 */
#include "foundation/XmlNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/FileStreams.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"

namespace {

std::vector<std::string> Lines(const TXMLNode& node, int level, bool utf8, bool indent) {
  std::vector<std::string> lines;
  node.WriteXML(lines, level, utf8, indent);
  return lines;
}

// A compact picture of a tree: name[attributes]{value}(children).
std::string Dump(const TXMLNode& node) {
  // Empty parts leave no trace, so a bare element is just its name. Each attribute ends in a
  // semicolon and each child in a comma, as in a(b{1},b{2},).
  std::string out = node.Name;
  if (node.GetAttributes().Count > 0) {
    out += "[";
    for (auto* a = node.GetAttributes().First(); a != nullptr; node.GetAttributes().MoveNext(a))
      out += a->Item.Key + "=" + a->Item.Value + ";";
    out += "]";
  }
  if (!node.Value.empty()) out += "{" + node.Value + "}";
  if (node.GetChildCount() > 0) {
    out += "(";
    for (int i = 0; i < node.GetChildCount(); ++i) out += Dump(*node.GetChild(i)) + ",";
    out += ")";
  }
  return out;
}

// The stream is gone once this returns, so the constructor has to finish the whole tree; callers
// go on to read Root.
std::unique_ptr<TXMLFile> Parse(const std::string& text, bool attributesAsChildren = false, bool utf8 = true) {
  TMemoryStream stream;
  stream.WriteString(text);
  // Writing leaves the position at the end, and the reader starts from the current position, so
  // without this it would find no data.
  stream.SetPosition(0);
  return std::make_unique<TXMLFile>(stream, stream.GetSize(), attributesAsChildren, utf8);
}

TEST(XMLNode, ChildrenByName) {
  TXMLNode node;
  node.WriteText("a", "1");
  node.WriteText("a", "2");
  ASSERT_EQ(node.GetChildCount(), 1);
  EXPECT_EQ(node.ReadValue("a"), "2");

  // A false last argument appends another child even though the name is taken; true overwrites.
  // Lookup by name and overwriting both go to the last match, here index 2, and leave index 1 at
  // "first".
  node.WriteString("b", "first", false);
  node.WriteString("b", "second", false);
  EXPECT_EQ(node.GetChildCount(), 3);
  EXPECT_EQ(node.FindChild("b", false), node.GetChild(2));
  EXPECT_EQ(node.ReadString("b", "none"), "second");
  node.WriteString("b", "third", true);
  EXPECT_EQ(node.GetChild(2)->Value, "third");
  EXPECT_EQ(node.GetChild(1)->Value, "first");

  EXPECT_EQ(node.FindChild("B", false), nullptr) << "names compare exactly";
  EXPECT_EQ(node.ReadString("missing", "none"), "none");
  EXPECT_EQ(node.GetOrAddChild("a"), node.GetChild(0));
  TXMLNode* added = node.GetOrAddChild("c");
  EXPECT_EQ(added, node.GetChild(3));
  EXPECT_EQ(RaisedMessage([&] { node.GetChild(4); }), "List index out of bounds (4)");
  EXPECT_EQ(RaisedMessage([&] { node.GetChild(-1); }), "List index out of bounds (-1)");
}

TEST(XMLNode, TypedReadersAndTheirFailures) {
  TXMLNode node;
  node.WriteInteger("n", -17);
  node.WriteText("bad", "abc");
  node.WriteFloat("f", 0.25);
  node.WriteVector("v", 0.1f, -2.0f, 1e-7f);
  node.AddChild("w")->WriteFloat("X", 1);

  EXPECT_EQ(node.ReadInteger("n"), -17);
  EXPECT_EQ(node.ReadIntegerDefault("n", 5), -17);
  EXPECT_EQ(node.ReadIntegerDefault("missing", 5), 5);
  EXPECT_EQ(node.ReadFloat("f"), 0.25);
  EXPECT_EQ(node.ReadFloat("bad"), 0) << "unreadable float text reads as 0";
  EXPECT_EQ(node.ReadFloatDefault("missing", 2.5), 2.5);
  EXPECT_EQ(node.ReadFloatDefault("f", 2.5), 0.25);

  float x, y, z;
  node.ReadVector("v", x, y, z);
  EXPECT_EQ(x, 0.1f);
  EXPECT_EQ(y, -2.0f);
  EXPECT_EQ(z, 1e-7f);
  // 0.1f widened to double is 0.10000000149011611..., of which 15 significant digits are stored.
  // That is enough to get the same float back, while the double read yields the shortened decimal.
  EXPECT_EQ(node.FindChild("v", true)->ReadValue("X"), "0.100000001490116");
  double dx, dy, dz;
  node.ReadVectorDouble("v", dx, dy, dz);
  EXPECT_EQ(dx, 0.100000001490116);

  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // Defaults stand in only for a missing child: the text abc still raises from both Default
  // readers, although plain ReadFloat turns it into 0. The element w has an X alone, so its vector
  // read fails at Y.
  const Case cases[] = {
      {[&] { node.ReadValue("missing"); }, "Value missing not found"},
      {[&] { node.FindChild("missing", true); }, "Value missing not found"},
      {[&] { node.ReadInteger("missing"); }, "Value missing not found"},
      {[&] { node.ReadFloat("missing"); }, "Value missing not found"},
      {[&] { node.ReadInteger("bad"); }, "\"abc\" is an invalid integer"},
      {[&] { node.ReadIntegerDefault("bad", 1); }, "\"abc\" is an invalid integer"},
      {[&] { node.ReadFloatDefault("bad", 1); }, "\"abc\" is an invalid float"},
      {[&] { node.ReadVector("missing", x, y, z); }, "Value missing not found"},
      {[&] { node.ReadVectorDouble("w", dx, dy, dz); }, "Value Y not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(RaisedMessage(c.call), c.message);
}

TEST(XMLNode, WriteFloatGeneralFormat) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation holds down to 0.00001; 0.000001 switches to an exponent, written with a capital
  // E and no plus sign or padding, as 1E-6 and 1.5E20 show.
  const Case cases[] = {
      {2.0, "2"}, {0.5, "0.5"}, {0.00001, "0.00001"}, {1.5e20, "1.5E20"}, {1e-6, "1E-6"}, {-7.125, "-7.125"},
  };
  TXMLNode node;
  for (const auto& c : cases) {
    node.WriteFloat("f", c.value);
    EXPECT_EQ(node.ReadValue("f"), c.text);
  }
  node.WriteVector("v", 0.1f, 0, 0);
  EXPECT_EQ(node.FindChild("v", true)->ReadValue("X"), "0.100000001490116");
}

TEST(XMLNode, EscapeText) {
  struct Case {
    const char* text;
    bool utf8;
    const char* escaped;
  };
  // With utf8 set, a valid sequence becomes one reference to its code point: C3 A9 gives 3 * 64 +
  // 41 = 233. Each byte outside a valid sequence becomes its own 65533, so an encoded surrogate of
  // three bytes gives three. Without utf8 each byte is its own code. Tab and 01 are dropped, while
  // CR and LF are kept as references. The literal is split before c because the hex escape would
  // swallow that letter.
  const Case cases[] = {
      {"x<y & \"z\"", true, "x&lt;y &amp; &quot;z&quot;"},
      {"a>b", true, "a&gt;b"},
      {"it's", true, "it's"},
      {"a\tb\x01" "c", true, "abc"},
      {"line\r\nnext", true, "line&#13;&#10;next"},
      {"\xC3\xA9", true, "&#233;"},
      {"\xE9", false, "&#233;"},
      {"\xE2\x82\xAC", true, "&#8364;"},
      {"\xF0\x9F\x98\x80", true, "&#128512;"},
      {"\xF0\x9F\x98\x80", false, "&#240;&#159;&#152;&#128;"},
      {"bad\xFFutf8", true, "bad&#65533;utf8"},
      {"\xC3", true, "&#65533;"},
      {"\xED\xA0\x80", true, "&#65533;&#65533;&#65533;"},
      {"\xC0\xAF", true, "&#65533;&#65533;"},
      {"", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeXMLText(c.text, c.utf8), c.escaped) << c.text;
}

TEST(XMLNode, WriteXMLLayout) {
  auto withAttributes = [](int count, bool children) {
    auto node = std::make_unique<TXMLNode>();
    node->Name = "e";
    // This value reaches the output only in the case with neither attributes nor children; in the
    // others the writer drops it.
    node->Value = "lost";
    // Set as c, a, B and expected as a, B, c: the map sorts without regard to case, since byte
    // order would put B first.
    const char* names[] = {"c", "a", "B"};
    for (int i = 0; i < count; ++i) node->SetAttribute(names[i], std::to_string(i + 1));
    if (children) node->WriteInteger("k", 7);
    return node;
  };
  struct Case {
    const char* what;
    std::unique_ptr<TXMLNode> node;
    int level;
    bool indent;
    std::vector<std::string> lines;
  };
  // Up to two attributes stay on the line of the start tag; three take a line each, one tab deeper
  // than the element. With indent off the level is ignored, yet the tab before the attributes
  // remains.
  Case cases[] = {
      {"one attribute", withAttributes(1, false), 0, true, {"<e c=\"1\"/>"}},
      {"two attributes in map order", withAttributes(2, false), 0, true, {"<e a=\"2\" c=\"1\"/>"}},
      {"two attributes and a child", withAttributes(2, true), 1, true,
       {"\t<e a=\"2\" c=\"1\">", "\t\t<k>7</k>", "\t</e>"}},
      {"three attributes", withAttributes(3, false), 0, true, {"<e", "\ta=\"2\"", "\tB=\"3\"", "\tc=\"1\"/>"}},
      {"three attributes and a child", withAttributes(3, true), 1, true,
       {"\t<e", "\t\ta=\"2\"", "\t\tB=\"3\"", "\t\tc=\"1\">", "\t\t<k>7</k>", "\t</e>"}},
      {"three attributes unindented", withAttributes(3, true), 2, false,
       {"<e", "\ta=\"2\"", "\tB=\"3\"", "\tc=\"1\">", "<k>7</k>", "</e>"}},
      {"a value and a child", withAttributes(0, true), 0, true, {"<e>", "\t<k>7</k>", "</e>"}},
      {"only a value", withAttributes(0, false), 0, true, {"<e>lost</e>"}},
  };
  for (auto& c : cases) EXPECT_EQ(Lines(*c.node, c.level, true, c.indent), c.lines) << c.what;

  TXMLFile file(true);
  file.Root->WriteInteger("size", 12);
  std::vector<std::string> lines;
  file.WriteToStrings(lines, true);
  EXPECT_EQ(lines, (std::vector<std::string>{"<root>", "\t<size>12</size>", "</root>"}));

  TMemoryStream stream;
  file.SaveToStream(stream, false);
  EXPECT_EQ(stream.ToString(), "<root>\r\n<size>12</size>\r\n</root>\r\n");

  auto attribute = std::make_unique<TXMLNode>();
  attribute->Name = "p";
  attribute->SetAttribute("t", "x<\"y\"\xC3\xA9");
  EXPECT_EQ(Lines(*attribute, 0, true, true), (std::vector<std::string>{"<p t=\"x&lt;&quot;y&quot;&#233;\"/>"}));
}

TEST(XMLNode, CopyAndAssign) {
  TXMLNode source;
  source.Name = "s";
  source.Value = "v";
  source.SetAttribute("a", "1");
  source.AddChild("c")->WriteInteger("d", 4);

  TXMLNode copy(source);
  EXPECT_EQ(Dump(copy), "s[a=1;]{v}(c(d{4},),)");
  source.GetChild(0)->WriteInteger("d", 5);
  source.SetAttribute("a", "2");
  EXPECT_EQ(Dump(copy), "s[a=1;]{v}(c(d{4},),)") << "the copy is deep";

  TXMLNode target;
  target.Name = "t";
  target.SetAttribute("z", "0");
  target.AddChild("own");
  // Assign replaces name and value but merges the rest: z stays beside the copied a, and the
  // source's children go behind the existing own.
  target.Assign(source);
  EXPECT_EQ(Dump(target), "s[a=2;z=0;]{v}(own,c(d{5},),)");

  // Assigning a node to itself turns two children into four, so the copy has to stop at the
  // children present at the start; chasing the growing list would not end.
  target.Assign(target);
  EXPECT_EQ(Dump(target), "s[a=2;z=0;]{v}(own,c(d{5},),own,c(d{5},),)");
}

TEST(XMLFile, Reading) {
  struct Case {
    const char* what;
    // A std::string, because one case holds a zero byte: 8 bytes of one element, the zero and 4
    // bytes of a second element make the explicit length 13.
    std::string text;
    std::string dump;  // or the message
    // A repeated name then overwrites the child: x="1" x="2" leaves one x holding 2.
    bool attributesAsChildren = false;
    // When this is false a reference must fit one byte: 233 becomes E9, while 8364 is too large
    // and becomes BF.
    bool utf8 = true;
  };
  // Raw white space is trimmed and folded to single spaces, but white space given as a reference
  // stays. Two references can form a surrogate pair: 55357 and 56832 give 65536 + 61 * 1024 + 512
  // = 128512. A lone half, 0, and 1114112, which is one past the last code point, each become the
  // replacement character. Unknown entities stay as typed, even one declared in the doctype. Blank
  // or empty input gives an element named root.
  const Case cases[] = {
      {"two b children", "<a><b>1</b><b>2</b></a>", "a(b{1},b{2},)"},
      {"spaced content", "<v>  two   words  </v>", "v{two words}"},
      {"line breaks in content", "<v>\r\n\ttwo\r\n\twords\r\n</v>", "v{two words}"},
      {"empty stream", "", "root"},
      {"only white space", " \r\n\t ", "root"},
      {"attributes", "<p y='2' x=\"1\"/>", "p[x=1;y=2;]"},
      {"attributes as children", "<p x=\"1\" y=\"2\"/>", "p(x{1},y{2},)", true},
      {"a repeated attribute as children", "<p x=\"1\" x=\"2\"/>", "p(x{2},)", true},
      {"digit names", "<6><11>5</11><7/></6>", "6(11{5},7,)"},
      {"end tag with blanks", "<a><b>1</b  ></a\n>", "a(b{1},)"},
      {"entities", "<a>x&lt;y &amp; &quot;z&quot; &apos;&gt;</a>", "a{x<y & \"z\" '>}"},
      {"entities in attributes", "<a t=\"&lt;&#233;&amp;\"/>", "a[t=<\xC3\xA9&;]"},
      {"references", "<a>&#233;&#x20AC;&#128512;&#x1F600;</a>", "a{\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\x98\x80}"},
      {"a surrogate pair of older files", "<a>&#55357;&#56832;</a>", "a{\xF0\x9F\x98\x80}"},
      {"lone surrogates and bad values", "<a>&#55357;x&#56832;&#0;&#1114112;</a>",
       "a{\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD}"},
      {"references as 8-bit text", "<a>&#233;&#8364;&#65;</a>", "a{\xE9\xBF" "A}", false, false},
      {"raw UTF-8", "<a>gr\xC3\xBC\xC3\x9F" "e</a>", "a{gr\xC3\xBC\xC3\x9F" "e}"},
      {"referenced white space stays", "<a>&#32;x&#10;</a>", "a{ x\n}"},
      {"unknown entities stay", "<a>&x; & &#; &#xZ;</a>", "a{&x; & &#; &#xZ;}"},
      {"pieces around markup are joined", "<a>one<!-- c -->two<b/>three</a>", "a{onetwothree}(b,)"},
      {"prolog, comments, doctype, CDATA",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x>\">]>\n<!-- <b/> -->\n<a><![CDATA[<z>]]>v&e;</a>\n<?pi?>",
       "a{v&e;}"},
      {"a value beside children", "<a>v<b/></a>", "a{v}(b,)"},
      {"a zero byte ends the text", std::string("<a>1</a>\0<b/>", 13), "a{1}"},
      {"mismatched end tag", "<a><b></a></b>", "xml parse error"},
      {"end tag first", "</a>", "xml parse error"},
      {"second top-level element", "<a/><b/>", "xml parse error"},
      {"second top-level start tag", "<a></a><b></b>", "xml parse error"},
      {"text before the element", "text<a/>", "xml parse error"},
      {"text after the element", "<a></a>x", "xml parse error"},
      {"unclosed element", "<a><b>1</b>", "xml parse error"},
      {"unterminated tag", "<a", "xml parse error"},
      {"attribute without value", "<a b/>", "xml parse error"},
      {"unquoted attribute", "<a b=1/>", "xml parse error"},
      {"unterminated attribute", "<a b=\"1/>", "xml parse error"},
      {"empty name", "<>x</>", "xml parse error"},
      {"unterminated comment", "<a><!-- x</a>", "xml parse error"},
      {"unterminated declaration", "<!DOCTYPE a [ <a/>", "xml parse error"},
  };
  for (const auto& c : cases) {
    std::string result;
    try {
      result = Dump(*Parse(c.text, c.attributesAsChildren, c.utf8)->Root);
    } catch (const EKorvane& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.dump) << c.what;
  }
  EXPECT_EQ(Parse("<a><b>1</b><b>2</b></a>")->Root->ReadString("b", ""), "2");
}

TEST(XMLFile, ReadsTheGivenByteCountFromThePosition) {
  TMemoryStream stream;
  stream.WriteString("junk<a>1</a><b>2</b>");
  // Skips the 4 bytes of junk; the 8 bytes of the first element then end at 12, where the next
  // read carries on.
  stream.SetPosition(4);
  EXPECT_EQ(Dump(*TXMLFile(stream, 8, false, true).Root), "a{1}");
  EXPECT_EQ(stream.GetPosition(), 12);
  // The count is cut to the 8 bytes left; int64_t is needed because the shift doesn't fit an int.
  EXPECT_EQ(Dump(*TXMLFile(stream, int64_t{1} << 40, false, true).Root), "b{2}") << "a count beyond the data";
  stream.SetPosition(4);
  EXPECT_EQ(RaisedMessage([&] { TXMLFile(stream, 100, false, true); }), "xml parse error");
  stream.SetPosition(0);
  // A negative count reads like an empty stream.
  EXPECT_EQ(Dump(*TXMLFile(stream, -5, false, true).Root), "root");
}

TEST(XMLFile, NestingDepthIsCapped) {
  // The text is well formed at each depth, so only the cap decides between an empty message,
  // meaning nothing was raised, and the parse error.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<n>";
    for (int i = 0; i < depth; ++i) text += "</n>";
    return text;
  };
  // 512 open elements at the most, the root among them.
  EXPECT_EQ(RaisedMessage([&] { Parse(nested(512)); }), "");
  EXPECT_EQ(RaisedMessage([&] { Parse(nested(513)); }), "xml parse error");
  EXPECT_EQ(RaisedMessage([&] { Parse(nested(100000)); }), "xml parse error");
}

TEST(XMLFile, EightBitTextRoundTrip) {
  TXMLFile file(false);
  file.Root->WriteText("name", "caf\xE9 \x80");
  TMemoryStream stream;
  file.SaveToStream(stream, true);
  EXPECT_EQ(stream.ToString(), "<root>\r\n\t<name>caf&#233; &#128;</name>\r\n</root>\r\n");
  stream.SetPosition(0);
  // The reader needs the same false as the writer: with utf8 on, 233 would come back as the two
  // bytes C3 A9.
  TXMLFile back(stream, stream.GetSize(), false, false);
  EXPECT_EQ(back.Root->ReadValue("name"), "caf\xE9 \x80");
}

// A text of several lines keeps them through a file: the reader folds the white space of element
// text, so the writer gives line ends as references.
TEST(XMLFile, LinesOfATextSurviveAFile) {
  const std::string lines = "first line\r\n\r\nthird & <last>\r\n";
  TXMLFile file(true);
  file.Root->WriteText("annotations", lines);
  TMemoryStream stream;
  file.SaveToStream(stream, true);
  stream.SetPosition(0);
  TXMLFile back(stream, stream.GetSize(), false, true);
  EXPECT_EQ(back.Root->ReadValue("annotations"), lines) << stream.ToString();
  // Files written before keep their folded reading.
  TMemoryStream old;
  old.WriteString("<root><annotations>first line\r\n\r\nnext</annotations></root>");
  old.SetPosition(0);
  TXMLFile oldBack(old, old.GetSize(), false, true);
  EXPECT_EQ(oldBack.Root->ReadValue("annotations"), "first line next");
}

TEST(XMLFile, SaveToFileReplacesOnlyWhenComplete) {
  const std::string name = GetTempFileNameWithExtension(".xml");
  TXMLFile file(true);
  file.Root->WriteText("text", "\xF0\x9F\x98\x80 \xC3\xA9");
  file.SaveToFile(name, true);
  {
    TUniCodeFileStream stream(name, fmOpenRead);
    TXMLFile back(stream, stream.GetSize(), false, true);
    EXPECT_EQ(back.Root->ReadValue("text"), "\xF0\x9F\x98\x80 \xC3\xA9");
  }
  EXPECT_TRUE(UniCodeDeleteFile(name));

  // On Linux this device opens normally and refuses each write as if the disk were full.
  TUniCodeFileStream full("/dev/full", fmOpenWrite);
  EXPECT_EQ(RaisedMessage([&] { file.SaveToStream(full, true); }), "Stream write error");
}

// A random tree whose text survives writing: values without leading, trailing or repeated
// white space and no tabs, none on elements that have children or attributes.
std::unique_ptr<TXMLNode> RandomTree(std::mt19937& random, int depth) {
  static const std::vector<std::string> names = {"a", "B", "node", "6", "11", "x-y", "p.q", "_u", "\xC3\xA9t\xC3\xA9"};
  static const std::vector<std::string> words = {"1", "-2.5", "x<y", "&amp;", "\"q\"", "it's", "\xC3\xA9",
                                                 "\xF0\x9F\x98\x80", "a>b", "\xE2\x82\xAC", "&#233;", "]]>"};
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  auto text = [&] {
    std::string value;
    const int count = std::uniform_int_distribution<int>(0, 3)(random);
    // Single spaces between words and none at the ends, since the reader folds raw blanks. The
    // word &amp; is literal text here, so its ampersand must be escaped again.
    for (int i = 0; i < count; ++i) value += (i > 0 ? " " : "") + pick(words);
    return value;
  };
  auto node = std::make_unique<TXMLNode>();
  node->Name = pick(names);
  // Gives -1 to 3, where -1 and 0 both mean none; 3 reaches the layout with one attribute per
  // line. A name picked twice overwrites, so fewer may remain.
  const int attributes = std::uniform_int_distribution<int>(0, 4)(random) - 1;
  // Each second attribute ends in blanks and a line end, because attribute values, unlike element
  // text, must come back unfolded.
  for (int i = 0; i < attributes; ++i) node->SetAttribute(pick(names), text() + (i % 2 ? "  \r\n" : ""));
  const int children = depth > 0 ? std::uniform_int_distribution<int>(0, 4)(random) - 1 : 0;
  for (int i = 0; i < children; ++i) {
    auto child = RandomTree(random, depth - 1);
    node->AddChild(child->Name)->Assign(*child);
  }
  if (children <= 0 && attributes <= 0) node->Value = text();
  return node;
}

TEST(XMLFile, RandomTreesRoundTrip) {
  std::mt19937 random(2024);
  for (int i = 0; i < 200; ++i) {
    TXMLFile file(true);
    file.Root = RandomTree(random, 4);
    const bool indent = i % 2 == 0;
    TMemoryStream stream;
    file.SaveToStream(stream, indent);
    const std::string text = stream.ToString();
    stream.SetPosition(0);
    TXMLFile back(stream, stream.GetSize(), false, true);
    ASSERT_EQ(Dump(*back.Root), Dump(*file.Root)) << text;
  }
}

TEST(XMLFile, MalformedInputParsesOrRaisesTheParseError) {
  const std::string seed =
      "<?xml version=\"1.0\"?>\r\n<root>\r\n\t<6 a=\"1\" b='&lt;'/>\r\n\t<v>two &amp; &#233; &#x1F600;</v>\r\n"
      "\t<!-- note -->\r\n\t<g>\r\n\t\t<X>0.5</X>\r\n\t</g>\r\n</root>\r\n";
  const std::string alphabet = "<>/=\"'&;#!?-[]x \r\n\t\xC3\xA9\x80";
  std::mt19937 random(99);
  // Gives 0 to n - 1 and needs n of at least 1, as 0 would wrap around. The empty check in the
  // loop below keeps to that.
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = seed;
    const int mutations = 1 + static_cast<int>(below(4));
    for (int m = 0; m < mutations && !text.empty(); ++m) {
      const size_t at = below(text.size());
      // Replace, insert, delete up to 8 bytes, repeat a piece of up to 16 bytes, or cut the text
      // off; a cut at 0 leaves nothing and ends the loop.
      switch (below(5)) {
        case 0: text[at] = alphabet[below(alphabet.size())]; break;
        case 1: text.insert(at, 1, alphabet[below(alphabet.size())]); break;
        case 2: text.erase(at, 1 + below(8)); break;
        case 3: text.insert(at, text.substr(below(text.size()), 1 + below(16))); break;
        case 4: text.resize(at); break;
      }
    }
    try {
      // The two remainders run through all four settings of the flags every six rounds.
      Parse(text, i % 3 == 0, i % 2 == 0);
      ++parsed;
    } catch (const EKorvane& e) {
      ASSERT_STREQ(e.what(), "xml parse error") << text;
    }
  }
  // A reader that refused everything would pass the loop, so at least one text has to parse.
  EXPECT_GT(parsed, 0);
}

}  // namespace
