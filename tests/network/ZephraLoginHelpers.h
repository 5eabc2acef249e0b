// The browser's side of the cloud login in tests: plain HTTP requests to the login callback
// server on 127.0.0.1 (or [::1]), sent from a thread of their own while the main thread serves
// the server's synchronised calls.
#pragma once

#include "foundation/MainThreadDispatcher.h"
#include "tests/common/LoopbackServer.h"

#include <atomic>
#include <string>
#include <thread>

// Connects the socket (made for the family) to the port on the family's loopback address;
// closes it and returns -1 when nobody listens.
inline int ConnectSocketToLoginServer(int handle, int32_t port, int family) {
  if (handle < 0) return -1;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof address;
  }
  if (connect(handle, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

// A socket connected to the port on the family's loopback address; -1 when nobody listens.
inline int ConnectToLoginServer(int32_t port, int family = AF_INET) {
  return ConnectSocketToLoginServer(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0), port, family);
}

// Sends the request text and returns everything the server answers before it closes; empty
// when nobody listens.
inline std::string SendToLoginServer(int32_t port, const std::string& request,
                                     int family = AF_INET) {
  const int handle = ConnectToLoginServer(port, family);
  std::string answer;
  if (handle >= 0 && SendAll(handle, request)) {
    char buffer[4096];
    ssize_t received;
    while (WaitReadable(handle) && (received = recv(handle, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, static_cast<size_t>(received));
  }
  if (handle >= 0) close(handle);
  return answer;
}

// The request sent from another thread while this (the main) thread serves calls.
inline std::string BrowserRequest(int32_t port, const std::string& request,
                                  int family = AF_INET) {
  std::atomic<bool> done{false};
  std::string answer;
  std::thread browser([&] {
    answer = SendToLoginServer(port, request, family);
    done = true;
    MainThreadDispatcher().Wake();
  });
  MainThreadDispatcher().ServeUntil([&] { return done.load(); });
  browser.join();
  return answer;
}

inline std::string Get(const std::string& address) {
  return "GET " + address + " HTTP/1.1\r\nHost: localhost:8089\r\nAccept: */*\r\n\r\n";
}
