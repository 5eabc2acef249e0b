// The cloud platform's replies as records, and the records in the cache file.
#include "network/ZephraData.h"

#include "foundation/NumberText.h"
#include "foundation/XmlNode.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

// Turns the cloud platform's JSON replies into trees of text values, and those trees into asset
// and source records that can be stored as XML and read back. Parse bounds the nesting and builds
// the tree through the recursive TZephraData constructor, which turns numbers into integer text
// and URL-decodes strings. CreateFromData then picks fields out of that tree by name.
// SaveZephraNodeToXML and CreateFromXML form a pair: the element names one writes are those the
// other looks for, so both must change together.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number as the decimal text of an integer; fractions round half to even. A number beyond
// the 64-bit range has no integer and gives no value.
bool NumberText(const nlohmann::ordered_json& value, std::string& text) {
  // Integers skip the double below, which holds them exactly only up to 2^53. Testing for unsigned
  // keeps values above the signed 64-bit maximum from turning negative.
  if (value.is_number_integer()) {
    text = value.is_number_unsigned() ? std::to_string(value.get<uint64_t>())
                                      : std::to_string(value.get<int64_t>());
    return true;
  }
  const double number = value.get<double>();
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(number);
  // The bounds lie just inside the int64_t range of about 9.22e18, so the cast below is always
  // defined.
  if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) return false;
  text = IntToStr(static_cast<int64_t>(rounded));
  return true;
}

}  // namespace

// Works in one pass and never rescans its output: "%2541" gives "%41", not "A".
std::string ZephraURLDecode(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      result += ' ';
    } else if (c != '%') {
      result += c;
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      // This pair is tested before the hexadecimal form, so "%%41" gives "%41".
      result += '%';
      ++i;
    } else if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // For "%41" this is 4 * 16 + 1 = 65, the letter A. A character of several UTF-8 bytes comes
      // together from consecutive escapes.
      result += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      // Only the percent sign is copied here; what follows goes through the loop as usual, so a
      // cut-off "%4" at the end stays "%4".
      result += '%';
    }
  }
  return result;
}

TZephraData::TZephraData(std::string name, const nlohmann::ordered_json& value) : Name(std::move(name)) {
  if (!value.is_object()) return;
  for (const auto& [member, item] : value.items()) {
    if (item.is_number()) {
      std::string text;
      // A number without integer text is left out, so GetValue later gives an empty string for it.
      if (NumberText(item, text)) Values.emplace_back(member, std::move(text));
    } else if (item.is_string()) {
      Values.emplace_back(member, ZephraURLDecode(item.get<std::string>()));
    } else if (item.is_array()) {
      // Each element becomes a child under the list's own name, which is how GetChild(name, i)
      // walks a list. Elements that are no objects still count but hold nothing: [1, 2] gives two
      // empty children.
      for (const nlohmann::ordered_json& element : item)
        Children.push_back(std::make_unique<TZephraData>(member, element));
    } else if (item.is_object()) {
      Children.push_back(std::make_unique<TZephraData>(member, item));
    }
  }
}

std::unique_ptr<TZephraData> TZephraData::Parse(const std::string& body) {
  // Members keep their order in the reply.
  nlohmann::ordered_json value;
  try {
    // The depth check runs during parsing, so it also bounds the recursion of the TZephraData
    // constructor. Its exception is not one of the JSON library's and passes the handler below
    // unchanged.
    value = nlohmann::ordered_json::parse(
        body, [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
          if (depth > ZephraMaxJSONDepth) throw EZephraJSONError("The reply nests too deeply");
          return true;
        });
  } catch (const nlohmann::json::exception& error) {
    throw EZephraJSONError(std::string("The reply is no JSON: ") + error.what());
  }
  return std::make_unique<TZephraData>("", value);
}

std::string TZephraData::GetValue(const std::string& name) const {
  // The first match wins. A caller cannot tell a missing value from an empty one.
  for (const auto& [key, value] : Values)
    if (key == name) return value;
  return "";
}

const TZephraData* TZephraData::GetChild(const std::string& name, int32_t index) const {
  // The index counts down only on children whose name matches, because && stops at the first false
  // operand. A negative index never meets 0 and gives nullptr.
  for (const auto& child : Children)
    if (child->Name == name && index-- == 0) return child.get();
  return nullptr;
}

int32_t TZephraData::GetChildCount(const std::string& name) const {
  // Only the count treats an empty name as a wildcard; GetChild compares it literally.
  if (name.empty()) return static_cast<int32_t>(Children.size());
  int32_t count = 0;
  for (const auto& child : Children)
    if (child->Name == name) ++count;
  return count;
}

