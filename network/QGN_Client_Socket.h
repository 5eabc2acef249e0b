// The packet client over a blocking TCP socket. Every wait for data is bounded by the time-out
// given to the call; no wait bounds the whole exchange.
#pragma once

#include "network/QGN_Client.h"

inline constexpr int32_t QGN_GREETING_SIZE = 68;

class TQGN_Client_Socket : public TQGN_Client {
public:
  explicit TQGN_Client_Socket(TLogger* logger) : TQGN_Client(logger) {}
  ~TQGN_Client_Socket() override;

  // Connects over IPv4 and waits for the server's 68-byte greeting, which must begin with the
  // sign 0x82AB and version 19; each wait for greeting bytes lasts at most timeoutMs.
  void Connect(const std::string& host, int32_t port, int32_t timeoutMs) override;
  // Not connected: code 26; not every byte sent: 23.
  void SendPacket(TQGN_Packet& packet) override;
  // Reads the header first, then the announced length, so that it never reads past the packet.
  std::unique_ptr<TQGN_Packet> ReceivePacket(int32_t timeoutMs) override;
  bool IsConnected() override { return Socket >= 0; }
  void Disconnect() override;
  [[noreturn]] void RaiseError(uint8_t code) override;

private:
  // Waits until the socket is readable: 1 readable, 0 timed out, -1 failed.
  int WaitReadable(int32_t timeoutMs);

  int Socket = -1;  // -1: no connection
};
