/*
 * Checks that the stored proxy settings reach the network code through the provider hook, and from
 * there a real request. The fixture installs TKorvaneProxySettings::GetProxyValues as the
 * provider, so the free GetProxyValues returns what the setters stored. The last test goes the
 * whole way: a version query runs through a local test proxy to a local HTTPS server, and the
 * proxy's recorded request is examined.
 */
#include "shell/KorvaneProxySettings.h"

#include "network/HttpClient.h"
#include "network/VersionQuery.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestHttps.h"
#include "tests/shell/SettingsFixture.h"

#include <gtest/gtest.h>

namespace {

class KorvaneProxySettings : public SettingsFixture {
protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    // As the program does at start-up.
    SetProxyProvider(&TKorvaneProxySettings::GetProxyValues);
  }
  void TearDown() override {
    // The provider goes before the settings fixture is torn down, so that nothing asks for proxy
    // values from settings that are no longer set up.
    SetProxyProvider({});
    SettingsFixture::TearDown();
  }
};

}  // namespace

TEST_F(KorvaneProxySettings, TheDefaultsAskForNoProxy) {
  EXPECT_FALSE(TKorvaneProxySettings::GetUseProxy());
  EXPECT_EQ(TKorvaneProxySettings::GetServer(), "localhost");
  EXPECT_EQ(TKorvaneProxySettings::GetPort(), 8080);
  EXPECT_EQ(TKorvaneProxySettings::GetUserName(), "");
  EXPECT_EQ(TKorvaneProxySettings::GetPassword(), "");
  EXPECT_FALSE(TKorvaneProxySettings::GetAuthentication());
  // This is the free function, which asks the installed provider, so the hook is tested as well as
  // the getters above.
  const TProxyValues values = GetProxyValues();
  EXPECT_FALSE(values.Use);
  EXPECT_EQ(values.Server, "localhost");
  EXPECT_EQ(values.Port, 8080);
  EXPECT_FALSE(values.Authentication);
}

// The credentials reach the web requests only when the proxy is used and needs them.
TEST_F(KorvaneProxySettings, TheProviderGivesTheStoredValues) {
  TKorvaneProxySettings::SetServer("proxy.example");
  TKorvaneProxySettings::SetPort(3128);
  TKorvaneProxySettings::SetUserName("anna");
  TKorvaneProxySettings::SetPassword("s3cret");
  struct Case {
    bool use, authentication;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {false, false, "", ""}, {false, true, "", ""}, {true, false, "", ""}, {true, true, "anna", "s3cret"}};
  // Only the credentials are held back: server, port and both flags come through unchanged, even
  // with the proxy switched off.
  for (const Case& c : cases) {
    TKorvaneProxySettings::SetUseProxy(c.use);
    TKorvaneProxySettings::SetAuthentication(c.authentication);
    const TProxyValues values = GetProxyValues();
    EXPECT_EQ(values.Use, c.use);
    EXPECT_EQ(values.Authentication, c.authentication);
    EXPECT_EQ(values.Server, "proxy.example");
    EXPECT_EQ(values.Port, 3128);
    EXPECT_EQ(values.UserName, c.user) << c.use << c.authentication;
    EXPECT_EQ(values.Password, c.password) << c.use << c.authentication;
  }
}

TEST_F(KorvaneProxySettings, TheVersionQueryReachesTheProxyWithTheStoredUserAndPassword) {
  TScratchFolder scratch;
  TTestCertificate certificate;
  // The saved file is handed to the version service below, so that the client can verify the test
  // server.
  certificate.Save(scratch.File("ca.pem"));
  TTestVersionServer server(certificate, "<korvane><version>7.4.1</version></korvane>");
  TTestHttpProxy proxy;
  TKorvaneProxySettings::SetUseProxy(true);
  TKorvaneProxySettings::SetServer("127.0.0.1");
  TKorvaneProxySettings::SetPort(proxy.GetPort());
  TKorvaneProxySettings::SetAuthentication(true);
  TKorvaneProxySettings::SetUserName("anna");
  TKorvaneProxySettings::SetPassword("s3cret");
  // The version service is process-wide. EXPECT_NO_THROW catches a failing query, so the old
  // service is put back in that case too.
  const TVersionService old = GetVersionService();
  SetVersionService({server.Address(), scratch.File("ca.pem"), 5000});
  TVersionRecord version;
  EXPECT_NO_THROW(version = QueryOnlineVersion());
  SetVersionService(old);
  EXPECT_EQ(CompareOnlineVersion(version), 0);
  const std::string request = proxy.GetRequest();
  EXPECT_EQ(request.rfind("CONNECT " + server.Address().substr(8) + " HTTP/1.1\r\n", 0), 0u)
      << request;
  // "anna:s3cret" in Base64.
  EXPECT_NE(request.find("Proxy-Authorization: Basic YW5uYTpzM2NyZXQ=\r\n"), std::string::npos)
      << request;
}
