// HTTPS requests over libcurl for the program's web services (the version query, the cloud
// client, the project transfers). Only https addresses are followed; the peer's certificate and
// host name are always verified. The proxy comes from a provider the shell installs.
#pragma once

#include "foundation/KorvaneException.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The HTTP proxy as the settings hold it.
struct TProxyValues {
  bool Use = false;
  std::string Server = "localhost";
  int32_t Port = 8080;
  bool Authentication = false;
  std::string UserName;
  std::string Password;
};

using TProxyProvider = std::function<TProxyValues()>;
// An empty provider restores the default: no proxy.
void SetProxyProvider(TProxyProvider provider);
// The installed provider's values, or TProxyValues() without one.
TProxyValues GetProxyValues();

// A request that brought no reply: no connection, a failed certificate check, a time-out, a
// reply larger than allowed. The message says which.
class EHttpError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class TStream;

// One field of a multipart form; a file field names its file.
struct THttpFormPart {
  std::string Name;
  std::string Data;
  std::string FileName;  // empty: a plain field
  std::string ContentType;  // empty: curl's choice
  // When set, the field's bytes are read from here (from position 0, its whole size) while
  // they are sent, instead of Data: a large file is not copied.
  TStream* Source = nullptr;
};

// Bytes expected and moved so far of a running exchange; 0 for a total not yet known. The
// callback returns false to abort the exchange.
using THttpProgress = std::function<bool(int64_t downloadTotal, int64_t downloadNow,
                                         int64_t uploadTotal, int64_t uploadNow)>;

struct THttpRequest {
  std::string Method = "GET";
  std::string Url;  // https only
  std::vector<std::string> Headers;  // "Name: value"
  std::string Body;  // sent with methods other than GET
  // Sent as multipart/form-data (method POST) instead of the body when not empty; curl writes
  // the boundaries and quotes the names.
  std::vector<THttpFormPart> Form;
  THttpProgress Progress;
  // When set, the reply's body is written here as it arrives instead of into THttpReply::Body.
  TStream* BodySink = nullptr;
  // Bounds the connection (with the TLS handshake and the proxy's tunnel) and each later
  // stretch without data, not the whole exchange.
  int32_t TimeoutMs = 5000;
  // Bounds the whole exchange; 0: no bound beyond TimeoutMs's (a large transfer may take long).
  int32_t DeadlineMs = 0;
  bool UseProxy = true;  // the provider's proxy when it says to use one
  // Set: used instead of the provider's values. A thread other than the main thread passes the
  // values read there, as the provider reads the settings.
  std::optional<TProxyValues> Proxy;
  std::string CAFile;  // the certificates to trust; empty: the system's
  // A reply whose body is, or is announced to be, longer is refused.
  int64_t MaxReplyBytes = 100000000;
  // Also plain http (for lists of downloads on other hosts); the scheme is checked again on
  // every redirect.
  bool AllowPlainHttp = false;
  // The cookies the replies set are kept for this exchange alone (sent again on its redirects)
  // and returned in THttpReply::Cookies.
  bool KeepCookies = false;
};

struct THttpReply {
  int32_t Status = 0;
  std::string Header;  // the header lines of the last response, as received
  std::string Body;
  // With KeepCookies: the cookies held after the exchange, a line each in the cookie-file
  // format (domain, subdomains, path, secure, expiry, name and value between tabs), each line
  // ended by CR LF.
  std::string Cookies;
};

// A reply of any status; raises EHttpError when none could be transferred. What a body sink,
// an upload source or the progress callback raises is raised again here, after curl is done.
THttpReply PerformHttpRequest(const THttpRequest& request);
