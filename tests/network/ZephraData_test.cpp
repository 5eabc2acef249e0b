/*
 * Checks how reply text becomes records and how records survive the cache file. JSON text goes
 * through TZephraData::Parse into ordered name and text values plus named children; CreateFromData
 * turns such a tree into an asset record that holds its source records. The cache tests write
 * records to XML, read the text back and compare what returns. The tests share no state: the two
 * helpers build the XML document and the JSON reply afresh for each call.
 */
#include "network/ZephraData.h"

#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

namespace {

// Parses the text as an XML document by way of a memory stream. The position goes back to 0 after
// the write, so that parsing starts at the first byte of the text.
std::unique_ptr<TXMLFile> ReadXML(const std::string& text) {
  TMemoryStream stream;
  stream.WriteString(text);
  stream.SetPosition(0);
  return std::make_unique<TXMLFile>(stream, stream.GetSize(), false, true);
}

// The formats go unchanged between the brackets of "file_formats", so the caller passes whole JSON
// objects separated by commas. The id is a number and the description holds a plus sign, which is
// why the tests expect the text "7" and "two teeth".
std::string AssetReply(const std::string& formats) {
  return R"({"asset_id": 7, "asset_name": "Gear", "description": "two+teeth",
             "artist_name": "Ann", "date_modified": "May 02, 2024", "date_submitted": "May 01",
             "file_formats": [)" +
         formats + "]}";
}

}  // namespace

TEST(ZephraData, ValuesChildrenAndDroppedMembers) {
  const auto data = TZephraData::Parse(
      R"({"a": 12, "b": "x%20y+z", "c": true, "n": null, "d": [{"e": 1}, {"e": 2}]})");
  // Two of the five members count as values: the boolean and the null are dropped, and the array
  // "d" turns into children.
  ASSERT_EQ(data->GetValues().size(), 2u);
  EXPECT_EQ(data->GetValues()[0], (std::pair<std::string, std::string>("a", "12")));
  EXPECT_EQ(data->GetValues()[1], (std::pair<std::string, std::string>("b", "x y z")));
  EXPECT_EQ(data->GetValue("c"), "");
  // Names are case-sensitive. A missing name reads as empty text, just like the dropped "c", so a
  // caller can't tell the two apart.
  EXPECT_EQ(data->GetValue("A"), "");
  EXPECT_EQ(data->GetChildCount("d"), 2);
  // The empty name counts the children of every name; "e" below gives 0 because it sits one level
  // deeper, inside the children.
  EXPECT_EQ(data->GetChildCount(""), 2);
  EXPECT_EQ(data->GetChildCount("e"), 0);
  ASSERT_NE(data->GetChild("d", 1), nullptr);
  EXPECT_EQ(data->GetChild("d", 0)->GetValue("e"), "1");
  EXPECT_EQ(data->GetChild("d", 1)->GetValue("e"), "2");
  EXPECT_EQ(data->GetChild("d", 1)->GetName(), "d");
  EXPECT_EQ(data->GetChild("d", 2), nullptr);
}

TEST(ZephraData, MembersKeepTheirOrderAndNestedObjectsBecomeChildren) {
  const auto data =
      TZephraData::Parse(R"({"z": "1", "a": "2", "member": {"id": 42}, "l": [3, "x"]})");
  ASSERT_EQ(data->GetValues().size(), 2u);
  // "z" stays ahead of "a": values keep the order of the text, so a sorted container would fail
  // here.
  EXPECT_EQ(data->GetValues()[0].first, "z");
  EXPECT_EQ(data->GetValues()[1].first, "a");
  ASSERT_NE(data->GetChild("member", 0), nullptr);
  EXPECT_EQ(data->GetChild("member", 0)->GetValue("id"), "42");
  // Elements that are no objects give empty children.
  ASSERT_EQ(data->GetChildCount("l"), 2);
  EXPECT_TRUE(data->GetChild("l", 0)->GetValues().empty());
  // One child from "member" and two from the array "l".
  EXPECT_EQ(data->GetChildCount(""), 3);
}

TEST(ZephraData, NumbersBecomeIntegers) {
  const auto data = TZephraData::Parse(
      R"({"half": 2.5, "odd": 3.5, "neg": -1.5, "big": 18446744073709551615, "huge": 1e300})");
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. Cutting off
  // the fraction would give 3 for 3.5, and rounding halves away from zero would give 3 for 2.5.
  EXPECT_EQ(data->GetValue("half"), "2");
  EXPECT_EQ(data->GetValue("odd"), "4");
  EXPECT_EQ(data->GetValue("neg"), "-2");
  // The largest unsigned 64-bit value must come through digit for digit; a detour through a double
  // would round it up to 18446744073709551616. The next number, 1e300, fits no 64-bit integer and
  // reads as empty.
  EXPECT_EQ(data->GetValue("big"), "18446744073709551615");
  EXPECT_EQ(data->GetValue("huge"), "");
}

