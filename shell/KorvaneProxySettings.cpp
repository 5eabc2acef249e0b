/*
 * Reads and writes the proxy settings through the shared config handler and keeps the password on
 * a separate path. RegisterDefaults has to run first, because setters of undeclared settings have
 * no effect. The password lives in one process-wide session value, filled from the secret store on
 * the first read or by a setter. The password methods blank the copy in the settings, except for
 * the one that just forgets the session value.
 */
#include "shell/KorvaneProxySettings.h"

#include <optional>
#include <utility>

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "shell/SecretStore.h"

namespace {

const char* const Group = "proxy";
const char* const PasswordKey = "proxy/password";
constexpr int32_t WarningCategoryGeneral = 4096;
constexpr int32_t WarningLevel = 3;

// An empty string in Value counts as known and stops further reads of the store; no value at all
// means that the store has yet to be asked.
struct TSessionPassword {
  std::optional<std::string> Value;  // none until read from the store or set
  bool Warned = false;
};

TSessionPassword& Session() {
  static TSessionPassword session;
  return session;
}

// Nothing the user entered goes into the settings file.
void ClearStoredText() { ConfigHandler().SetString(Group, "password", "", false); }

}  // namespace

void TKorvaneProxySettings::RegisterDefaults(TConfigHandler& config) {
  config.RegisterDefault(Group, "use", "0");
  config.RegisterDefault(Group, "server", LoopbackHostName);
  config.RegisterDefault(Group, "port", "8080");
  // A port is a 16-bit number and 0 cannot be connected to, hence 1 to 65535.
  config.RegisterRange(Group, "port", 1, 65535);
  config.RegisterDefault(Group, "username", "");
  config.RegisterDefault(Group, "password", "");
  config.RegisterDefault(Group, "auth", "0");
  // Wipes a password that the settings may already hold. It has to follow the declaration to take
  // effect.
  config.SetString(Group, "password", "", false);
}

bool TKorvaneProxySettings::GetUseProxy() {
  return ConfigHandler().GetBoolDefault(Group, "use", false);
}

std::string TKorvaneProxySettings::GetServer() {
  return ConfigHandler().GetStringDefault(Group, "server", LoopbackHostName);
}

int32_t TKorvaneProxySettings::GetPort() {
  return ConfigHandler().GetIntDefault(Group, "port", 8080);
}

std::string TKorvaneProxySettings::GetUserName() {
  return ConfigHandler().GetStringDefault(Group, "username", "");
}

bool TKorvaneProxySettings::GetAuthentication() {
  return ConfigHandler().GetBoolDefault(Group, "auth", false);
}

std::string TKorvaneProxySettings::GetPassword() {
  TSessionPassword& session = Session();
  ClearStoredText();
  if (!session.Value) {
    // The wait for the secret service serves the events, a settings dialog among them: a
    // password saved there meanwhile is newer than the service's answer to the read.
    std::optional<std::string> stored = SecretStore().Read(PasswordKey);
    // A missing password is kept as an empty one, so the store is not asked again at each request.
    if (!session.Value) session.Value = std::move(stored).value_or("");
  }
  return *session.Value;
}

void TKorvaneProxySettings::SetUseProxy(bool value) {
  ConfigHandler().SetBool(Group, "use", value, false);
}

void TKorvaneProxySettings::SetServer(const std::string& value) {
  ConfigHandler().SetString(Group, "server", value, false);
}

void TKorvaneProxySettings::SetPort(int32_t value) {
  ConfigHandler().SetInt(Group, "port", value, false);
}

void TKorvaneProxySettings::SetUserName(const std::string& value) {
  ConfigHandler().SetString(Group, "username", value, false);
}

void TKorvaneProxySettings::SetAuthentication(bool value) {
  ConfigHandler().SetBool(Group, "auth", value, false);
}

void TKorvaneProxySettings::SetPassword(const std::string& value) {
  TSessionPassword& session = Session();
  // Set before the store is called, so that a read during the wait already gets the new password.
  session.Value = value;
  ClearStoredText();
  const bool stored =
      value.empty() ? SecretStore().Delete(PasswordKey) : SecretStore().Write(PasswordKey, value);
  // A failed delete stays silent. Warned is not reset when the session password is cleared, so the
  // warning comes once per run.
  if (!stored && !value.empty() && !session.Warned) {
    session.Warned = true;
    LogException(EKorvane("No secret store answers: the proxy password is kept for this session "
                          "only"),
                 WarningCategoryGeneral, WarningLevel);
  }
}

void TKorvaneProxySettings::DeletePassword() {
  // Empty and not reset: a later read then gives an empty password without asking the store, even
  // if the delete fails.
  Session().Value = std::string();
  ClearStoredText();
  SecretStore().Delete(PasswordKey);
}

void TKorvaneProxySettings::ClearSessionPassword() { Session().Value.reset(); }

TProxyValues TKorvaneProxySettings::GetProxyValues() {
  TProxyValues values;
  values.Use = GetUseProxy();
  values.Server = GetServer();
  values.Port = GetPort();
  values.Authentication = GetAuthentication();
  // With the proxy off, or on without authentication, the secret store is not touched.
  if (values.Use && values.Authentication) {
    values.UserName = GetUserName();
    values.Password = GetPassword();
  }
  return values;
}
