// The packet client's operations: connecting to a server that greets with the protocol's sign
// and version, sending and receiving packets, and sending a message as one packet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TLogger;
class TQGN_Message;
class TQGN_Packet;

// Status texts by number: 1 "Connecting with %s:%d...", 2 "Authentificate as %s",
// 3 "successful", 4 "failed", 5 "disconnected"; any other number gives an empty text.
std::string GetQGNClientStatusText(int32_t number);

class TQGN_Client {
public:
  // The logger is used, not owned; it may be null.
  explicit TQGN_Client(TLogger* logger) : Logger(logger) {}
  // Derived clients disconnect in their destructors.
  virtual ~TQGN_Client() = default;
  TQGN_Client(const TQGN_Client&) = delete;
  TQGN_Client& operator=(const TQGN_Client&) = delete;

  virtual void SendPacket(TQGN_Packet& packet) = 0;
  // A new packet that the caller owns.
  virtual std::unique_ptr<TQGN_Packet> ReceivePacket(int32_t timeoutMs) = 0;
  virtual bool IsConnected() = 0;
  virtual void Connect(const std::string& host, int32_t port, int32_t timeoutMs) = 0;
  virtual void Disconnect() = 0;
  // Raises EQGNException with the code and the last socket error, leaving the client
  // unconnected.
  [[noreturn]] virtual void RaiseError(uint8_t code) = 0;

  void Log(const std::string& text);

  // Builds a packet from the message and sends it; the packet is freed in any case.
  void SendMessage(TQGN_Message& message);
  // The same, the client owning the message: it is freed also when the send raises.
  void SendMessage(std::unique_ptr<TQGN_Message> message) { SendMessage(*message); }

protected:
  TLogger* Logger;
};
