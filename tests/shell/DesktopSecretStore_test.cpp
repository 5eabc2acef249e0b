// The desktop's secret store against a secret service on a session bus of the test's own that
// answers every call only after the store has stopped waiting, as a keyring does while it asks
// the user to unlock it.
#include "shell/SecretStore.h"

#include "tests/common/MissingTool.h"
#include "tests/shell/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

constexpr int StoreWaitMs = 100;
// Later than the store waits: the service's timer starts only when a call has come in.
constexpr int ServiceDelayMs = 200;
constexpr int DeadlineMs = 20000;

// Answers every call with an error, ServiceDelayMs after it came in.
class TLateSecretService : public QDBusVirtualObject {
public:
  explicit TLateSecretService(const QDBusConnection& connection) : Connection(connection) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    message.setDelayedReply(true);
    ++Calls;
    const QDBusMessage reply =
        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                 QStringLiteral("The keyring is locked"));
    QTimer::singleShot(ServiceDelayMs, this, [this, reply] {
      Connection.send(reply);
      ++Answered;
    });
    return true;
  }

  int Calls = 0;
  int Answered = 0;

private:
  QDBusConnection Connection;
};

// The jobs the store has started and that have not finished yet.
int OpenJobs() {
  int open = 0;
  for (const QObject* child : QCoreApplication::instance()->children())
    if (child->inherits("QKeychain::Job")) ++open;
  return open;
}

// Serves the event loop, where the finished jobs are deleted, until done holds or the deadline
// has passed.
bool ServeUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(10);
  QTimer::singleShot(DeadlineMs, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

// The variable as it was, given back when the test ends.
class TScopedVariable {
public:
  TScopedVariable(const char* name, const std::string& value) : Name(name) {
    if (const char* old = std::getenv(name)) Old = old;
    setenv(name, value.c_str(), 1);
  }
  ~TScopedVariable() {
    if (Old) setenv(Name, Old->c_str(), 1);
    else unsetenv(Name);
  }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
  const char* Name;
  std::optional<std::string> Old;
};

struct Case {
  const char* Name;
  // The operation's answer is the one for "no secret service answers".
  std::function<bool(ISecretStore&)> AnswersAsWithoutService;
};

TEST(DesktopSecretStore, AJobTheStoreGaveUpOnLivesUntilTheLateAnswerOfTheService) {
  EnsureWidgetApplication();
  // The keychain library loads the secret service library when it first needs it.
  void* library = dlopen("libsecret-1.so.0", RTLD_NOW);
  if (library == nullptr) KORVANE_SKIP_MISSING("libsecret-1.so.0 (tools/deps.sh)");
  dlclose(library);

  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"),
             QStringLiteral("--print-address=1")});
  if (!bus.waitForStarted(DeadlineMs)) KORVANE_SKIP_MISSING("dbus-daemon (tools/deps.sh)");
  while (!bus.canReadLine() && bus.waitForReadyRead(DeadlineMs)) {
  }
  const std::string address = bus.readLine().trimmed().toStdString();
  ASSERT_FALSE(address.empty()) << bus.readAllStandardError().toStdString();
  {
    const TScopedVariable session("DBUS_SESSION_BUS_ADDRESS", address);
    // The desktop whose keyring the keychain library reaches through the secret service.
    const TScopedVariable desktop("XDG_CURRENT_DESKTOP", "GNOME");
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("keyring"));
    ASSERT_TRUE(connection.isConnected());
    {
      TLateSecretService service(connection);
      ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
      ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/"), &service,
                                                   QDBusConnection::SubPath));
      const auto store = CreateDesktopSecretStore(StoreWaitMs);
      const Case cases[] = {
          {"read", [](ISecretStore& s) { return s.Read("proxy/password") == std::nullopt; }},
          {"write", [](ISecretStore& s) { return !s.Write("proxy/password", "secret"); }},
          {"delete", [](ISecretStore& s) { return !s.Delete("proxy/password"); }},
      };
      for (const Case& c : cases) {
        const int answeredBefore = service.Answered;
        EXPECT_TRUE(c.AnswersAsWithoutService(*store)) << c.Name;
        // The library holds the job until the service answers; freed now, the answer would be
        // written into freed memory.
        EXPECT_EQ(OpenJobs(), 1) << c.Name;
        EXPECT_EQ(service.Answered, answeredBefore) << c.Name;
        // Once the service has answered, the job finishes and goes.
        ASSERT_TRUE(ServeUntil([&] { return OpenJobs() == 0 && service.Answered == service.Calls; }))
            << c.Name;
        EXPECT_GT(service.Answered, answeredBefore) << c.Name;
      }
      connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
      connection.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring"));
  }
  bus.terminate();
  EXPECT_TRUE(bus.waitForFinished(DeadlineMs));
}

}  // namespace
