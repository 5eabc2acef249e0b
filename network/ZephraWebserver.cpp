// The login callback server: POSIX sockets polled on a thread of its own.
#include "network/ZephraWebserver.h"

#include "foundation/MainThreadDispatcher.h"
#include "foundation/QMS_ModuleEvents.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Closes the socket when it goes.
class TSocket {
public:
  explicit TSocket(int socket = -1) : Handle(socket) {}
  ~TSocket() { Reset(); }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Get() const { return Handle; }
  void Reset() {
    if (Handle >= 0) close(Handle);
    Handle = -1;
  }

private:
  int Handle;
};

// A socket listening on the family's loopback address, or -1 with the reason in error.
int ListenOn(int family, int32_t port, int& error) {
  const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) {
    error = errno;
    return -1;
  }
  // Connections this server closed linger in TIME_WAIT on the port; a new login must still
  // bind it. A port another socket listens on stays taken.
  const int reuse = 1;
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  int bound = -1;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bound = bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    const int only = 1;
    setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    bound = bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || listen(handle, 16) != 0) {
    error = errno;
    close(handle);
    return -1;
  }
  return handle;
}

// Without IPv6 in the kernel, or without ::1 on the loopback device, no browser can come by
// way of [::1]; any other failure (the port taken there) leaves that way to someone else.
bool NoIPv6Loopback(int error) { return error == EAFNOSUPPORT || error == EADDRNOTAVAIL; }

// An address and port as the kernel's socket tables write them: the address's 32-bit words
// in the machine's byte order, the port as a number, both in hexadecimal.
std::string SocketTableKey(const sockaddr_storage& address) {
  char text[64];
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    std::snprintf(text, sizeof text, "%08X:%04X", in.sin_addr.s_addr, ntohs(in.sin_port));
  } else {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    uint32_t words[4];
    std::memcpy(words, in6.sin6_addr.s6_addr, sizeof words);
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2],
                  words[3], ntohs(in6.sin6_port));
  }
  return text;
}

// The IPv4 address as an IPv6 socket that reaches it writes it: ::ffff:a.b.c.d.
sockaddr_storage MappedIPv6(const sockaddr_storage& address) {
  const auto& in = reinterpret_cast<const sockaddr_in&>(address);
  sockaddr_storage mapped{};
  auto& in6 = reinterpret_cast<sockaddr_in6&>(mapped);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = in.sin_port;
  in6.sin6_addr.s6_addr[10] = 0xFF;
  in6.sin6_addr.s6_addr[11] = 0xFF;
  std::memcpy(&in6.sin6_addr.s6_addr[12], &in.sin_addr.s_addr, 4);
  return mapped;
}

// The owner of the socket whose own address is local and whose peer is remote in one of the
// kernel's socket tables; false when the table lists no such socket.
bool FindSocketOwner(const char* tableName, const std::string& local, const std::string& remote,
                     bool& thisUser) {
  std::ifstream table(tableName);
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, listedLocal, listedRemote, state, queues, timer, retransmits;
    uint64_t user = 0;
    uint64_t timeout = 0;
    uint64_t inode = 0;
    if (!(fields >> slot >> listedLocal >> listedRemote >> state >> queues >> timer >>
          retransmits >> user >> timeout >> inode))
      continue;
    if (listedLocal == local && listedRemote == remote) {
      thisUser = inode != 0 && user == geteuid();
      return true;
    }
  }
  return false;
}

// Whether the other end of an accepted loopback connection belongs to a process of this user:
// the peer's socket is the one whose own address is this connection's peer and whose peer is
// this connection's own address, and the socket tables name its owner. A login state read
// from the browser's command line is no use to another user then. A peer that cannot be found,
// or whose socket no process holds any more (the tables then name no owner but root), does
// not count as this user's. A client's IPv6 socket may reach the IPv4 listener through the
// mapped address ::ffff:127.0.0.1: the kernel lists that socket among the IPv6 ones, with
// both addresses mapped.
bool PeerIsThisUser(int socket) {
  sockaddr_storage own{};
  sockaddr_storage peer{};
  socklen_t ownLength = sizeof own;
  socklen_t peerLength = sizeof peer;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
      getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      own.ss_family != peer.ss_family || (own.ss_family != AF_INET && own.ss_family != AF_INET6))
    return false;
  bool thisUser = false;
  if (own.ss_family == AF_INET6)
    return FindSocketOwner("/proc/net/tcp6", SocketTableKey(peer), SocketTableKey(own),
                           thisUser) &&
           thisUser;
  if (FindSocketOwner("/proc/net/tcp", SocketTableKey(peer), SocketTableKey(own), thisUser))
    return thisUser;
  return FindSocketOwner("/proc/net/tcp6", SocketTableKey(MappedIPv6(peer)),
                         SocketTableKey(MappedIPv6(own)), thisUser) &&
         thisUser;
}

