#include "network/ZephraWebserver.h"

#include "foundation/MainThreadDispatcher.h"
#include "foundation/QMS_ModuleEvents.h"
#include "tests/common/FileAccess.h"
#include "tests/common/MissingTool.h"
#include "tests/network/ZephraLoginHelpers.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fstream>
#include <sstream>
#include <memory>
#include <vector>

namespace {

class ZephraWebserver : public testing::Test {
protected:
  void SetUp() override {
    MainThread = std::this_thread::get_id();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleStringValueEvent>("zephra_accesstoken_received",
                                                  [this](const std::string& token) {
                                                    Tokens.push_back(token);
                                                  }),
        "MODULE_ZEPHRA");
  }
  void TearDown() override {
    Server.reset();
    ModuleEventHandler().ProcessQueue();
    ModuleEventHandler().UnregisterEvent("zephra_accesstoken_received");
  }

  // Starts the server and waits for its first report; the reports of an earlier server are
  // dropped, or a restart on the same port would not wait for the new server to listen.
  void Start(int32_t port) {
    Reports.clear();
    Server = std::make_unique<TZephraWebserver>(port, "Logged in", "You may close <b>this</b>",
                                                "S1", [this](uint8_t report) {
                                                  EXPECT_EQ(std::this_thread::get_id(),
                                                            MainThread);
                                                  Reports.push_back(report);
                                                });
    Server->Start();
    MainThreadDispatcher().ServeUntil([this] { return !Reports.empty() || Server->IsFinished(); });
  }

  std::vector<std::string> QueuedTokens() {
    ModuleEventHandler().ProcessQueue();
    return Tokens;
  }

  std::thread::id MainThread;
  std::vector<uint8_t> Reports;
  std::vector<std::string> Tokens;
  std::unique_ptr<TZephraWebserver> Server;
  const int32_t Port = UnusedLoopbackPort();
};

using TClock = std::chrono::steady_clock;

int64_t MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// Another process's listener on [::1] at the port; -1 with the reason in error.
int ListenOnIPv6Loopback(int32_t port, int& error) {
  const int handle = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) {
    error = errno;
    return -1;
  }
  const int only = 1;
  setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(handle, 4) != 0) {
    error = errno;
    close(handle);
    return -1;
  }
  return handle;
}

// True when the server has closed the connection (within the wait).
bool ClosedByServer(int socket, int timeoutMs) {
  char byte;
  return WaitReadable(socket, timeoutMs) && recv(socket, &byte, 1, MSG_DONTWAIT) == 0;
}

