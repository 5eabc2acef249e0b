/*
 * Checks the online version check from end to end: comparing version numbers, building the query
 * and sending it over HTTPS to local test servers, directly or through a proxy. The code under
 * test reads its address, certificate file, time limits, proxy and suppress switch from global
 * settings. The scoped classes set these for one block and reset them at its end, so a setting
 * does not leak into the next test. A query either returns a version or raises, and the failure
 * tests make sure that no broken reply passes as a version.
 */
#include "network/VersionQuery.h"

#include "foundation/NumberText.h"
#include "network/HttpClient.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestHttps.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The version service of a test, put back when it goes.
class TScopedVersionService {
public:
  // The current service is saved in the initializer, before the body replaces it. Nested or
  // consecutive objects are undone in reverse order, which leads back to the first service.
  TScopedVersionService(const std::string& address, const std::string& caFile,
                        int32_t timeoutMs = 5000, int32_t deadlineMs = 5000)
      : Old(GetVersionService()) {
    SetVersionService({address, caFile, timeoutMs, deadlineMs});
  }
  ~TScopedVersionService() { SetVersionService(Old); }

private:
  TVersionService Old;
};

// Ends by setting false, not the earlier value, so two of these must not be nested.
class TScopedSuppress {
public:
  explicit TScopedSuppress(bool value) { SuppressUpdateCheck = value; }
  ~TScopedSuppress() { SuppressUpdateCheck = false; }
};

class TScopedProxy {
public:
  explicit TScopedProxy(TProxyValues values) {
    // The provider is called after this constructor has returned, so it holds its own copy of the
    // values.
    SetProxyProvider([values] { return values; });
  }
  // An empty provider means no proxy, the state on which the last test depends.
  ~TScopedProxy() { SetProxyProvider({}); }
};

std::string Reply(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<korvane><product>free</product><version>" +
         version + "</version></korvane>";
}

std::string ExpectedQuery() {
  // Asks the system directly instead of using the code under test, so the expected text is
  // independent and fits whichever machine runs the tests.
  utsname names{};
  uname(&names);
  return std::string("cpu=") + names.machine + "&os=linux&product=free";
}

class VersionQuery : public testing::Test {
protected:
  void SetUp() override { Certificate.Save(CAFile); }

  TScratchFolder Scratch;
  TTestCertificate Certificate;
  // Initialized from Scratch, which therefore has to be declared first. SetUp writes the
  // certificate to this path before each test, and the client is told to trust it.
  const std::string CAFile = Scratch.File("ca.pem");
};

}  // namespace

TEST(VersionCompare, RepliesCompareWithTheProgramsVersion) {
  struct Case {
    const char* text;
    TVersionRecord version;
    int32_t result;
  };
  // 0 means the online version is newer, 1 that it matches, 2 that it is older, measured against
  // 7.4.0. A missing patch number is -1 and still matches, as "7.4" shows. Text without a dot
  // gives -1 throughout and counts as older, and a fourth part is ignored.
  const Case cases[] = {
      {"7.4", {7, 4, -1}, 1},      {"7.4.0", {7, 4, 0}, 1},     {"7.4.1", {7, 4, 1}, 0},
      {"7.3.9", {7, 3, 9}, 2},     {"7.5.0", {7, 5, 0}, 0},     {"8.0.0", {8, 0, 0}, 0},
      {"6.9.9", {6, 9, 9}, 2},     {"8", {-1, -1, -1}, 2},      {"", {-1, -1, -1}, 2},
      {"7.4.0.9", {7, 4, 0}, 1},   {"-7.-4.-1", {-7, -4, -1}, 2},
  };
  for (const Case& c : cases) {
    const TVersionRecord version = ParseVersionText(c.text);
    EXPECT_EQ(version.Major, c.version.Major) << c.text;
    EXPECT_EQ(version.Minor, c.version.Minor) << c.text;
    EXPECT_EQ(version.Patch, c.version.Patch) << c.text;
    EXPECT_EQ(CompareOnlineVersion(version), c.result) << c.text;
  }
  // With the check suppressed every version gives 1, even 8.0.0, which gave 0 above.
  TScopedSuppress suppressed(true);
  for (const Case& c : cases) EXPECT_EQ(CompareOnlineVersion(ParseVersionText(c.text)), 1) << c.text;
}

