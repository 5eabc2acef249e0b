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
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <dlfcn.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int StoreWaitMs = 100;
// Later than the store waits: the service's timer starts only when a call has come in.
constexpr int ServiceDelayMs = 200;
constexpr int DeadlineMs = 20000;

// Answers every call with an error, delayMs after it came in.
class TRefusingSecretService : public QDBusVirtualObject {
public:
  TRefusingSecretService(const QDBusConnection& connection, int delayMs)
      : Connection(connection), DelayMs(delayMs) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    message.setDelayedReply(true);
    ++Calls;
    const QDBusMessage reply =
        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                 QStringLiteral("The keyring is locked"));
    QTimer::singleShot(DelayMs, this, [this, reply] {
      Connection.send(reply);
      ++Answered;
    });
    return true;
  }

  int Calls = 0;
  int Answered = 0;

private:
  QDBusConnection Connection;
  int DelayMs;
};

// A keyring that answers at once and holds no secret: the calls a lookup or a removal makes are
// answered as an empty, unlocked keyring answers them; every other call with an error.
class TEmptyKeyring : public QDBusVirtualObject {
public:
  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    Calls.push_back(member.toStdString());
    const auto none = QVariant::fromValue(QList<QDBusObjectPath>());
    QDBusMessage reply;
    if (member == QLatin1String("GetAll")) {
      reply = message.createReply(QVariant(QVariantMap{{QStringLiteral("Collections"), none}}));
    } else if (member == QLatin1String("OpenSession") &&
               message.arguments().value(0).toString() == QLatin1String("plain")) {
      // Secrets unencrypted on the bus: the library asks for an encrypted session first.
      reply = message.createReply(
          QVariantList{QVariant::fromValue(QDBusVariant(QString())),
                       QVariant::fromValue(QDBusObjectPath(QStringLiteral("/session/1")))});
    } else if (member == QLatin1String("SearchItems")) {
      reply = message.createReply(QVariantList{none, none});
    } else {
      reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                       member);
    }
    connection.send(reply);
    return true;
  }

  std::vector<std::string> Calls;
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

// A session bus of the suite's own, with a connection that owns the secret service's name; the
// secret service library keeps its connection to the first session bus it met for the process.
class DesktopSecretStore : public testing::Test {
protected:
  static void SetUpTestSuite() {
    EnsureWidgetApplication();
    // The keychain library loads the secret service library when it first needs it.
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW);
    if (library == nullptr) return;
    dlclose(library);
    HasLibrary = true;
    Bus = new QProcess;
    // The bus goes with the test program, also when that dies.
    Bus->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    Bus->start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    if (!Bus->waitForStarted(DeadlineMs)) return;
    while (!Bus->canReadLine() && Bus->waitForReadyRead(DeadlineMs)) {
    }
    Address = new std::string(Bus->readLine().trimmed().toStdString());
    Session = new TScopedVariable("DBUS_SESSION_BUS_ADDRESS", *Address);
    // The desktop whose keyring the keychain library reaches through the secret service.
    Desktop = new TScopedVariable("XDG_CURRENT_DESKTOP", "GNOME");
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(*Address), ConnectionName());
    ServiceNamed = connection.isConnected() &&
                   connection.registerService(QStringLiteral("org.freedesktop.secrets"));
  }

  static void TearDownTestSuite() {
    QDBusConnection::disconnectFromBus(ConnectionName());
    delete Desktop;
    delete Session;
    delete Address;
    if (Bus != nullptr) {
      Bus->terminate();
      Bus->waitForFinished(DeadlineMs);
    }
    delete Bus;
  }

  void SetUp() override {
    if (!HasLibrary) KORVANE_SKIP_MISSING("libsecret-1.so.0 (tools/deps.sh)");
    if (Bus->state() != QProcess::Running) KORVANE_SKIP_MISSING("dbus-daemon (tools/deps.sh)");
    ASSERT_FALSE(Address->empty());
    ASSERT_TRUE(ServiceNamed);
  }

  // The service's calls go to `service` while the test runs.
  void Serve(QDBusVirtualObject& service) {
    Connection().registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath);
  }
  void TearDown() override {
    if (ServiceNamed)
      Connection().unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
  }

  static QDBusConnection Connection() { return QDBusConnection(ConnectionName()); }

private:
  static QString ConnectionName() { return QStringLiteral("keyring"); }

  static inline bool HasLibrary = false;
  static inline bool ServiceNamed = false;
  static inline QProcess* Bus = nullptr;
  static inline std::string* Address = nullptr;
  static inline TScopedVariable* Session = nullptr;
  static inline TScopedVariable* Desktop = nullptr;
};

TEST_F(DesktopSecretStore, AJobTheStoreGaveUpOnLivesUntilTheLateAnswerOfTheService) {
  TRefusingSecretService service(Connection(), ServiceDelayMs);
  Serve(service);
  const auto store = CreateDesktopSecretStore(StoreWaitMs);
  struct Case {
    const char* Name;
    // The operation's answer is the one for "no secret service answers".
    std::function<bool(ISecretStore&)> AnswersAsWithoutService;
  };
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
}

// A keyring that refuses at once: every operation fails as the service said, and no job stays.
TEST_F(DesktopSecretStore, AKeyringThatRefusesInTimeStoresNothing) {
  TRefusingSecretService service(Connection(), 0);
  Serve(service);
  const auto store = CreateDesktopSecretStore(DeadlineMs);
  EXPECT_EQ(store->Read("proxy/password"), std::nullopt);
  EXPECT_FALSE(store->Write("proxy/password", "secret"));
  EXPECT_FALSE(store->Delete("proxy/password"));
  EXPECT_TRUE(ServeUntil([] { return OpenJobs() == 0; }));
  EXPECT_GT(service.Calls, 0);
}

// A keyring that answers in time: the answer is the finished job's, and the job goes.
TEST_F(DesktopSecretStore, AnAnswerInTimeIsTheFinishedJobsAndTheJobGoes) {
  TEmptyKeyring keyring;
  Serve(keyring);
  // Long enough for any machine: the keyring answers at once.
  const auto store = CreateDesktopSecretStore(DeadlineMs);
  // Not stored: no secret, which differs from an empty one.
  EXPECT_EQ(store->Read("proxy/password"), std::nullopt);
  // Nothing to remove is a removal done.
  EXPECT_TRUE(store->Delete("proxy/password"));
  EXPECT_TRUE(ServeUntil([] { return OpenJobs() == 0; }));
  EXPECT_FALSE(keyring.Calls.empty());
}

}  // namespace
