// TCP servers that tests start on 127.0.0.1 (never another address): each accepts connections
// on a port of its own, one after the other, and runs the test's session on each. Every wait is
// bounded, so that a client that never comes cannot hang a test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

// How long a test server waits for a connection or for bytes before it gives up.
inline constexpr int LoopbackWaitMs = 10000;

// A socket listening on 127.0.0.1 at a free port.
inline int ListenOnLoopback(int32_t& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket, 16) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(socket);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return socket;
}

// A port on 127.0.0.1 where nobody listens (it was free a moment ago).
inline int32_t UnusedLoopbackPort() {
  int32_t port = 0;
  close(ListenOnLoopback(port));
  return port;
}

// True once the socket is readable (data or the peer's close) within the wait.
inline bool WaitReadable(int socket, int timeoutMs = LoopbackWaitMs) {
  pollfd entry{socket, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) > 0;
}

inline bool SendAll(int socket, const void* data, size_t count) {
  const auto* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}
inline bool SendAll(int socket, const std::string& bytes) {
  return SendAll(socket, bytes.data(), bytes.size());
}

// Exactly count bytes; false when the peer closes or a wait passes first.
inline bool ReceiveAll(int socket, void* data, size_t count) {
  auto* bytes = static_cast<char*>(data);
  while (count > 0) {
    if (!WaitReadable(socket)) return false;
    const ssize_t received = recv(socket, bytes, count, 0);
    if (received <= 0) return false;
    bytes += received;
    count -= static_cast<size_t>(received);
  }
  return true;
}

// Waits until the peer closes the connection (or the wait passes), discarding what it sends.
inline void WaitForClose(int socket) {
  char buffer[4096];
  while (WaitReadable(socket) && recv(socket, buffer, sizeof buffer, 0) > 0) {
  }
}

class TLoopbackServer {
public:
  using TSession = std::function<void(int socket)>;

  explicit TLoopbackServer(TSession session, int connections = 1)
      : Listener(ListenOnLoopback(Port)),
        Thread([this, session = std::move(session), connections] {
          for (int i = 0; i < connections; ++i) {
            if (!WaitReadable(Listener)) return;
            const int socket = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) return;
            session(socket);
            close(socket);
          }
        }) {}
  ~TLoopbackServer() {
    Thread.join();
    close(Listener);
  }
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  int32_t GetPort() const { return Port; }

private:
  int32_t Port = 0;
  int Listener;
  std::thread Thread;
};
