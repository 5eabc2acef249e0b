// Feeds arbitrary bytes to the packet reader of the log-collector protocol. Every input must
// either read into a packet or raise the protocol's or the stream's errors; a packet that reads
// must write back to the bytes it was read from, and every shorter prefix of those bytes must
// raise.
#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "network/QGN_Packet.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Every getter of every field, as a receiver might call them.
void Visit(TQGN_PacketField& field, int depth) {
  try { field.GetInteger(); } catch (const EKorvane&) {}
  try { field.GetString(); } catch (const EKorvane&) {}
  try { field.GetFloat(); } catch (const EKorvane&) {}
  try {
    TStream* stream = field.GetStream();
    char buffer[64];
    stream->SetPosition(0);
    while (stream->Read(buffer, sizeof buffer) > 0) {
    }
  } catch (const EKorvane&) {
  }
  if (auto* list = dynamic_cast<TQGN_PacketFieldList*>(&field)) {
    for (int32_t i = 0; i < list->Count(); ++i) Visit(*list->GetField(i), depth + 1);
  } else if (auto* map = dynamic_cast<TQGN_PacketFieldMap*>(&field)) {
    for (int32_t i = 0; i < map->Count(); ++i) Visit(*map->GetField(i), depth + 1);
  }
  if (depth > QGN_MAX_NESTING) std::abort();
}

bool Reads(const uint8_t* data, size_t size) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  stream->SetPosition(0);
  try {
    TQGN_Packet::CreateFromStream(stream.release(), true);
  } catch (const EKorvane&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream* input = new TMemoryStream();
  input->WriteBuffer(data, static_cast<int64_t>(size));
  input->SetPosition(0);
  std::unique_ptr<TQGN_Packet> packet;
  try {
    packet = TQGN_Packet::CreateFromStream(input, true);
  } catch (const EKorvane&) {
    return 0;
  }
  const int64_t used = input->GetPosition();
  Visit(packet->GetRoot(), 1);

  TMemoryStream written;
  packet->WriteToStream(written);
  const std::string bytes = written.ToString();
  // The header's length is the writer's own; the rest must be the bytes that were read.
  if (static_cast<int64_t>(bytes.size()) != used ||
      bytes.compare(8, std::string::npos, reinterpret_cast<const char*>(data) + 8,
                    static_cast<size_t>(used) - 8) != 0)
    std::abort();
  if (used <= 4096) {
    for (int64_t cut = 0; cut < used; ++cut)
      if (Reads(data, static_cast<size_t>(cut))) std::abort();
  }
  return 0;
}