TEST(ZephraData, URLDecoding) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // An escape that is cut short or has no hex digits stays as written. A doubled percent sign
  // gives a single one and uses up both, so "%%41" ends as "%41" and not as "%A". In "a+%2B" the
  // bare plus becomes a space while the escaped one stays a plus, so decoded characters are not
  // decoded again.
  const Case cases[] = {
      {"x%20y+z", "x y z"}, {"100%", "100%"},   {"%4", "%4"},     {"%%41", "%41"},
      {"%zz", "%zz"},       {"%4a%4A", "JJ"},   {"a+%2B", "a +"}, {"%e2%82%ac", "\xe2\x82\xac"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ZephraURLDecode(c.text), c.decoded) << c.text;
}

TEST(ZephraData, NonObjectsGiveEmptyRecordsAndBadTextRaises) {
  // Valid JSON whose top level is no object still gives a record, with neither values nor
  // children; an error is raised for text that can't be parsed.
  EXPECT_EQ(TZephraData::Parse("[1, 2]")->GetChildCount(""), 0);
  EXPECT_TRUE(TZephraData::Parse("\"text\"")->GetValues().empty());
  EXPECT_NE(RaisedMessageOf<EZephraJSONError>([] { TZephraData::Parse("{\"a\": "); }), "");
  EXPECT_NE(RaisedMessageOf<EZephraJSONError>([] { TZephraData::Parse(""); }), "");
  std::string deep;
  // One hundred nested objects must exceed the limit, so this case holds only while
  // ZephraMaxJSONDepth is at most 100.
  for (int i = 0; i < 100; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 100; ++i) deep += "}";
  EXPECT_EQ(RaisedMessageOf<EZephraJSONError>([&] { TZephraData::Parse(deep); }),
            "The reply nests too deeply");
  std::string allowed;
  // One object fewer than the limit, with a number inside the innermost, must still parse.
  for (int i = 0; i < ZephraMaxJSONDepth - 1; ++i) allowed += "{\"a\":";
  allowed += "1";
  for (int i = 0; i < ZephraMaxJSONDepth - 1; ++i) allowed += "}";
  EXPECT_NO_THROW(TZephraData::Parse(allowed));
}