// The first blank-separated word from position at, which moves past it.
std::string NextWord(const std::string& text, size_t& at) {
  const size_t end = text.find(' ', at);
  std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? text.size() : end + 1;
  return word;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Local date and time as RFC 822 with English names whatever the locale.
std::string RFC822Now() {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const long offset = local.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                days[local.tm_wday], local.tm_mday, months[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

std::string ResponseHeader(const std::string& page) {
  return "HTTP/1.0 200\r\n"
         "Content-type: Text/Html\r\n"
         "Content-length: " + std::to_string(page.size()) + "\r\n"
         "Connection: close\r\n"
         "Date: " + RFC822Now() + "\r\n"
         "Server: Korvane Zephra Authenticator\r\n"
         "\r\n";
}

}  // namespace

std::string ZephraLoginRedirectAddress(int32_t port) {
  return "http://localhost:" + std::to_string(port) + "/implicit?login=true";
}

// One accepted connection: its request arrives and its answer leaves in pieces, as the poll
// loop finds them ready, all within the deadline set at its accept.
struct TZephraWebserver::TConnection {
  explicit TConnection(int socket)
      : Socket(socket),
        Deadline(TClock::now() + std::chrono::milliseconds(RequestDeadlineMs)) {}

  TSocket Socket;
  const TClock::time_point Deadline;
  std::string Line;  // the line being received, without its line end
  std::string RequestLine;
  bool HaveRequestLine = false;
  size_t HeaderBytes = 0;
  std::string Answer;
  size_t Sent = 0;
  bool Answering = false;
  bool Done = false;  // to be closed
  bool Callback = false;  // carried the login's accepted callback
};

TZephraWebserver::TZephraWebserver(int32_t port, std::string loginPageTitle,
                                   std::string loginPageContent, std::string state,
                                   TOwnerCallback ownerCallback)
    : Port(port),
      LoginPageTitle(std::move(loginPageTitle)),
      LoginPageContent(std::move(loginPageContent)),
      State(std::move(state)),
      OwnerCallback(std::move(ownerCallback)),
      WakeHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TZephraWebserver::~TZephraWebserver() {
  Stop();
  if (WakeHandle >= 0) close(WakeHandle);
}

void TZephraWebserver::Start() {
  if (!Thread.joinable()) Thread = std::thread([this] { Execute(); });
}

void TZephraWebserver::Terminate() {
  Terminated = true;
  WakeLoop();
}

void TZephraWebserver::WakeLoop() {
  if (WakeHandle < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(WakeHandle, &one, sizeof one);
}

void TZephraWebserver::Stop() {
  Silenced = true;
  Terminate();
  if (!Thread.joinable()) return;
  MainThreadDispatcher().ServeUntil([this] { return Finished.load(); });
  Thread.join();
}

void TZephraWebserver::Report(uint8_t report) {
  if (Silenced) return;
  MainThreadDispatcher().Synchronize([this, report] {
    if (!Silenced && OwnerCallback) OwnerCallback(report);
  });
}

std::string TZephraWebserver::RedirectPage() {
  return "<html><head><script>window.location = \"/callback?\" + "
         "window.location.hash.substring(1);</script></head><title>Redirecting</title><body>"
         "Starting JavaScript redirect...</body></html>";
}

std::string TZephraWebserver::ConfirmationPage() const {
  return "<html><head><title>" + LoginPageTitle +
         "</title></head><body><img src=\"https://korvane.org/images/korvane_logo.png\" "
         "alt=\"Korvane\"><br><br><div style=\"font-family: Arial; font-size: 10pt; "
         "font-weight: bold\">" +
         LoginPageContent + "</div></html>";
}

void TZephraWebserver::Execute() {
  {
    int error4 = 0;
    int error6 = 0;
    TSocket listener4(ListenOn(AF_INET, Port, error4));
    TSocket listener6(listener4.Get() >= 0 ? ListenOn(AF_INET6, Port, error6) : -1);
    // "localhost" in the redirect may lead the browser to either address: a port held by
    // another process on one of them would hand that process the token.
    if (listener4.Get() < 0 || (listener6.Get() < 0 && !NoIPv6Loopback(error6))) {
      ErrorReported = true;
      Report(ReportCannotListen);
    } else {
      Report(ReportListening);
      Serve(listener4.Get(), listener6.Get());
    }
  }
  Report(ReportFinished);
  Finished = true;
  MainThreadDispatcher().Wake();
}

void TZephraWebserver::Serve(int listener4, int listener6) {
  std::vector<std::unique_ptr<TConnection>> connections;  // oldest first
  std::vector<pollfd> entries;
  while (!Terminated && !(CallbackAccepted && connections.empty())) {
    entries.clear();
    entries.push_back({WakeHandle, POLLIN, 0});
    const size_t firstListener = entries.size();
    if (!CallbackAccepted) {
      entries.push_back({listener4, POLLIN, 0});
      entries.push_back({listener6, POLLIN, 0});
    }
    const size_t firstConnection = entries.size();
    const TClock::time_point now = TClock::now();
    int32_t wait = AcceptWaitMs;
    for (const auto& connection : connections) {
      entries.push_back({connection->Socket.Get(),
                         static_cast<short>(connection->Answering ? POLLOUT : POLLIN), 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            connection->Deadline - now).count() + 1;
      wait = static_cast<int32_t>(std::clamp<int64_t>(left, 0, wait));
    }
    // Negative handles (no wake-up, no IPv6 listener) are skipped by poll.
    if (poll(entries.data(), entries.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((entries[0].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(WakeHandle, &count, sizeof count);
    }
    if (Terminated) break;

    for (size_t i = 0; i < connections.size(); ++i) {
      TConnection& connection = *connections[i];
      const short events = entries[firstConnection + i].revents;
      if (events == 0) continue;
      if (connection.Answering) {
        const ssize_t sent =
            send(connection.Socket.Get(), connection.Answer.data() + connection.Sent,
                 connection.Answer.size() - connection.Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) connection.Sent += static_cast<size_t>(sent);
        if ((sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
            connection.Sent == connection.Answer.size())
          connection.Done = true;
        continue;
      }
      char bytes[4096];
      const ssize_t received = recv(connection.Socket.Get(), bytes, sizeof bytes, MSG_DONTWAIT);
      if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        connection.Done = true;
        continue;
      }
      for (ssize_t k = 0; k < received && !connection.Done && !connection.Answering; ++k) {
        const char c = bytes[k];
        if (c != '\n') {
          const size_t limit = connection.HaveRequestLine ? MaxHeaderBytes : MaxRequestLine;
          if (connection.Line.size() >= limit)
            connection.Done = true;
          else
            connection.Line += c;
          continue;
        }
        if (!connection.Line.empty() && connection.Line.back() == '\r') connection.Line.pop_back();
        if (!connection.HaveRequestLine) {
          connection.RequestLine = std::move(connection.Line);
          connection.HaveRequestLine = true;
        } else if (connection.Line.empty()) {
          const bool accepted = CallbackAccepted;
          connection.Answer = HandleRequest(connection.RequestLine);
          connection.Callback = CallbackAccepted && !accepted;
          connection.Answering = !connection.Answer.empty();
          connection.Done = connection.Answer.empty();
        } else {
          connection.HeaderBytes += connection.Line.size() + 2;
          if (connection.HeaderBytes > MaxHeaderBytes) connection.Done = true;
        }
        connection.Line.clear();
      }
    }

    const TClock::time_point later = TClock::now();
    std::erase_if(connections, [this, later](const auto& connection) {
      return connection->Done || connection->Deadline <= later ||
             (CallbackAccepted && !connection->Callback);
    });
    if (CallbackAccepted) continue;

    for (size_t i = firstListener; i < firstConnection; ++i) {
      if ((entries[i].revents & POLLIN) == 0) continue;
      const int socket = accept4(entries[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (socket < 0) continue;
      // Refused before a byte of it is read: no token comes from another user.
      if (!PeerIsThisUser(socket)) {
        close(socket);
        continue;
      }
      if (connections.size() >= MaxConnections) connections.erase(connections.begin());
      connections.push_back(std::make_unique<TConnection>(socket));
    }
  }
}

std::string TZephraWebserver::HandleRequest(const std::string& requestLine) {
  size_t at = 0;
  const std::string method = NextWord(requestLine, at);
  const std::string address = NextWord(requestLine, at);
  const std::vector<std::string> parts = Split(address, '?');
  if (parts.size() != 2) return "HTTP/1.0 400\r\n";
  const std::string& path = parts[0];
  if (method == "GET" && path == "/implicit") {
    const std::string page = RedirectPage();
    return ResponseHeader(page) + page;
  }
  if (method != "GET" || path != "/callback") return "HTTP/1.0 404\r\n";
  std::string accessToken;
  std::string state;
  int32_t states = 0;
  for (const std::string& pair : Split(parts[1], '&')) {
    const size_t equals = pair.find('=');
    const std::string name = pair.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
    if (name == "access_token") accessToken = value;
    if (name == "state") {
      state = value;
      ++states;
    }
  }
  // Only the browser that went through this login's authorisation knows the state: another
  // page or process can neither inject a token nor log the user out. A state given twice
  // leaves open which one the platform meant.
  if (states != 1 || State.empty() || state != State) return "HTTP/1.0 400\r\n";
  // The first such callback is the login's answer; the server ends after it, so that a
  // replayed one can neither replace the token nor log the user out.
  CallbackAccepted = true;
  if (!Silenced) {
    MainThreadDispatcher().Synchronize([this, accessToken] {
      if (!Silenced)
        ModuleEventHandler().QueueStringValue("zephra_accesstoken_received", accessToken);
    });
  }
  const std::string page = ConfirmationPage();
  return ResponseHeader(page) + page;
}
