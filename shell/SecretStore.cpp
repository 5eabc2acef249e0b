#include "shell/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

const QString ServiceName = QStringLiteral("korvane");

class TDesktopSecretStore : public ISecretStore {
public:
  explicit TDesktopSecretStore(int timeoutMs) : TimeoutMs(timeoutMs) {}

  std::optional<std::string> Read(const std::string& key) override {
    QKeychain::ReadPasswordJob job(ServiceName);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(key));
    if (!Await(job) || job.error() != QKeychain::NoError) return std::nullopt;
    return job.textData().toStdString();
  }

  bool Write(const std::string& key, const std::string& secret) override {
    QKeychain::WritePasswordJob job(ServiceName);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(secret));
    return Await(job) && job.error() == QKeychain::NoError;
  }

  bool Delete(const std::string& key) override {
    QKeychain::DeletePasswordJob job(ServiceName);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(key));
    return Await(job) &&
           (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
  }

private:
  // The job reports through the event loop; a service that does not answer in time counts as
  // absent.
  bool Await(QKeychain::Job& job) {
    if (QCoreApplication::instance() == nullptr) return false;
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
      finished = true;
      loop.quit();
    });
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished) loop.exec();
    return finished;
  }

  int TimeoutMs;
};

std::unique_ptr<ISecretStore>& InstalledStore() {
  static std::unique_ptr<ISecretStore> store;
  return store;
}

}  // namespace

std::unique_ptr<ISecretStore> CreateDesktopSecretStore(int timeoutMs) {
  return std::make_unique<TDesktopSecretStore>(timeoutMs);
}

ISecretStore& SecretStore() {
  auto& store = InstalledStore();
  if (!store) store = CreateDesktopSecretStore();
  return *store;
}

std::unique_ptr<ISecretStore> SetSecretStore(std::unique_ptr<ISecretStore> store) {
  auto old = std::move(InstalledStore());
  InstalledStore() = std::move(store);
  return old;
}