TEST(ZephraNodeData, AssetFromReplySkipsFormat999) {
  const auto data = TZephraData::Parse(AssetReply(
      R"({"id": 1, "file_id": 10, "file_name": "a.stl", "size": 500, "file_type": "stl"},
         {"id": 999, "file_id": 11, "file_name": "preview.png"},
         {"id": 3, "file_id": 12, "file_name": "b.obj", "size": "5000"})"));
  // A source's ID comes from "file_id", not from "id", which names the format. The entry with
  // format 999 is left out without a gap, so file 12 moves up to index 1.
  const auto asset = TZephraNodeData::CreateFromData(data.get(), TZephraNodeKind::Asset);
  EXPECT_EQ(asset->Kind, TZephraNodeKind::Asset);
  EXPECT_EQ(asset->ID, "7");
  EXPECT_EQ(asset->Name, "Gear");
  EXPECT_EQ(asset->Description, "two teeth");
  EXPECT_EQ(asset->Artist, "Ann");
  EXPECT_EQ(asset->DateModify, "May 02, 2024");
  EXPECT_EQ(asset->DateCreate, "May 01");
  ASSERT_EQ(asset->Sources.size(), 2u);
  EXPECT_EQ(asset->Sources[0]->ID, "10");
  EXPECT_EQ(asset->Sources[0]->Name, "a.stl");
  EXPECT_EQ(asset->Sources[0]->FileSize, "500");
  EXPECT_EQ(asset->Sources[0]->FileType, "stl");
  // The reply's file entries carry no asset id; the source gets it from the asset around it.
  EXPECT_EQ(asset->Sources[0]->AssetID, "7");
  EXPECT_EQ(asset->Sources[0]->Kind, TZephraNodeKind::Source);
  EXPECT_EQ(asset->Sources[1]->ID, "12");
  EXPECT_FALSE(asset->NotSeen || asset->IsNew);

  // Null data gives an empty record of the requested kind rather than a null pointer.
  const auto empty = TZephraNodeData::CreateFromData(nullptr, TZephraNodeKind::Asset);
  EXPECT_EQ(empty->Kind, TZephraNodeKind::Asset);
  EXPECT_TRUE(empty->ID.empty() && empty->Sources.empty());
}

TEST(ZephraNodeData, CloneCopiesDeeplyWithoutRowOrFlags) {
  const auto data = TZephraData::Parse(AssetReply(R"({"id": 1, "file_id": 10})"));
  auto asset = TZephraNodeData::CreateFromData(data.get(), TZephraNodeKind::Asset);
  int row = 0;
  // The address of a local serves as the row, since the test only checks that the copy doesn't
  // take it over.
  asset->TreeNode = &row;
  asset->NotSeen = asset->IsNew = true;
  asset->FileType = "t";
  asset->FileSize = "9";
  const auto copy = asset->Clone();
  EXPECT_EQ(copy->ID, "7");
  EXPECT_EQ(copy->Description, "two teeth");
  EXPECT_EQ(copy->FileType, "t");
  EXPECT_EQ(copy->FileSize, "9");
  EXPECT_EQ(copy->Kind, TZephraNodeKind::Asset);
  EXPECT_EQ(copy->TreeNode, nullptr);
  EXPECT_FALSE(copy->NotSeen || copy->IsNew);
  ASSERT_EQ(copy->Sources.size(), 1u);
  // Different addresses show that the source itself was cloned, so changing or freeing one asset
  // leaves the other's sources alone.
  EXPECT_NE(copy->Sources[0].get(), asset->Sources[0].get());
  EXPECT_EQ(copy->Sources[0]->AssetID, "7");
}

TEST(ZephraCache, RoundTripKeepsWhatTheCacheHolds) {
  const auto data = TZephraData::Parse(AssetReply(
      R"({"id": 1, "file_id": 10, "file_name": "W\u00fcrfel <1>.stl", "size": 500, "file_type": "stl"})"));
  TZephraNodeList assets;
  assets.push_back(TZephraNodeData::CreateFromData(data.get(), TZephraNodeKind::Asset));
  assets.push_back(TZephraNodeData::CreateFromData(nullptr, TZephraNodeKind::Asset));
  // The second asset starts from null data and has no sources; its ampersand, like the angle
  // brackets in the file name above, must be escaped in the XML and come back unchanged.
  assets[1]->ID = "8";
  assets[1]->Name = "Zahnrad & Co";

  TXMLFile document(true);
  for (const auto& asset : assets) SaveZephraNodeToXML(*asset, *document.Root);
  // A record of another kind writes nothing.
  TZephraNodeData odd;
  // The value 5 is neither Asset nor Source. If it wrote an element, the load below would find
  // more than two records.
  odd.Kind = static_cast<TZephraNodeKind>(5);
  SaveZephraNodeToXML(odd, *document.Root);
  TMemoryStream stream;
  document.SaveToStream(stream, true);

  TZephraNodeList loaded;
  // The parsed document is a temporary that is gone after this statement, so the loaded records
  // must not point into it.
  LoadZephraCache(*ReadXML(stream.ToString())->Root, loaded);
  ASSERT_EQ(loaded.size(), 2u);
  const TZephraNodeData& first = *loaded[0];
  EXPECT_EQ(first.Kind, TZephraNodeKind::Asset);
  EXPECT_EQ(first.ID, "7");
  EXPECT_EQ(first.Name, "Gear");
  EXPECT_EQ(first.Artist, "Ann");
  EXPECT_EQ(first.DateCreate, "May 01");
  EXPECT_EQ(first.DateModify, "May 02, 2024");
  // The description was "two teeth" before saving, and the source's file type "stl". The cache
  // keeps neither, so both come back empty.
  EXPECT_EQ(first.Description, "");
  ASSERT_EQ(first.Sources.size(), 1u);
  EXPECT_EQ(first.Sources[0]->ID, "10");
  EXPECT_EQ(first.Sources[0]->Name, "W\xc3\xbc" "rfel <1>.stl");
  EXPECT_EQ(first.Sources[0]->FileSize, "500");
  EXPECT_EQ(first.Sources[0]->FileType, "");
  EXPECT_EQ(first.Sources[0]->AssetID, "7");
  EXPECT_EQ(loaded[1]->Name, "Zahnrad & Co");
  EXPECT_TRUE(loaded[1]->Sources.empty());
}

TEST(ZephraCache, RootNameElementNamesAndMissingSources) {
  TZephraNodeList loaded;
  // A document whose root has another name than "root" loads nothing, even with a well-formed
  // asset inside.
  LoadZephraCache(*ReadXML("<cache><asset><id>1</id></asset></cache>")->Root, loaded);
  EXPECT_TRUE(loaded.empty());

  LoadZephraCache(*ReadXML("<root><asset><name>A</name><id>1</id><extra>x</extra></asset>"
                           "<Asset><id>2</id></Asset></root>")
                       ->Root,
                  loaded);
  ASSERT_EQ(loaded.size(), 2u);
  // The id is found although the name comes first, and the unknown element "extra" is skipped.
  EXPECT_EQ(loaded[0]->ID, "1");
  EXPECT_EQ(loaded[0]->Name, "A");
  EXPECT_TRUE(loaded[0]->Sources.empty());
  // Names compare exactly: "Asset" is an empty source.
  EXPECT_EQ(loaded[1]->Kind, TZephraNodeKind::Source);
  EXPECT_EQ(loaded[1]->ID, "");

  // A source's asset id is the id read before its "sources".
  loaded.clear();
  LoadZephraCache(*ReadXML("<root><asset><id>5</id><sources><source><id>9</id>"
                           "<filesize>12</filesize></source></sources><id>6</id></asset></root>")
                       ->Root,
                  loaded);
  ASSERT_EQ(loaded.size(), 1u);
  // The later id replaces the first in the asset, but its source had already taken 5.
  EXPECT_EQ(loaded[0]->ID, "6");
  ASSERT_EQ(loaded[0]->Sources.size(), 1u);
  EXPECT_EQ(loaded[0]->Sources[0]->AssetID, "5");
  EXPECT_EQ(loaded[0]->Sources[0]->FileSize, "12");
}
