// Messages of the packet protocol: typed units that write themselves into a packet's fields and
// are rebuilt from a received packet, and the process-wide registry of message classes.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

class TQGN_Packet;

// Field 1 of every message: its type.
inline constexpr int16_t QGN_FIELD_MESSAGE_TYPE = 1;

class TQGN_Message {
public:
  TQGN_Message() = default;
  // Keeps the packet; the message frees it when it owns it.
  TQGN_Message(TQGN_Packet* packet, bool ownsPacket) : Packet(packet), OwnsPacket(ownsPacket) {}
  virtual ~TQGN_Message();
  TQGN_Message(const TQGN_Message&) = delete;
  TQGN_Message& operator=(const TQGN_Message&) = delete;

  virtual int32_t GetMessageType() const = 0;
  // Adds field 1 with the message type; messages add their own fields after it.
  virtual void WriteToPacket(TQGN_Packet& packet);

  // The packet the message was read from; null for one built in memory.
  TQGN_Packet* GetPacket() const { return Packet; }

private:
  TQGN_Packet* Packet = nullptr;
  bool OwnsPacket = false;
};

// The base of the messages a client sends.
class TQGN_Message_Request : public TQGN_Message {
public:
  using TQGN_Message::TQGN_Message;
};

// A message class: its type and how it is rebuilt from a packet.
struct TQGN_MessageClass {
  int32_t MessageType;
  std::unique_ptr<TQGN_Message> (*CreateFromPacket)(TQGN_Packet* packet, bool ownsPacket);
};

class TQGN_MessageClassRegistrator {
public:
  // A type already present raises code 10.
  void Register(const TQGN_MessageClass& messageClass);
  // Null when no class is registered under the type.
  const TQGN_MessageClass* Find(int32_t messageType) const;

private:
  std::unordered_map<int32_t, TQGN_MessageClass> Classes;
};

// The process-wide registry; the message classes register themselves when the program starts.
TQGN_MessageClassRegistrator& QGNMessageClassRegistrator();
