// The desktop's secret store, where korvane keeps passwords instead of its settings file. When
// no secret service answers, nothing is persisted and the caller keeps the secret for the run.
#pragma once

#include <memory>
#include <optional>
#include <string>

class ISecretStore {
public:
  virtual ~ISecretStore() = default;
  // The secret of the key; none when it is not stored or the service does not answer.
  virtual std::optional<std::string> Read(const std::string& key) = 0;
  // True when the service took the secret; false also when no secret service answers.
  virtual bool Write(const std::string& key, const std::string& secret) = 0;
  virtual bool Delete(const std::string& key) = 0;
};

// The secret store of the session bus, service "korvane"; never falls back to a plain file.
// Each job is awaited at most timeoutMs milliseconds, serving the event loop meanwhile.
std::unique_ptr<ISecretStore> CreateDesktopSecretStore(int timeoutMs = 5000);

// The process-wide store: the desktop's until another is installed (tests install a fake).
ISecretStore& SecretStore();
// Installs a store (null restores the desktop's) and returns the one installed before.
std::unique_ptr<ISecretStore> SetSecretStore(std::unique_ptr<ISecretStore> store);
