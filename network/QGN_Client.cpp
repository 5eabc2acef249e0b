// The message-level send and the status texts of the packet client.
#include "network/QGN_Client.h"

#include "network/Logger.h"
#include "network/QGN_Message.h"
#include "network/QGN_Packet.h"

// Supplies the client's fixed status texts, passes texts on to an optional logger, and turns a
// message into one packet that the derived client's SendPacket transmits.
std::string GetQGNClientStatusText(int32_t number) {
  switch (number) {
    case 1: return "Connecting with %s:%d...";
    case 2: return "Authentificate as %s";
    case 3: return "successful";
    case 4: return "failed";
    case 5: return "disconnected";
    default: return {};
  }
}

// With a null logger the text is dropped.
void TQGN_Client::Log(const std::string& text) {
  if (Logger != nullptr) Logger->Log(text);
}

void TQGN_Client::SendMessage(TQGN_Message& message) {
  const std::unique_ptr<TQGN_Packet> packet = TQGN_Packet::CreateEmpty();
  // The message must write its fields before SendPacket runs, which sends what the packet then
  // holds.
  message.WriteToPacket(*packet);
  SendPacket(*packet);
}
