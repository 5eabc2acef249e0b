// Arbitrary bytes through the Fast Infoset decoder: every event is read, or its own error raised.
#include "foundation/KorvaneException.h"
#include "meshformats/FastInfoset.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TFastInfosetReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
    while (reader.Next() != TFastInfosetReader::TEvent::End) {
      for (const auto& attribute : reader.GetAttributes()) attribute.second.ToText();
    }
  } catch (const EKorvane&) {
  }
  return 0;
}
