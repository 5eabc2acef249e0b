#include "shell/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>

namespace {

const QString ServiceName = QStringLiteral("korvane");

// What a job reported, kept apart from the job: the waiting call may have given up on it.
struct TJobOutcome {
  bool Finished = false;
  QKeychain::Error Error = QKeychain::NoError;
  std::string Text;
};

class TDesktopSecretStore : public ISecretStore {
public:
  explicit TDesktopSecretStore(int timeoutMs) : TimeoutMs(timeoutMs) {}

  std::optional<std::string> Read(const std::string& key) override {
    if (QCoreApplication::instance() == nullptr) return std::nullopt;
    auto* job = NewJob<QKeychain::ReadPasswordJob>(key);
    const TJobOutcome outcome = Await(job, [job](TJobOutcome& result) {
      result.Text = job->textData().toStdString();
    });
    if (!outcome.Finished || outcome.Error != QKeychain::NoError) return std::nullopt;
    return outcome.Text;
  }

  bool Write(const std::string& key, const std::string& secret) override {
    if (QCoreApplication::instance() == nullptr) return false;
    auto* job = NewJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(QString::fromStdString(secret));
    const TJobOutcome outcome = Await(job, {});
    return outcome.Finished && outcome.Error == QKeychain::NoError;
  }

  bool Delete(const std::string& key) override {
    if (QCoreApplication::instance() == nullptr) return false;
    auto* job = NewJob<QKeychain::DeletePasswordJob>(key);
    const TJobOutcome outcome = Await(job, {});
    return outcome.Finished &&
           (outcome.Error == QKeychain::NoError || outcome.Error == QKeychain::EntryNotFound);
  }

private:
  // The secret service library keeps the job's address until the service answers and writes
  // its answer there however late that is: a job freed when the wait ran out had the answer
  // written into freed memory, corrupting the heap. A job therefore lives until it finishes
  // and then deletes itself; the application owns the jobs still open when it ends, once no
  // answer can arrive any more.
  template <class TJob>
  static TJob* NewJob(const std::string& key) {
    auto* job = new TJob(ServiceName, QCoreApplication::instance());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    return job;
  }

  // Starts the job and serves the event loop until it finishes, TimeoutMs at most: a service
  // that does not answer in time counts as absent. `read` takes the job's data when it finishes.
  TJobOutcome Await(QKeychain::Job* job, std::function<void(TJobOutcome&)> read) const {
    auto outcome = std::make_shared<TJobOutcome>();
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [outcome, read = std::move(read)](QKeychain::Job* finished) {
                       outcome->Finished = true;
                       outcome->Error = finished->error();
                       if (read) read(*outcome);
                     });
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!outcome->Finished) loop.exec();
    return *outcome;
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
