// Arbitrary bytes as a cloud platform reply and as the cloud cache file: the records are built
// without crashing, whatever the bytes; bad text raises the reader's own error.
#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "network/ZephraData.h"

#include <cstdint>
#include <string>

namespace {

void Walk(const TZephraData& data, int depth) {
  (void)data.GetValue("asset_id");
  for (int32_t i = 0; i < data.GetChildCount(""); ++i) {
    (void)TZephraNodeData::CreateFromData(&data, TZephraNodeKind::Asset);
    if (depth < 4)
      for (const char* name : {"assets", "sources", "files", "member"})
        if (const TZephraData* child = data.GetChild(name, i)) Walk(*child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto reply = TZephraData::Parse(text);
    Walk(*reply, 0);
    for (int32_t i = 0; const TZephraData* asset = reply->GetChild("assets", i); ++i)
      (void)TZephraNodeData::CreateFromData(asset, TZephraNodeKind::Asset)->Clone();
  } catch (const EZephraJSONError&) {
  }
  try {
    TMemoryStream stream;
    stream.WriteString(text);
    stream.SetPosition(0);
    const TXMLFile document(stream, stream.GetSize(), false, true);
    TZephraNodeList assets;
    LoadZephraCache(*document.Root, assets);
    TXMLFile copy(true);
    for (const auto& asset : assets) SaveZephraNodeToXML(*asset, *copy.Root);
  } catch (const EKorvane&) {
  }
  return 0;
}
