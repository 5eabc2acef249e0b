// The log-data message: a block of the crash logger's bytes, sent as field 10 of a packet.
#pragma once

#include "network/QGN_Message.h"

#include <cstdint>
#include <vector>

inline constexpr int32_t QGN_MESSAGE_SENDLOGDATA = 0x20000;
inline constexpr int16_t QGN_FIELD_LOGDATA = 10;

class TQGN_Message_SendLogData : public TQGN_Message_Request {
public:
  // Copies count bytes; a count of 0 or less gives empty data.
  TQGN_Message_SendLogData(const void* bytes, int64_t count);
  // Takes the bytes of field 10: a missing field raises code 12, one of another type code 13.
  TQGN_Message_SendLogData(TQGN_Packet* packet, bool ownsPacket);

  static const TQGN_MessageClass& Class();

  int32_t GetMessageType() const override { return QGN_MESSAGE_SENDLOGDATA; }
  // Field 1, then field 10 with the data as a stream the packet owns.
  void WriteToPacket(TQGN_Packet& packet) override;

  const std::vector<uint8_t>& GetData() const { return Data; }

private:
  std::vector<uint8_t> Data;
};