TEST(VersionCompare, OnlyDotsSplitAndEveryPartMustBeANumber) {
  // Each text has a dot, so its parts are converted, and one bad or empty part is enough to raise.
  // "7,4" below has none and gives -1 without an exception.
  for (const char* text : {"7 .4", "7.4 .0", "7,4.0", "7.x", "seven.4", "7.4.", ".4"})
    EXPECT_THROW(ParseVersionText(text), EConvertError) << text;
  EXPECT_EQ(ParseVersionText("7,4").Major, -1);
}

TEST(VersionCompare, TheQueryNamesTheRealMachineAndSystem) {
  EXPECT_EQ(BuildVersionQuery(), ExpectedQuery());
  // rfind with start 0 can match at the beginning alone, so this tests that the default address
  // starts with https.
  EXPECT_EQ(TVersionService().Address.rfind("https://", 0), 0u);
  EXPECT_EQ(TVersionService().TimeoutMs, 5000);
  EXPECT_EQ(VersionReplyMaxBytes, 65536);
}

TEST_F(VersionQuery, TheReplyOfTheServiceIsRead) {
  TTestVersionServer server(Certificate, Reply("7.4.1"));
  TScopedVersionService service(server.Address(), CAFile);
  const TVersionRecord version = QueryOnlineVersion();
  EXPECT_EQ(version.Major, 7);
  EXPECT_EQ(version.Minor, 4);
  EXPECT_EQ(version.Patch, 1);
  EXPECT_EQ(CompareOnlineVersion(version), 0);
  EXPECT_EQ(server.GetQuery(), ExpectedQuery());
}

