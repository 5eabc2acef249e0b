// The HTTP proxy of the program: typed access to the settings group "proxy". The password is
// kept in the desktop's secret store only, never in the settings file; without a secret store
// it lasts for the run.
#pragma once

#include "network/HttpClient.h"

#include <cstdint>
#include <string>

class TConfigHandler;

class TKorvaneProxySettings {
public:
  TKorvaneProxySettings() = delete;

  // Declares "use", "server", "port", "username", "password" (always empty) and "auth".
  static void RegisterDefaults(TConfigHandler& config);

  // Missing settings give false, the loopback host name, 8080, empty and false.
  static bool GetUseProxy();
  static std::string GetServer();
  static int32_t GetPort();
  static std::string GetUserName();
  static bool GetAuthentication();
  // From the secret store on first use in a run; a value in the settings file is ignored.
  static std::string GetPassword();

  // Setters of settings that are not declared do nothing.
  static void SetUseProxy(bool value);
  static void SetServer(const std::string& value);
  static void SetPort(int32_t value);
  static void SetUserName(const std::string& value);
  static void SetAuthentication(bool value);
  // Into the secret store at once (an empty password deletes it); without a store the password
  // is kept for this run and one warning is logged.
  static void SetPassword(const std::string& value);
  // Removes the password from the secret store and from the run.
  static void DeletePassword();
  // Forgets what this run holds, so that the next read asks the secret store again.
  static void ClearSessionPassword();

  // All values at once, as the web requests take them (SetProxyProvider); the user name and
  // password only when the proxy needs them.
  static TProxyValues GetProxyValues();
};

// The name of the local machine's loopback host.
inline constexpr const char* LoopbackHostName = "localhost";
