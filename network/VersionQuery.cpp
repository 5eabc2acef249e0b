// The version query and comparison.
#include "network/VersionQuery.h"

#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "foundation/VersionText.h"
#include "foundation/XmlNode.h"
#include "network/HttpClient.h"

#include <cctype>
#include <mutex>
#include <vector>

#include <sys/utsname.h>

// Builds the query from the machine's uname data, fetches the reply over HTTP, takes the version
// text out of its XML and ranks it against the program's own version. The service's settings sit
// behind one mutex and are copied out before the request, so a change made during a query affects
// later ones. The suppress flag acts in the comparison and does not hold back the query itself.
std::atomic<bool> SuppressUpdateCheck{false};

namespace {

std::mutex& ServiceLock() {
  static std::mutex lock;
  return lock;
}

TVersionService& Service() {
  static TVersionService service;
  return service;
}

std::vector<std::string> SplitAtDots(const std::string& text) {
  // Starting with one empty part, an empty text gives one part and "1..2" gives three, the middle
  // one empty.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TVersionService GetVersionService() {
  std::lock_guard lock(ServiceLock());
  return Service();
}

void SetVersionService(const TVersionService& service) {
  std::lock_guard lock(ServiceLock());
  Service() = service;
}

TVersionRecord ParseVersionText(const std::string& text) {
  TVersionRecord version;
  const std::vector<std::string> parts = SplitAtDots(text);
  // "5.1" gives 5, 1 and a patch of -1. A text without a dot leaves the three values at -1 and is
  // not converted, so it raises nothing even when it is no number.
  if (parts.size() >= 2) {
    version.Major = StrToInt(parts[0]);
    version.Minor = StrToInt(parts[1]);
  }
  if (parts.size() >= 3) version.Patch = StrToInt(parts[2]);
  return version;
}

std::string BuildVersionQuery() {
  utsname names{};
  std::string machine = "unknown";
  std::string system = "linux";
  if (uname(&names) == 0) {
    machine = names.machine;
    system = Lower(names.sysname);
  }
  return "cpu=" + machine + "&os=" + system + "&product=free";
}

TVersionRecord QueryOnlineVersion(const TVersionQueryOptions& options) {
  const TVersionService service = GetVersionService();
  THttpRequest request;
  request.Url = service.Address + "/license/getversion.php?" + BuildVersionQuery();
  request.TimeoutMs = service.TimeoutMs;
  request.DeadlineMs = service.DeadlineMs;
  request.Proxy = options.Proxy;
  if (options.Cancelled != nullptr) {
    // The pointer is copied into the callback, so the flag must live until the request returns; a
    // false result ends the transfer.
    const std::atomic<bool>* cancelled = options.Cancelled;
    request.Progress = [cancelled](int64_t, int64_t, int64_t, int64_t) { return !*cancelled; };
  }
  request.CAFile = service.CAFile;
  request.MaxReplyBytes = VersionReplyMaxBytes;
  const THttpReply reply = PerformHttpRequest(request);
  if (reply.Status != 200)
    throw EHttpError("The version service answered with HTTP status " +
                     std::to_string(reply.Status));
  TMemoryStream stream;
  stream.WriteString(reply.Body);
  stream.SetPosition(0);
  const TXMLFile document(stream, stream.GetSize(), false, true);
  return ParseVersionText(document.Root->FindChild("version", true)->Value);
}

int32_t CompareOnlineVersion(const TVersionRecord& version) {
  if (SuppressUpdateCheck) return 1;
  if (version.Major > KorvaneVersionMajor) return 0;
  if (version.Major < KorvaneVersionMajor) return 2;
  if (version.Minor > KorvaneVersionMinor) return 0;
  if (version.Minor < KorvaneVersionMinor) return 2;
  if (version.Patch > KorvaneVersionPatch) return 0;
  return 1;
}
