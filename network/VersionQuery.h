// Asks the maker's version service for the current version and compares it with this
// program's version.
#pragma once

#include "foundation/KorvaneException.h"
#include "network/HttpClient.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// -1 stands for a part the text did not have.
struct TVersionRecord {
  int32_t Major = -1;
  int32_t Minor = -1;
  int32_t Patch = -1;
};

// Set by the main window when the command line holds "/ipcserver=": every online version then
// compares as the program's own.
extern std::atomic<bool> SuppressUpdateCheck;

// Where the version service is: an https origin (the query's path follows it), the certificates
// to trust (empty: the system's), the time-out of each wait and the bound of the whole query
// (a service that sends a byte now and then must not keep the user waiting).
struct TVersionService {
  std::string Address = "https://korvane.org";
  std::string CAFile;
  int32_t TimeoutMs = 5000;
  int32_t DeadlineMs = 5000;
};
TVersionService GetVersionService();
void SetVersionService(const TVersionService& service);

// The reply that reaches the XML reader is at most this long.
inline constexpr int64_t VersionReplyMaxBytes = 65536;

// Splits at dots only: two parts give major and minor, a third the patch. A part that is not an
// integer raises EConvertError.
TVersionRecord ParseVersionText(const std::string& text);
// "cpu=<machine>&os=<system>&product=free", e.g. "cpu=x86_64&os=linux&product=free".
std::string BuildVersionQuery();
// What a query off the main thread brings from there: the proxy (the provider reads the
// settings, which belong to the main thread), and a flag that ends the query early once set.
struct TVersionQueryOptions {
  std::optional<TProxyValues> Proxy;  // unset: the provider's
  const std::atomic<bool>* Cancelled = nullptr;
};

// The version the service names in the element "version" of its reply. A request that gets no
// reply, or a reply other than 200, raises EHttpError, as does one cancelled or past the
// service's deadline; a reply that is not XML, lacks the element or holds a part that is not a
// number raises too.
TVersionRecord QueryOnlineVersion(const TVersionQueryOptions& options = {});
// 0: the online version is newer; 1: the same (a missing patch counts as the same), or the
// check is suppressed; 2: older.
int32_t CompareOnlineVersion(const TVersionRecord& version);