// True when the server has ended the connection, by a close or a reset (data it never read
// makes the close a reset), without a byte of answer.
bool EndedWithoutAnswer(int socket, int timeoutMs) {
  char byte;
  return WaitReadable(socket, timeoutMs) && recv(socket, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Sends the request on a connection made earlier and returns all of the answer.
std::string RequestOn(int socket, const std::string& request) {
  std::string answer;
  if (!SendAll(socket, request)) return answer;
  char buffer[4096];
  ssize_t received;
  while (WaitReadable(socket) && (received = recv(socket, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<size_t>(received));
  return answer;
}

std::string Header(size_t length) {
  return "HTTP/1.0 200\r\nContent-type: Text/Html\r\nContent-length: " + std::to_string(length) +
         "\r\nConnection: close\r\n";
}

}  // namespace

TEST_F(ZephraWebserver, RedirectPageWithItsHeader) {
  Start(Port);
  ASSERT_EQ(Reports, std::vector<uint8_t>{0});
  const std::string answer = BrowserRequest(Port, Get("/implicit?login=true"));
  const std::string page =
      "<html><head><script>window.location = \"/callback?\" + "
      "window.location.hash.substring(1);</script></head><title>Redirecting</title><body>"
      "Starting JavaScript redirect...</body></html>";
  EXPECT_EQ(TZephraWebserver::RedirectPage(), page);
  ASSERT_EQ(answer.rfind(Header(page.size()), 0), 0u) << answer;
  const size_t date = Header(page.size()).size();
  EXPECT_EQ(answer.substr(date, 6), "Date: ");
  const size_t dateEnd = answer.find("\r\n", date);
  // "Tue, 15 Dec 2026 04:20:20 +0100"
  EXPECT_EQ(dateEnd - date - 6, 31u) << answer.substr(date, dateEnd - date);
  EXPECT_EQ(answer.substr(dateEnd), "\r\nServer: Korvane Zephra Authenticator\r\n\r\n" + page);
  EXPECT_TRUE(QueuedTokens().empty());
}

TEST_F(ZephraWebserver, TheDateIsLocalTimeWithItsZone) {
  // India keeps +05:30 all year.
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  Start(Port);
  const std::string answer = BrowserRequest(Port, Get("/implicit?login=true"));
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  const size_t date = answer.find("\r\nDate: ");
  ASSERT_NE(date, std::string::npos);
  const std::string line = answer.substr(date + 8, answer.find("\r\n", date + 2) - date - 8);
  EXPECT_EQ(line.substr(line.size() - 6), " +0530") << line;
  EXPECT_EQ(line[3], ',') << line;
}

TEST_F(ZephraWebserver, CallbackWithTheStateQueuesTheTokenOnTheMainThread) {
  Start(Port);
  const std::string answer =
      BrowserRequest(Port, Get("/callback?state=S1&access_token=T0k&token_type=bearer"));
  const std::string page = Server->ConfirmationPage();
  EXPECT_EQ(page.rfind("<html><head><title>Logged in</title></head><body><img ", 0), 0u);
  EXPECT_NE(page.find("alt=\"Korvane\"><br><br><div style=\"font-family: Arial; font-size: "
                      "10pt; font-weight: bold\">You may close <b>this</b></div></html>"),
            std::string::npos);
  EXPECT_EQ(answer.rfind(Header(page.size()), 0), 0u);
  EXPECT_EQ(answer.substr(answer.size() - page.size()), page);
  EXPECT_EQ(QueuedTokens(), std::vector<std::string>{"T0k"});

  // The right state without a token posts the empty token.
  Server.reset();
  Start(Port);
  BrowserRequest(Port, Get("/callback?token_type=bearer&state=S1"));
  EXPECT_EQ(QueuedTokens(), (std::vector<std::string>{"T0k", ""}));
}

TEST_F(ZephraWebserver, OneCallbackEndsTheLoginAReplayFindsNobody) {
  Start(Port);
  const std::string page = Server->ConfirmationPage();
  const std::string answer = BrowserRequest(Port, Get("/callback?state=S1&access_token=T0k"));
  EXPECT_EQ(answer.substr(answer.size() - page.size()), page);
  MainThreadDispatcher().ServeUntil([this] { return Server->IsFinished(); });
  EXPECT_EQ(Reports, (std::vector<uint8_t>{0, 2}));
  // Neither another token nor an empty one (which would log the user out) gets in.
  for (const char* replay : {"/callback?state=S1&access_token=Other", "/callback?state=S1"})
    EXPECT_EQ(BrowserRequest(Port, Get(replay)), "") << replay;
  EXPECT_EQ(QueuedTokens(), std::vector<std::string>{"T0k"});
}

TEST_F(ZephraWebserver, AStateGivenTwiceIsRefused) {
  Start(Port);
  for (const char* address : {"/callback?state=S1&access_token=X&state=S1",
                              "/callback?state=S1&access_token=X&state=S2",
                              "/callback?state=S2&state=S1&access_token=X"})
    EXPECT_EQ(BrowserRequest(Port, Get(address)), "HTTP/1.0 400\r\n") << address;
  EXPECT_TRUE(QueuedTokens().empty());
  // The server still waits for the real callback.
  EXPECT_NE(BrowserRequest(Port, Get("/callback?state=S1&access_token=T")), "");
  EXPECT_EQ(QueuedTokens(), std::vector<std::string>{"T"});
}

TEST_F(ZephraWebserver, AWrongOrMissingStatePostsNothing) {
  Start(Port);
  for (const char* address :
       {"/callback?access_token=X&token_type=bearer", "/callback?state=S2&access_token=X",
        "/callback?state=&access_token=X", "/callback?state=s1&access_token=X",
        "/callback?access_token=X&state=S1x"}) {
    EXPECT_EQ(BrowserRequest(Port, Get(address)), "HTTP/1.0 400\r\n") << address;
  }
  EXPECT_TRUE(QueuedTokens().empty());
}

TEST_F(ZephraWebserver, MadeWithoutAStateItTakesNoStateNotEvenAnEmptyOne) {
  const auto report = [this](uint8_t value) { Reports.push_back(value); };
  Server = std::make_unique<TZephraWebserver>(Port, "Logged in", "", "", report);
  Server->Start();
  MainThreadDispatcher().ServeUntil([this] { return !Reports.empty() || Server->IsFinished(); });
  EXPECT_EQ(BrowserRequest(Port, Get("/callback?state=&access_token=X")), "HTTP/1.0 400\r\n");
  EXPECT_TRUE(QueuedTokens().empty());
}

TEST_F(ZephraWebserver, MalformedAddressesUnknownPathsAndMethods) {
  Start(Port);
  struct Case {
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {Get("/callback"), "HTTP/1.0 400\r\n"},
      {Get("/callback?a?b"), "HTTP/1.0 400\r\n"},
      {Get("/favicon.ico?x=1"), "HTTP/1.0 404\r\n"},
      {Get("/implicit/?login=true"), "HTTP/1.0 404\r\n"},
      {"POST /callback?x=1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 404\r\n"},
      {"POST /implicit?login=true HTTP/1.1\r\n\r\n", "HTTP/1.0 404\r\n"},
      {"get /implicit?login=true HTTP/1.1\r\n\r\n", "HTTP/1.0 404\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(BrowserRequest(Port, c.request), c.answer) << c.request;
  // The server goes on with the next connection.
  EXPECT_EQ(BrowserRequest(Port, Get("/implicit?login=true")).rfind("HTTP/1.0 200\r\n", 0), 0u);
  EXPECT_TRUE(QueuedTokens().empty());
}

TEST_F(ZephraWebserver, OverlongRequestsGetNoAnswer) {
  Start(Port);
  const std::string longLine =
      "GET /callback?state=S1&access_token=" + std::string(TZephraWebserver::MaxRequestLine, 'x') +
      " HTTP/1.1\r\n\r\n";
  EXPECT_EQ(BrowserRequest(Port, longLine), "");
  std::string manyHeaders = "GET /callback?state=S1&access_token=T HTTP/1.1\r\n";
  while (manyHeaders.size() < TZephraWebserver::MaxHeaderBytes + 200)
    manyHeaders += "X-Filler: " + std::string(100, 'y') + "\r\n";
  EXPECT_EQ(BrowserRequest(Port, manyHeaders + "\r\n"), "");
  EXPECT_TRUE(QueuedTokens().empty());
  EXPECT_EQ(BrowserRequest(Port, Get("/favicon.ico?x=1")), "HTTP/1.0 404\r\n");
}

TEST_F(ZephraWebserver, ATakenPortReportsOnceAndNeverListening) {
  int32_t taken = 0;
  const int holder = ListenOnLoopback(taken);
  Start(taken);
  Server->Terminate();
  MainThreadDispatcher().ServeUntil([this] { return Server->IsFinished(); });
  close(holder);
  EXPECT_EQ(Reports, (std::vector<uint8_t>{1, 2}));
}

TEST_F(ZephraWebserver, TerminatingEndsTheLoopAndReportsFinished) {
  Start(Port);
  Server->Terminate();
  MainThreadDispatcher().ServeUntil([this] { return Server->IsFinished(); });
  EXPECT_EQ(Reports, (std::vector<uint8_t>{0, 2}));
  EXPECT_EQ(SendToLoginServer(Port, Get("/implicit?login=true")), "");
  // Stopped by its owner, a server reports nothing more.
  Reports.clear();
  Start(Port);
  Server->Stop();
  EXPECT_EQ(Reports, std::vector<uint8_t>{0});
}

TEST_F(ZephraWebserver, AListenerOnTheIPv6LoopbackFailsTheLogin) {
  // A browser that resolves "localhost" to ::1 would hand that listener the token.
  int error = 0;
  const int other = ListenOnIPv6Loopback(Port, error);
  if (other < 0) {
    if (error == EAFNOSUPPORT) GTEST_SKIP() << "the kernel has no IPv6";
    KORVANE_SKIP_MISSING("no IPv6 loopback address");
  }
  Start(Port);
  Server->Terminate();
  MainThreadDispatcher().ServeUntil([this] { return Server->IsFinished(); });
  close(other);
  EXPECT_EQ(Reports, (std::vector<uint8_t>{1, 2}));

  // With [::1] free the server answers on both loopback addresses.
  Reports.clear();
  Start(Port);
  ASSERT_EQ(Reports, std::vector<uint8_t>{0});
  for (const int family : {AF_INET6, AF_INET})
    EXPECT_EQ(BrowserRequest(Port, Get("/favicon.ico?x=1"), family), "HTTP/1.0 404\r\n")
        << family;
  EXPECT_NE(BrowserRequest(Port, Get("/callback?state=S1&access_token=T6"), AF_INET6), "");
  EXPECT_EQ(QueuedTokens(), std::vector<std::string>{"T6"});
}

TEST_F(ZephraWebserver, SlowAndIdleConnectionsHoldUpNoOther) {
  Start(Port);
  const TClock::time_point started = TClock::now();
  // More idle connections than the server serves at once: the newest push out the oldest.
  std::vector<int> idle;
  for (size_t i = 0; i < TZephraWebserver::MaxConnections + 8; ++i)
    idle.push_back(ConnectToLoginServer(Port));
  // A byte every 250 ms of a request that would take 15 s: the request's deadline counts, not
  // the gaps between its bytes.
  std::atomic<int64_t> dripMs{-1};
  std::thread drip([&] {
    const int handle = ConnectToLoginServer(Port);
    const TClock::time_point from = TClock::now();
    const std::string request = Get("/implicit?login=true");
    for (size_t i = 0; handle >= 0 && i < request.size(); ++i)
      if (!SendAll(handle, &request[i], 1) || ClosedByServer(handle, 250)) break;
    dripMs = MillisecondsSince(from);
    if (handle >= 0) close(handle);
  });
  const std::string answer = BrowserRequest(Port, Get("/implicit?login=true"));
  EXPECT_EQ(answer.rfind("HTTP/1.0 200\r\n", 0), 0u) << answer;
  EXPECT_LT(MillisecondsSince(started), TZephraWebserver::RequestDeadlineMs);
  drip.join();
  EXPECT_GE(dripMs, TZephraWebserver::RequestDeadlineMs - 500);
  EXPECT_LT(dripMs, TZephraWebserver::RequestDeadlineMs + 3000);
  for (const int handle : idle) {
    EXPECT_TRUE(ClosedByServer(handle, 3000));
    close(handle);
  }
  EXPECT_NE(BrowserRequest(Port, Get("/callback?state=S1&access_token=T")), "");
  EXPECT_EQ(QueuedTokens(), std::vector<std::string>{"T"});
}

// At the cap, a new connection is served and pushes out the oldest; one fewer pushes out
// nobody, and every one of them is still served.
TEST_F(ZephraWebserver, ANewConnectionAtTheCapPushesOutTheOldestAlone) {
  for (const size_t open :
       {TZephraWebserver::MaxConnections - 1, TZephraWebserver::MaxConnections}) {
    Start(Port);
    std::vector<int> idle;
    for (size_t i = 0; i < open; ++i) idle.push_back(ConnectToLoginServer(Port));
    // Accepted after them: the listen queue is served in order.
    EXPECT_EQ(BrowserRequest(Port, Get("/favicon.ico?x=1")), "HTTP/1.0 404\r\n") << open;
    const bool pushedOut = open == TZephraWebserver::MaxConnections;
    if (pushedOut)
      EXPECT_TRUE(ClosedByServer(idle[0], 3000));
    else
      EXPECT_EQ(RequestOn(idle[0], Get("/favicon.ico?x=0")), "HTTP/1.0 404\r\n");
    EXPECT_EQ(RequestOn(idle[1], Get("/favicon.ico?x=1")), "HTTP/1.0 404\r\n") << open;
    EXPECT_EQ(RequestOn(idle.back(), Get("/favicon.ico?x=2")), "HTTP/1.0 404\r\n") << open;
    for (const int handle : idle) close(handle);
    Server.reset();
  }
  EXPECT_TRUE(QueuedTokens().empty());
}

// Another user who read the login's state from the browser's command line sends the callback
// first: the server ends that connection without reading it, and the user's own browser then
// signs in. The other user's socket is made as that user, and connected as this one, so that
// only the socket's owner differs.
TEST_F(ZephraWebserver, AnotherUsersCallbackIsRefusedWithNoTokenTaken) {
  if (geteuid() != 0) KORVANE_SKIP_MISSING("root, to act as another user");
  Start(Port);
  for (const int family : {AF_INET, AF_INET6}) {
    if (family == AF_INET6 && BrowserRequest(Port, Get("/favicon.ico?x=1"), family).empty())
      continue;  // no IPv6 loopback here
    int handle = -1;
    {
      TScopedUnprivilegedUser other;
      handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    handle = ConnectSocketToLoginServer(handle, Port, family);
    ASSERT_GE(handle, 0) << family;
    SendAll(handle, Get("/callback?state=S1&access_token=Attacker"));
    EXPECT_TRUE(EndedWithoutAnswer(handle, 3000)) << family;
    close(handle);
    EXPECT_TRUE(QueuedTokens().empty()) << family;
  }
  EXPECT_NE(BrowserRequest(Port, Get("/callback?state=S1&access_token=T")), "");
  EXPECT_EQ(QueuedTokens(), std::vector<std::string>{"T"});
}

// A browser whose IPv6 socket reaches 127.0.0.1 through the mapped address ::ffff:127.0.0.1
// (a dual-stack socket, as some browsers make) is the user's own: its callback signs in.
TEST_F(ZephraWebserver, TheUsersOwnCallbackThroughTheMappedAddressSignsIn) {
  Start(Port);
  std::atomic<bool> done{false};
  std::string answer;
  std::thread browser([&] {
    const int handle = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int only = 0;
    setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
    address.sin6_port = htons(static_cast<uint16_t>(Port));
    if (handle >= 0 &&
        connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        SendAll(handle, Get("/callback?state=S1&access_token=Mapped"))) {
      char buffer[4096];
      ssize_t received;
      while (WaitReadable(handle) && (received = recv(handle, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(received));
    }
    if (handle >= 0) close(handle);
    done = true;
    MainThreadDispatcher().Wake();
  });
  MainThreadDispatcher().ServeUntil([&] { return done.load(); });
  browser.join();
  EXPECT_EQ(answer.rfind("HTTP/1.0 200\r\n", 0), 0u) << answer;
  EXPECT_EQ(QueuedTokens(), std::vector<std::string>{"Mapped"});
}

// The socket's own address as the kernel's IPv4 socket table writes it.
std::string TableKeyOf(int socket) {
  sockaddr_in own{};
  socklen_t length = sizeof own;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) != 0) return "";
  char key[32];
  std::snprintf(key, sizeof key, "%08X:%04X", own.sin_addr.s_addr, ntohs(own.sin_port));
  return key;
}

// The inode of the table's socket with that own address; empty when none is listed.
std::string ListedInode(const std::string& key) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user >>
        timeout >> inode;
    if (local == key) return inode;
  }
  return "";
}

// A peer that sent its callback and closed before the server looked: no process holds its
// socket any more (the tables then list it with root as owner), so nobody can say whose it
// was, and it is refused.
TEST_F(ZephraWebserver, ACallbackWhoseSocketIsClosedBeforeItIsLookedAtIsRefused) {
  Reports.clear();
  Server =
      std::make_unique<TZephraWebserver>(Port, "Logged in", "You may close", "S1",
                                         [this](uint8_t report) { Reports.push_back(report); });
  Server->Start();
  // The server listens before it reports so, and accepts nothing before the main thread has
  // taken that report.
  const TClock::time_point from = TClock::now();
  int handle = -1;
  while (handle < 0 && MillisecondsSince(from) < 10000) handle = ConnectToLoginServer(Port);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(SendAll(handle, Get("/callback?state=S1&access_token=Gone")));
  const std::string key = TableKeyOf(handle);
  close(handle);
  std::string inode = ListedInode(key);
  while (inode != "0" && MillisecondsSince(from) < 10000) inode = ListedInode(key);
  ASSERT_EQ(inode, "0") << "the closed socket is still held";
  MainThreadDispatcher().ServeUntil([this] { return !Reports.empty(); });
  EXPECT_EQ(BrowserRequest(Port, Get("/favicon.ico?x=1")), "HTTP/1.0 404\r\n");
  EXPECT_TRUE(QueuedTokens().empty());
}

TEST_F(ZephraWebserver, StopWaitsForNoOpenConnection) {
  Start(Port);
  std::vector<int> open;
  for (int i = 0; i < 10; ++i) open.push_back(ConnectToLoginServer(Port));
  const int partial = ConnectToLoginServer(Port);
  ASSERT_TRUE(SendAll(partial, std::string("GET /callback?state=S1&acc")));
  open.push_back(partial);
  // Answered after the others were accepted (the listen queue is served in order).
  EXPECT_EQ(BrowserRequest(Port, Get("/favicon.ico?x=1")), "HTTP/1.0 404\r\n");
  const TClock::time_point from = TClock::now();
  Server->Stop();
  EXPECT_LT(MillisecondsSince(from), TZephraWebserver::RequestDeadlineMs / 2);
  EXPECT_TRUE(Server->IsFinished());
  for (const int handle : open) {
    EXPECT_TRUE(ClosedByServer(handle, 1000));
    close(handle);
  }
  EXPECT_EQ(Reports, std::vector<uint8_t>{0});
  EXPECT_TRUE(QueuedTokens().empty());
}

TEST_F(ZephraWebserver, NothingAnswersOnOtherAddresses) {
  Start(Port);
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    if (ntohl(address.sin_addr.s_addr) >> 24 == 127) continue;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_NE(connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << entry->ifa_name;
    close(handle);
    ++tried;
  }
  freeifaddrs(list);
  // The loopback address itself answers.
  EXPECT_EQ(BrowserRequest(Port, Get("/favicon.ico?x=1")), "HTTP/1.0 404\r\n");
  RecordProperty("addresses_tried", tried);
}

TEST(ZephraLoginAddress, RedirectGoesToTheLoopbackHost) {
  EXPECT_EQ(ZephraLoginRedirectAddress(8089), "http://localhost:8089/implicit?login=true");
}
