// A log collector on 127.0.0.1 for the crash-log sink's tests and benchmark: it greets every
// connection with the protocol's sign and version and keeps each packet it receives as bytes,
// split by the length in the packet's header.
#pragma once

#include "tests/common/LoopbackServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// 68 bytes: sign AB 82, the version (19 unless a test says otherwise), then 64 bytes of the
// collector's own.
inline std::string CollectorGreeting(uint16_t version = 19) {
  std::string greeting(68, 'g');
  greeting[0] = static_cast<char>(0xAB);
  greeting[1] = static_cast<char>(0x82);
  greeting[2] = static_cast<char>(version & 0xFF);
  greeting[3] = static_cast<char>(version >> 8);
  return greeting;
}

class TLogCollector {
public:
  // closeAfter: the collector hangs up after that many packets (-1: when the client does).
  explicit TLogCollector(int connections = 1, int closeAfter = -1)
      : Server([this, closeAfter](int socket) { Serve(socket, closeAfter); }, connections) {}

  int32_t GetPort() const { return Server.GetPort(); }

  // Waits (bounded) until count packets are in; returns all received so far.
  std::vector<std::string> WaitForPackets(size_t count) {
    std::unique_lock lock(Lock);
    Arrived.wait_for(lock, std::chrono::milliseconds(LoopbackWaitMs),
                     [&] { return Packets.size() >= count || Ended; });
    return Packets;
  }
  // Waits (bounded) until the client has closed its connection; returns every packet.
  std::vector<std::string> WaitForEnd() {
    std::unique_lock lock(Lock);
    Arrived.wait_for(lock, std::chrono::milliseconds(LoopbackWaitMs), [&] { return Ended; });
    return Packets;
  }

private:
  void Serve(int socket, int closeAfter) {
    if (SendAll(socket, CollectorGreeting())) {
      for (int n = 0; closeAfter < 0 || n < closeAfter; ++n) {
        std::string packet(8, '\0');
        if (!ReceiveAll(socket, packet.data(), 8)) break;
        const auto length = static_cast<uint32_t>(static_cast<uint8_t>(packet[4])) |
                            static_cast<uint32_t>(static_cast<uint8_t>(packet[5])) << 8 |
                            static_cast<uint32_t>(static_cast<uint8_t>(packet[6])) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(packet[7])) << 24;
        if (length < 8 || length > 100000000) break;
        packet.resize(length);
        if (!ReceiveAll(socket, packet.data() + 8, length - 8)) break;
        std::lock_guard lock(Lock);
        Packets.push_back(std::move(packet));
        Arrived.notify_all();
      }
    }
    std::lock_guard lock(Lock);
    Ended = true;
    Arrived.notify_all();
  }

  std::mutex Lock;
  std::condition_variable Arrived;
  std::vector<std::string> Packets;
  bool Ended = false;
  TLoopbackServer Server;  // last: its thread starts once the rest exists
};
