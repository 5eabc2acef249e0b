// The log-data message and its registration.
#include "network/QGN_Message_SendLogData.h"

#include "foundation/Stream.h"
#include "network/QGN_Packet.h"

namespace {

// Carries a block of log bytes as a message: sending copies them into a stream field of the
// packet, and receiving copies them back out through the creator function registered at start-up.
std::unique_ptr<TQGN_Message> CreateSendLogData(TQGN_Packet* packet, bool ownsPacket) {
  return std::make_unique<TQGN_Message_SendLogData>(packet, ownsPacket);
}

// Must stand before Registered, whose initialiser passes it to the registry.
const TQGN_MessageClass SENDLOGDATA_CLASS{QGN_MESSAGE_SENDLOGDATA, &CreateSendLogData};

// The only message class of the program, registered at start-up.
const bool Registered = (QGNMessageClassRegistrator().Register(SENDLOGDATA_CLASS), true);

}  // namespace

TQGN_Message_SendLogData::TQGN_Message_SendLogData(const void* bytes, int64_t count) {
  if (count > 0) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    Data.assign(first, first + count);
  }
}

TQGN_Message_SendLogData::TQGN_Message_SendLogData(TQGN_Packet* packet, bool ownsPacket)
    : TQGN_Message_Request(packet, ownsPacket) {
  // If this raises, the base is already constructed, and its destructor frees a packet the message
  // owns.
  TStream* stream = packet->GetStream(QGN_FIELD_LOGDATA);
  const int64_t size = stream->GetSize();
  if (size > 0) {
    Data.resize(static_cast<size_t>(size));
    stream->SetPosition(0);
    stream->ReadBuffer(Data.data(), size);
  }
}

const TQGN_MessageClass& TQGN_Message_SendLogData::Class() {
  static_cast<void>(Registered);
  return SENDLOGDATA_CLASS;
}

void TQGN_Message_SendLogData::WriteToPacket(TQGN_Packet& packet) {
  TQGN_Message_Request::WriteToPacket(packet);
  auto stream = std::make_unique<TMemoryStream>();
  // Empty data still adds field 10, with an empty stream, because the reading constructor raises
  // when the field is missing.
  if (!Data.empty()) stream->WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  packet.AddStream(QGN_FIELD_LOGDATA, std::move(stream));
}
