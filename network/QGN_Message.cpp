// The message base and the registry of message classes.
#include "network/QGN_Message.h"

#include "network/QGN_Exception.h"
#include "network/QGN_Packet.h"

// Frees a message's packet if it owns it, writes the type field that leads each message, and keeps
// the table through which a message class is found by its type.
TQGN_Message::~TQGN_Message() {
  if (OwnsPacket) delete Packet;
}

void TQGN_Message::WriteToPacket(TQGN_Packet& packet) {
  packet.AddInteger(QGN_FIELD_MESSAGE_TYPE, GetMessageType());
}

void TQGN_MessageClassRegistrator::Register(const TQGN_MessageClass& messageClass) {
  // emplace leaves an existing entry untouched, so the first registration stays valid.
  if (!Classes.emplace(messageClass.MessageType, messageClass).second) throw EQGNException(10);
}

const TQGN_MessageClass* TQGN_MessageClassRegistrator::Find(int32_t messageType) const {
  const auto found = Classes.find(messageType);
  return found == Classes.end() ? nullptr : &found->second;
}

// Built on the first call, so registrations during static initialisation find it ready in whatever
// order the files are initialised.
TQGN_MessageClassRegistrator& QGNMessageClassRegistrator() {
  static TQGN_MessageClassRegistrator registrator;
  return registrator;
}