// No reply means no version: the caller reports a failed check instead of "up to date".
TEST_F(VersionQuery, AnotherCertificateATimeOutOrNoServerRaise) {
  TTestCertificate other(2);
  // This server answers with a good version, but its certificate is not the one in the trusted
  // file. The failure must come from the certificate.
  TTestVersionServer impostor(other, Reply("7.4.0"));
  TScopedVersionService wrongCertificate(impostor.Address(), CAFile);
  EXPECT_THROW(QueryOnlineVersion(), EHttpError);

  int32_t port = 0;
  const int silent = ListenOnLoopback(port);  // accepts connections and never answers
  {
    TScopedVersionService timeOut("https://127.0.0.1:" + std::to_string(port), CAFile, 500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(QueryOnlineVersion(), EHttpError);
    // The query must wait for its 500-ms time-out; 450 allows for timer inaccuracy. A quick
    // failure would mean that something else had gone wrong.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  }
  close(silent);

  TScopedVersionService nobody("https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()), CAFile);
  EXPECT_THROW(QueryOnlineVersion(), EHttpError);
}

TEST_F(VersionQuery, AServiceThatDripsIsCutOffAtTheDeadline) {
  // A byte every 300 ms keeps every wait short of its time-out; only the bound of the whole
  // query ends it (else after 30 s).
  httplib::SSLServer server(Certificate.Certificate, Certificate.Key);
  server.Get("/license/getversion.php", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
      // Ends the reply after 100 bytes, which at 300 ms each is the 30 s mentioned above.
      if (offset >= 100) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return sink.write(" ", 1);
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  // Comes before the thread is started: leaving the test with a running, unjoined thread would end
  // the whole process.
  ASSERT_GT(port, 0);
  std::thread thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    TScopedVersionService service("https://127.0.0.1:" + std::to_string(port), CAFile, 1000,
                                  1500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(QueryOnlineVersion(), EHttpError);
    // The deadline is 1.5 s. Ten seconds is generous for a slow machine and still far below the 30
    // s of the full reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A query that its caller cancels ends too.
    std::atomic<bool> cancelled{true};
    TVersionQueryOptions options;
    // The options hold a pointer, so the flag has to live until the query returns. It is already
    // set when the query starts.
    options.Cancelled = &cancelled;
    EXPECT_THROW(QueryOnlineVersion(options), EHttpError);
  }
  // listen_after_bind returns once the server is stopped, so stop must come before join, or join
  // would wait forever.
  server.stop();
  thread.join();
  EXPECT_EQ(TVersionService().DeadlineMs, 5000);
}

TEST_F(VersionQuery, OnlyHttpsIsSpoken) {
  std::string received;
  {
    TLoopbackServer plain([&received](int socket) {
      char buffer[256];
      // Waits at most 2 s. A connection that sends nothing leaves `received` empty, so text in it
      // means that an unencrypted request was sent.
      const ssize_t n = WaitReadable(socket, 2000) ? recv(socket, buffer, sizeof buffer, 0) : 0;
      if (n > 0) received.assign(buffer, static_cast<size_t>(n));
    });
    TScopedVersionService service("http://127.0.0.1:" + std::to_string(plain.GetPort()), CAFile);
    EXPECT_THROW(QueryOnlineVersion(), EHttpError);
    // A connection of the test's own, with nothing sent, ends the server's wait.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(plain.GetPort()));
    EXPECT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(socket);
  }
  EXPECT_EQ(received, "") << "the plain request went out";
}

TEST_F(VersionQuery, RepliesWithoutAVersionRaise) {
  const std::string padding(65536 - Reply("7.4").size(), ' ');
  // The closing tag has 10 characters, so the spaces go in just before it and the reply stays
  // valid XML at exactly 65536 bytes.
  const std::string fits = Reply("7.4").insert(Reply("7.4").size() - 10, padding);
  ASSERT_EQ(fits.size(), 65536u);
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* message;  // null: a version (7, 4, x) comes back
  };
  // The second row is one byte over the limit. The empty message for "not XML" is found in any
  // text, so there it matters just that something was raised. The 404 row has a valid body, so the
  // status alone must cause the failure.
  const Case cases[] = {
      {"64 KiB", fits, 200, nullptr},
      {"64 KiB and a byte", fits + " ", 200, "larger than 65536 bytes"},
      {"no version", "<korvane><name>7.4</name></korvane>", 200, "Value version not found"},
      {"not XML", "version 7.4", 200, ""},
      {"not a number", Reply("7.four"), 200, "is an invalid integer"},
      {"status 404", Reply("7.4"), 404, "HTTP status 404"},
  };
  for (const Case& c : cases) {
    TTestVersionServer server(Certificate, c.body, c.status);
    TScopedVersionService service(server.Address(), CAFile);
    if (c.message == nullptr) {
      EXPECT_EQ(QueryOnlineVersion().Minor, 4) << c.name;
      continue;
    }
    const std::string message = RaisedMessage([] { QueryOnlineVersion(); });
    // An empty message would mean that the query had returned a version, so this check has to
    // stand next to the search below.
    EXPECT_NE(message, "") << c.name;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
  }
}

TEST_F(VersionQuery, TheProxyOfTheProviderCarriesTheQueryWithItsUserAndPassword) {
  TTestVersionServer server(Certificate, Reply("7.4.0"));
  TTestHttpProxy proxy;
  // The password contains a colon itself, so it must reach the proxy whole and not cut at that
  // character.
  TScopedProxy provider({true, "127.0.0.1", proxy.GetPort(), true, "anna", "pa:ss"});
  TScopedVersionService service(server.Address(), CAFile);
  EXPECT_EQ(CompareOnlineVersion(QueryOnlineVersion()), 1);
  const std::string request = proxy.GetRequest();
  EXPECT_NE(request.find("CONNECT " + server.Address().substr(8) + " "), std::string::npos)
      << request;
  // "anna:pa:ss" in Base64.
  EXPECT_NE(request.find("Proxy-Authorization: Basic YW5uYTpwYTpzcw==\r\n"), std::string::npos)
      << request;
}

TEST_F(VersionQuery, WithoutAuthenticationNoCredentialsGoToTheProxy) {
  TTestVersionServer server(Certificate, Reply("7.4.0"));
  TTestHttpProxy proxy;
  // User and password are filled in but the authentication flag is off; the flag has to decide,
  // not the presence of the values.
  TScopedProxy provider({true, "127.0.0.1", proxy.GetPort(), false, "anna", "secret"});
  TScopedVersionService service(server.Address(), CAFile);
  EXPECT_EQ(QueryOnlineVersion().Major, 7);
  EXPECT_EQ(proxy.GetRequest().find("Proxy-Authorization"), std::string::npos);
  // Shows that the query did go through the proxy; without this, a request that never reached it
  // would pass the check above as well.
  EXPECT_NE(proxy.GetRequest().find("CONNECT "), std::string::npos);
}

TEST(HttpClient, WithoutAProviderThereIsNoProxy) {
  const TProxyValues values = GetProxyValues();
  // Server and port have defaults even though no proxy is in use, so callers must go by Use and
  // not by whether a server name is present.
  EXPECT_FALSE(values.Use);
  EXPECT_EQ(values.Server, "localhost");
  EXPECT_EQ(values.Port, 8080);
  EXPECT_FALSE(values.Authentication);
  EXPECT_EQ(values.UserName, "");
  EXPECT_EQ(values.Password, "");
}