// Fields are copied one by one, so a new field must be added here to survive cloning.
std::unique_ptr<TZephraNodeData> TZephraNodeData::Clone() const {
  auto copy = std::make_unique<TZephraNodeData>();
  copy->Kind = Kind;
  copy->ID = ID;
  copy->Name = Name;
  copy->Description = Description;
  copy->Artist = Artist;
  copy->DateCreate = DateCreate;
  copy->DateModify = DateModify;
  copy->FileSize = FileSize;
  copy->FileType = FileType;
  copy->AssetID = AssetID;
  for (const auto& source : Sources) copy->Sources.push_back(source->Clone());
  return copy;
}

std::unique_ptr<TZephraNodeData> TZephraNodeData::CreateFromData(const TZephraData* data,
                                                                 TZephraNodeKind kind) {
  auto record = std::make_unique<TZephraNodeData>();
  record->Kind = kind;
  if (data == nullptr) return record;
  if (kind == TZephraNodeKind::Asset) {
    record->ID = data->GetValue("asset_id");
    record->Name = data->GetValue("asset_name");
    record->Description = data->GetValue("description");
    record->Artist = data->GetValue("artist_name");
    record->DateModify = data->GetValue("date_modified");
    record->DateCreate = data->GetValue("date_submitted");
    // The loop ends at the first index without a child. Skipped formats still advance i, so the
    // entries after them are reached.
    for (int32_t i = 0; const TZephraData* format = data->GetChild("file_formats", i); ++i) {
      // 999 marks a format that is no source file of the asset.
      if (format->GetValue("id") == "999") continue;
      auto source = CreateFromData(format, TZephraNodeKind::Source);
      // The format's own data is not asked for the asset, so the link comes from the parent, whose
      // ID must be set before this loop.
      source->AssetID = record->ID;
      record->Sources.push_back(std::move(source));
    }
  } else {
    record->ID = data->GetValue("file_id");
    record->Name = data->GetValue("file_name");
    record->FileSize = data->GetValue("size");
    record->FileType = data->GetValue("file_type");
  }
  return record;
}

std::unique_ptr<TZephraNodeData> TZephraNodeData::CreateFromXML(const TXMLNode& element) {
  auto record = std::make_unique<TZephraNodeData>();
  if (element.Name == "asset") {
    record->Kind = TZephraNodeKind::Asset;
    for (int i = 0; i < element.GetChildCount(); ++i) {
      const TXMLNode& child = *element.GetChild(i);
      if (child.Name == "id") {
        record->ID = child.Value;
      } else if (child.Name == "name") {
        record->Name = child.Value;
      } else if (child.Name == "artist") {
        record->Artist = child.Value;
      } else if (child.Name == "datecreate") {
        record->DateCreate = child.Value;
      } else if (child.Name == "datemodify") {
        record->DateModify = child.Value;
      } else if (child.Name == "sources") {
        for (int k = 0; k < child.GetChildCount(); ++k) {
          auto source = CreateFromXML(*child.GetChild(k));
          // Relies on "id" standing before "sources" in the element, the order SaveZephraNodeToXML
          // writes.
          source->AssetID = record->ID;
          record->Sources.push_back(std::move(source));
        }
      }
    }
  } else if (element.Name == "source") {
    for (int i = 0; i < element.GetChildCount(); ++i) {
      const TXMLNode& child = *element.GetChild(i);
      if (child.Name == "id") {
        record->ID = child.Value;
      } else if (child.Name == "name") {
        record->Name = child.Value;
      } else if (child.Name == "filesize") {
        record->FileSize = child.Value;
      }
    }
  }
  return record;
}

void SaveZephraNodeToXML(const TZephraNodeData& record, TXMLNode& parent) {
  if (record.Kind == TZephraNodeKind::Asset) {
    TXMLNode* asset = parent.AddChild("asset");
    asset->WriteString("id", record.ID, false);
    asset->WriteString("name", record.Name, false);
    asset->WriteString("artist", record.Artist, false);
    asset->WriteString("datecreate", record.DateCreate, false);
    asset->WriteString("datemodify", record.DateModify, false);
    TXMLNode* sources = asset->AddChild("sources");
    // Each source writes itself through the other branch, into the "sources" element instead of
    // the caller's parent.
    for (const auto& source : record.Sources) SaveZephraNodeToXML(*source, *sources);
  } else if (record.Kind == TZephraNodeKind::Source) {
    // AssetID is not written: the nesting carries it, and CreateFromXML restores it from the
    // enclosing asset.
    TXMLNode* source = parent.AddChild("source");
    source->WriteString("id", record.ID, false);
    source->WriteString("name", record.Name, false);
    source->WriteString("filesize", record.FileSize, false);
  }
}

void LoadZephraCache(const TXMLNode& root, TZephraNodeList& assets) {
  // Under another root name the list stays as it was; otherwise records are added behind those
  // already in it.
  if (root.Name != "root") return;
  for (int i = 0; i < root.GetChildCount(); ++i)
    assets.push_back(TZephraNodeData::CreateFromXML(*root.GetChild(i)));
}
