// The login callback server: POSIX sockets polled on a thread of its own.
#include "network/ZephraWebserver.h"

#include "foundation/MainThreadDispatcher.h"
#include "foundation/QMS_ModuleEvents.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace {

// Closes the socket when it goes.
class TSocket {
public:
  explicit TSocket(int socket = -1) : Handle(socket) {}
  ~TSocket() {
    if (Handle >= 0) close(Handle);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Get() const { return Handle; }

private:
  int Handle;
};

int ListenOn(int family, int32_t port) {
  const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return -1;
  // Connections this server closed linger in TIME_WAIT on the port; a new login must still
  // bind it. A port another socket listens on stays taken.
  const int reuse = 1;
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  linger lingering{1, 10};
  setsockopt(handle, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering);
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
  if (bound != 0 || listen(handle, 8) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

bool SendText(int socket, const std::string& text) {
  const char* bytes = text.data();
  size_t count = text.size();
  while (count > 0) {
    const ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads one line (without its CR LF) of at most limit bytes, each wait bounded; false when
// the peer is silent, closes or sends a longer line.
bool ReceiveLine(int socket, size_t limit, std::string& line) {
  line.clear();
  for (;;) {
    pollfd entry{socket, POLLIN, 0};
    if (poll(&entry, 1, TZephraWebserver::ReceiveTimeoutMs) <= 0) return false;
    char c;
    if (recv(socket, &c, 1, 0) != 1) return false;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (line.size() >= limit) return false;
    line += c;
  }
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

TZephraWebserver::TZephraWebserver(int32_t port, std::string loginPageTitle,
                                   std::string loginPageContent, std::string state,
                                   TOwnerCallback ownerCallback)
    : Port(port),
      LoginPageTitle(std::move(loginPageTitle)),
      LoginPageContent(std::move(loginPageContent)),
      State(std::move(state)),
      OwnerCallback(std::move(ownerCallback)) {}

TZephraWebserver::~TZephraWebserver() { Stop(); }

void TZephraWebserver::Start() {
  if (!Thread.joinable()) Thread = std::thread([this] { Execute(); });
}

void TZephraWebserver::Terminate() { Terminated = true; }

void TZephraWebserver::Stop() {
  Silenced = true;
  Terminated = true;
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
    TSocket listener4(ListenOn(AF_INET, Port));
    // Where "localhost" resolves to ::1 the browser comes that way.
    TSocket listener6(listener4.Get() >= 0 ? ListenOn(AF_INET6, Port) : -1);
    if (listener4.Get() < 0) {
      ErrorReported = true;
      Report(ReportCannotListen);
    } else {
      Report(ReportListening);
      while (!Terminated) {
        pollfd entries[2] = {{listener4.Get(), POLLIN, 0}, {listener6.Get(), POLLIN, 0}};
        const nfds_t count = listener6.Get() >= 0 ? 2 : 1;
        if (poll(entries, count, AcceptWaitMs) <= 0) continue;
        for (nfds_t i = 0; i < count && !Terminated; ++i) {
          if ((entries[i].revents & POLLIN) == 0) continue;
          TSocket connection(accept4(entries[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
          if (connection.Get() >= 0) HandleRequest(connection.Get());
        }
      }
    }
  }
  Report(ReportFinished);
  Finished = true;
  MainThreadDispatcher().Wake();
}

void TZephraWebserver::HandleRequest(int socket) {
  std::string requestLine;
  if (!ReceiveLine(socket, MaxRequestLine, requestLine)) return;
  size_t headerBytes = 0;
  for (std::string line;;) {
    if (!ReceiveLine(socket, MaxHeaderBytes, line)) return;
    if (line.empty()) break;
    headerBytes += line.size() + 2;
    if (headerBytes > MaxHeaderBytes) return;
  }
  size_t at = 0;
  const std::string method = NextWord(requestLine, at);
  const std::string address = NextWord(requestLine, at);
  const std::vector<std::string> parts = Split(address, '?');
  if (parts.size() != 2) {
    SendText(socket, "HTTP/1.0 400\r\n");
    return;
  }
  const std::string& path = parts[0];
  if (method == "GET" && path == "/implicit") {
    const std::string page = RedirectPage();
    SendText(socket, ResponseHeader(page) + page);
    return;
  }
  if (method != "GET" || path != "/callback") {
    SendText(socket, "HTTP/1.0 404\r\n");
    return;
  }
  std::string accessToken;
  std::string state;
  bool hasState = false;
  for (const std::string& pair : Split(parts[1], '&')) {
    const size_t equals = pair.find('=');
    const std::string name = pair.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
    if (name == "access_token") accessToken = value;
    if (name == "state") {
      state = value;
      hasState = true;
    }
  }
  // Only the browser that went through this login's authorisation knows the state: another
  // page or process can neither inject a token nor log the user out.
  if (!hasState || State.empty() || state != State) {
    SendText(socket, "HTTP/1.0 400\r\n");
    return;
  }
  if (!Silenced) {
    MainThreadDispatcher().Synchronize([this, accessToken] {
      if (!Silenced)
        ModuleEventHandler().QueueStringValue("zephra_accesstoken_received", accessToken);
    });
  }
  const std::string page = ConfirmationPage();
  SendText(socket, ResponseHeader(page) + page);
}
