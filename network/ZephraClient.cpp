// The cloud platform's client, its synchronisation thread and its cache file.
#include "network/ZephraClient.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/XmlNode.h"
#include "network/HttpClient.h"
#include "network/ZephraWebserver.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>

namespace {

// Signs in to the cloud platform, sends the requests for members, assets, sources and files, and
// keeps the local asset list in step with the platform. StartLogin opens a local server and the
// browser; the token comes back as a module event, which fetches the member and, with a loaded
// cache, starts TZephraUpdateThread. That thread compares its own clones page by page and hands
// differences to the main thread, where OnAssetChange applies them to Assets. The client's
// requests meet in Perform, and their parsed replies land in LastResult. Close stops server and
// thread before writing the cache.
const char* const TokenEvent = "zephra_accesstoken_received";
const char* const FormContentType = "Content-Type: application/x-www-form-urlencoded";
// A cache file beyond this size is not read.
constexpr int64_t MaxCacheBytes = 64 * 1024 * 1024;

// The general warnings category of the crash log.
constexpr int32_t WarningCategoryGeneral = 4096;

void Warn(const std::string& text) {
  if (TCrashLogger* logger = GetCrashLogger())
    logger->AddWarning(text, WarningCategoryGeneral, true, 3, false);
}

bool IsSuccess(int32_t status) { return status >= 200 && status < 300; }

// Sixteen random bytes become 32 hex digits, high half first: 0xA7 gives "a7". RAND_bytes returns
// 1 on success only; anything else raises, so a login does not go ahead with a predictable value.
std::string RandomState() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw EZephraError("No random state for the login");
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// "mmmm dd, yyyy HH:MM:SS" in English whatever the locale.
std::string AssetDateNow() {
  static const char* const months[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
  // localtime_r fills a tm of this call's own, unlike localtime with its shared buffer. tm_mon
  // counts from 0 and so indexes the table directly; tm_year counts from 1900, so 124 is printed
  // as 2024.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d, %04d %02d:%02d:%02d", months[local.tm_mon],
                local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Folds ASCII letters alone, so the sort order does not depend on the locale and the bytes of a
// UTF-8 character pass through unchanged.
char LowerAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // Compared as unsigned bytes, so non-ASCII characters come after the ASCII ones; as plain char
  // they could be negative and come first. "alpha" is below "Zeta" here, whereas a plain
  // comparison puts the capital first.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        return static_cast<unsigned char>(LowerAZ(x)) <
                                               static_cast<unsigned char>(LowerAZ(y));
                                      });
}

void SortByName(TZephraNodeList& assets, bool ignoreCase) {
  // The stable sort leaves assets of equal name in their former order. Positions in the list
  // change, so an index taken before a sort may mean another asset afterwards.
  std::stable_sort(assets.begin(), assets.end(), [ignoreCase](const auto& a, const auto& b) {
    return ignoreCase ? LessIgnoringCase(a->Name, b->Name) : a->Name < b->Name;
  });
}

// The path goes in without a leading slash, its values already encoded by the caller.
std::string ApiAddress(const TZephraPlatform& platform, const std::string& path) {
  return platform.ApiBase + "/api/v1/" + path;
}

}  // namespace

// With both defaults empty, StartLogin refuses with ZEPHRA_ERROR_NOPLATFORM until the settings
// name a platform.
void RegisterZephraDefaults(TConfigHandler& config) {
  config.RegisterDefault("zephra", "apibase", "");
  config.RegisterDefault("zephra", "clientid", "");
}

// Trailing slashes are taken off the base address because ApiAddress puts its own slash in front
// of "api"; a base of nothing but slashes ends up empty and counts as missing.
TZephraPlatform ZephraPlatformFromSettings() {
  TZephraPlatform platform;
  platform.ApiBase = ConfigHandler().GetStringDefault("zephra", "apibase", "");
  platform.ClientId = ConfigHandler().GetStringDefault("zephra", "clientid", "");
  while (!platform.ApiBase.empty() && platform.ApiBase.back() == '/') platform.ApiBase.pop_back();
  return platform;
}

// Works byte by byte: a space becomes "%20", "&" becomes "%26", and a two-byte UTF-8 character
// becomes two groups, so a value cannot end its parameter early. The text is cut at its first zero
// byte.
std::string ZephraURLEncode(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string result;
  for (const char c : text) {
    if (c == '\0') break;
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      std::string_view("!$'()*-.@_").find(c) != std::string_view::npos;
    if (keep) {
      result += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      result += '%';
      result += digits[byte >> 4];
      result += digits[byte & 15];
    }
  }
  return result;
}

// ---- synchronisation ---------------------------------------------------------------------

TZephraUpdateThread::TZephraUpdateThread(TZephraPlatform platform, std::string token,
                                         TThreadCallback threadCallback,
                                         TChangeCallback changeCallback, std::string memberId)
    : Platform(std::move(platform)),
      Token(std::move(token)),
      MemberId(std::move(memberId)),
      ThreadCallback(std::move(threadCallback)),
      ChangeCallback(std::move(changeCallback)) {}

TZephraUpdateThread::~TZephraUpdateThread() { Stop(); }

// Marks the asset and its sources as unseen; the pages read later clear the mark, and what still
// carries it at the end is reported as deleted. Records must be added before Start, since the
// thread then uses the list without a lock.
void TZephraUpdateThread::AddCachedAsset(std::unique_ptr<TZephraNodeData> record) {
  record->NotSeen = true;
  for (auto& source : record->Sources) source->NotSeen = true;
  Cached.push_back(std::move(record));
}

void TZephraUpdateThread::Start() {
  if (!Thread.joinable()) Thread = std::thread([this] { Execute(); });
}

// The flag is set under PauseLock so that it cannot change between the moment Pause tests it and
// the moment Pause sleeps; the wake-up would otherwise be lost and the pause run its full time.
void TZephraUpdateThread::Terminate() {
  {
    std::lock_guard lock(PauseLock);
    Terminated = true;
  }
  PauseWake.notify_all();
}

// Silencing comes first, so that a report already waiting for the main thread does nothing when it
// is served. The thread may be blocked in Synchronize at this point; joining straight away would
// then deadlock, so the main thread keeps serving calls until Finished is set. A thread that was
// not started needs no wait.
void TZephraUpdateThread::Stop() {
  Silenced = true;
  Terminate();
  if (!Thread.joinable()) return;
  MainThreadDispatcher().ServeUntil([this] { return Finished.load(); });
  Thread.join();
}

// Sleeps for the given time, or until Terminate ends it early; returns at once when termination
// was asked for before.
void TZephraUpdateThread::Pause(int32_t ms) {
  std::unique_lock lock(PauseLock);
  PauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated.load(); });
}

void TZephraUpdateThread::DoChange(TZephraUpdateAssetType what,
                                   std::unique_ptr<TZephraNodeData>& record) {
  // Silenced is tested here to spare the hand-over, and again on the main thread, because Stop may
  // have set it while the call was waiting. The record is captured by reference: this relies on
  // Synchronize coming back only after the call has run, and it lets the callback move the record
  // out.
  if (Silenced) return;
  MainThreadDispatcher().Synchronize([this, what, &record] {
    if (!Silenced && ChangeCallback) ChangeCallback(what, record);
  });
}

// Reads page after page until the last one, a termination or too many failures in a row. Deletions
// wait for the last page, since before that an unseen asset may still turn up; a run that breaks
// off therefore reports no asset as deleted.
void TZephraUpdateThread::Execute() {
  const auto report = [this](uint8_t what) {
    if (Silenced) return;
    MainThreadDispatcher().Synchronize([this, what] {
      if (!Silenced && ThreadCallback) ThreadCallback(what);
    });
  };
  report(ReportStarted);
  int32_t offset = 0;
  int32_t failures = 0;
  while (!Terminated) {
    bool lastPage = false;
    if (ReadPage(offset, lastPage)) {
      failures = 0;
      if (lastPage) {
        // Running backwards keeps the indexes still to come valid after an erase. The record is
        // reported first and erased next, and only then follows the done report with an empty
        // pointer.
        for (size_t i = Cached.size(); i-- > 0 && !Terminated;) {
          if (!Cached[i]->NotSeen) continue;
          DoChange(TZephraUpdateAssetType::zuaDeleteAsset, Cached[i]);
          Cached.erase(Cached.begin() + static_cast<std::ptrdiff_t>(i));
          std::unique_ptr<TZephraNodeData> none;
          DoChange(TZephraUpdateAssetType::zuaDeleteAssetDone, none);
        }
        break;
      }
      offset += PageSize;
      Pause(PauseMs);
    } else if (++failures >= MaxPageTries) {
      if (!Terminated)
        Warn("The cloud synchronisation stopped: the assets from offset " +
             std::to_string(offset) + " could not be read " + std::to_string(failures) +
             " times");
      break;
    } else {
      // The wait doubles with the failures in a row: twice PauseMs after the first, four times
      // after the second. The offset stays, so the same page is asked for again, and a page that
      // succeeds sets the count back to 0.
      Pause(PauseMs << failures);
    }
  }
  report(ReportFinished);
  // Finished is set before the wake-up because the wait in Stop tests it; the other way round the
  // main thread could look too early and go back to waiting.
  Finished = true;
  MainThreadDispatcher().Wake();
}

// Returns false when the request fails, the status is not 200, the reply is no JSON object or
// termination was asked for; Execute then retries the same offset. Request and parsing come before
// the first comparison, so a page that fails there has changed no cached record. The thread builds
// its own request instead of using the client's Perform, whose result fields belong to the main
// thread.
bool TZephraUpdateThread::ReadPage(int32_t offset, bool& lastPage) {
  THttpRequest request;
  request.Url = ApiAddress(Platform, "members/" + ZephraURLEncode(MemberId) + "/assets?limit=" +
                                         std::to_string(PageSize) + "&offset=" +
                                         std::to_string(offset));
  request.Headers = {FormContentType, "Authorization: Bearer " + Token};
  request.CAFile = Platform.CAFile;
  request.TimeoutMs = Platform.TimeoutMs;
  request.UseProxy = false;
  request.MaxReplyBytes = TZephraClient::MaxJSONReplyBytes;
  // Returning false breaks off a running transfer, so Stop need not wait for the time-out.
  request.Progress = [this](int64_t, int64_t, int64_t, int64_t) { return !Terminated.load(); };
  THttpReply reply;
  try {
    reply = PerformHttpRequest(request);
  } catch (const EHttpError&) {
    return false;
  }
  if (reply.Body.empty() || reply.Status != 200 || reply.Body[0] != '{') return false;
  std::unique_ptr<TZephraData> data;
  try {
    data = TZephraData::Parse(reply.Body);
  } catch (const EZephraJSONError&) {
    return false;
  }
  for (int32_t i = 0; const TZephraData* item = data->GetChild("assets", i); ++i) {
    if (Terminated) return false;
    std::unique_ptr<TZephraNodeData> server =
        TZephraNodeData::CreateFromData(item, TZephraNodeKind::Asset);
    // Counts as new until a cached record with the same id turns up. A known asset is marked as
    // seen and has its sources compared; a changed name or description is not looked at here.
    server->IsNew = true;
    for (auto& cached : Cached) {
      if (cached->ID != server->ID) continue;
      server->IsNew = false;
      cached->NotSeen = false;
      CompareSources(*cached, *server);
    }
    if (server->IsNew) {
      // The callback may take the record for the client's list, so it gets a copy. The original
      // joins Cached, so that the same id on a later page is not reported as new again.
      std::unique_ptr<TZephraNodeData> copy = server->Clone();
      DoChange(TZephraUpdateAssetType::zuaAddAsset, copy);
      Cached.push_back(std::move(server));
    }
  }
  // A reply without a next link is the last page, which lets Execute begin with the deletions.
  lastPage = data->GetValue("_link_next").empty();
  return true;
}

// Marks the cached sources as unseen, clears the mark of those the server lists, then drops the
// rest. With 1 and 2 cached and 2 and 3 on the server, 3 is reported as added and 1 as deleted.
// Two sources are the same when both their own id and their asset's id agree.
void TZephraUpdateThread::CompareSources(TZephraNodeData& cached, const TZephraNodeData& server) {
  for (auto& source : cached.Sources) source->NotSeen = true;
  for (const auto& source : server.Sources) {
    bool isNew = true;
    for (auto& known : cached.Sources) {
      if (known->ID == source->ID && known->AssetID == source->AssetID) {
        isNew = false;
        known->NotSeen = false;
      }
    }
    if (isNew) {
      // One copy goes to the callback, which may keep it, and a second one into the cache; the
      // server's record is const and stays whole.
      std::unique_ptr<TZephraNodeData> copy = source->Clone();
      DoChange(TZephraUpdateAssetType::zuaAddSource, copy);
      cached.Sources.push_back(source->Clone());
    }
  }
  // Goes backwards because erasing moves the later entries, and reports each source before the
  // erase frees it.
  for (size_t i = cached.Sources.size(); i-- > 0;) {
    if (!cached.Sources[i]->NotSeen) continue;
    DoChange(TZephraUpdateAssetType::zuaDeleteSource, cached.Sources[i]);
    cached.Sources.erase(cached.Sources.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// ---- client ---------------------------------------------------------------------------

struct TZephraClient::TExchange {
  // Perform moves the parts out, so one exchange sends its form once. A form that is not empty
  // also turns the request into a POST.
  std::vector<THttpFormPart> Form;
  // Sent only without a form.
  std::string ContentType = FormContentType;
  // Filled in by Perform once a reply is there; it stays 0 when the request got none.
  int32_t Status = 0;
  std::string Header;
  std::string Cookies;
  std::string Body;
  TStream* Sink = nullptr;  // receives the body instead of Body
};

TZephraClient::TZephraClient(TZephraPlatform platform, TStateCallback onStateChange,
                             TProgressCallback onProgress, std::string loginPageTitle,
                             std::string loginPageContent)
    : Platform(std::move(platform)),
      LoginPageTitle(std::move(loginPageTitle)),
      LoginPageContent(std::move(loginPageContent)) {
  // The starting state is reported through the parameter, before the member is set and before the
  // cache is read, so the receiver must not rely on a finished client yet.
  if (onStateChange) onStateChange(static_cast<uint8_t>(TZephraClientState::zpNotAuthorized), "");
  OnStateChange = std::move(onStateChange);
  OnProgress = std::move(onProgress);
  CacheFileName = Platform.CacheFileName;
  if (CacheFileName.empty()) {
    std::string folder;
    ModuleEventHandler().CallGetText("getkorvaneshellfolder", folder);
    // Without the program's folder there is no cache (never one in the working folder).
    if (!folder.empty()) {
      if (folder.back() != '/') folder += '/';
      CacheFileName = folder + "zephra_cache.xml";
    }
  }
  // The cache has to be loaded before the token event is registered: the event starts the
  // synchronisation only when CacheLoaded is set and there are assets.
  LoadCache();
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          TokenEvent, [this](const std::string& token) { OnAccessTokenReceived(token); }),
      "MODULE_ZEPHRA");
}

// Ends server and thread but writes no cache; that takes a call of Close beforehand. The threads
// go first because their callbacks use this object.
TZephraClient::~TZephraClient() {
  StopThreads();
  ModuleEventHandler().UnregisterEvent(TokenEvent);
}

void TZephraClient::StopThreads() {
  LoginServer.reset();
  SyncThread.reset();
}

void TZephraClient::Close() {
  if (Closed) return;
  // Set before the work, so a second call, even one served while the threads are being stopped,
  // returns at once. With the threads gone, no report of theirs can change Assets during the save.
  // A failed save is logged and not passed on.
  Closed = true;
  StopThreads();
  try {
    SaveCache();
  } catch (const std::exception& error) {
    Warn(std::string("The cloud cache could not be written: ") + error.what());
  }
}

// A file that is not there is no error and leaves the client without a cache, silently. A file
// that is there but cannot be read or parsed is logged and ignored.
void TZephraClient::LoadCache() {
  if (CacheFileName.empty()) return;
  std::ifstream file(CacheFileName, std::ios::binary);
  if (!file) return;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0);
  try {
    // tellg gives -1 when it fails, so a negative size ends here too, before it could be turned
    // into a huge string length.
    if (size < 0 || size > MaxCacheBytes) throw EZephraError("the file is too large");
    std::string text(static_cast<size_t>(size), '\0');
    if (!file.read(text.data(), size)) throw EZephraError("the file cannot be read");
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
    const TXMLFile document(stream, stream.GetSize(), false, true);
    // Read into a list of its own and moved over at the end, so that an error halfway leaves no
    // partial list. CacheLoaded becomes true even for a cache without assets.
    TZephraNodeList assets;
    LoadZephraCache(*document.Root, assets);
    Assets = std::move(assets);
    CacheLoaded = true;
  } catch (const std::exception& error) {
    // A damaged cache counts as none: the assets come from the platform again.
    Assets.clear();
    CacheLoaded = false;
    Warn("The cloud cache " + CacheFileName + " was ignored: " + error.what());
  }
}

void TZephraClient::SaveCache() const {
  if (CacheFileName.empty()) return;
  TXMLFile document(true);
  for (const auto& asset : Assets) SaveZephraNodeToXML(*asset, *document.Root);
  document.SaveToFile(CacheFileName, true);
}

TZephraNodeData* TZephraClient::Asset(int32_t index) const {
  if (index < 0 || index >= GetAssetCount()) return nullptr;
  return Assets[static_cast<size_t>(index)].get();
}

TZephraNodeData* TZephraClient::FindAsset(const std::string& id) const {
  for (const auto& asset : Assets)
    if (asset->ID == id) return asset.get();
  return nullptr;
}

void TZephraClient::NotifyState(const std::string& text) {
  if (OnStateChange) OnStateChange(static_cast<uint8_t>(State), text);
}

// Guards the request methods. ReadResponse takes State back to zpNotAuthorized on a 401 reply with
// a body, after which these methods raise until a new token has come in.
void TZephraClient::CheckState() const {
  if (State != TZephraClientState::zpAccessToken) throw EZephraError("Invalid state.");
  if (TokenAccess.empty()) throw EZephraError("No access token received.");
}

// Takes over the base address and the client id alone; port, certificates, time-out and cache file
// stay as constructed. Without a source the platform given at construction remains in use.
void TZephraClient::ReadPlatformSource() {
  if (!PlatformSource) return;
  TZephraPlatform current = PlatformSource();
  Platform.ApiBase = std::move(current.ApiBase);
  Platform.ClientId = std::move(current.ClientId);
}

// Puts a new login in place of a running one: the old server goes first, since its successor is
// given the same port, and the platform is read afresh so that changed settings count. A refusal
// both sets LoginError and raises; it leaves State as it was.
void TZephraClient::StartLogin() {
  StopLoginServer();
  ReadPlatformSource();
  LoginError.clear();
  const char* refusal = nullptr;
  // An address that is there but not https is refused as such, not taken for a missing one.
  if (!Platform.ApiBase.empty() && Platform.ApiBase.rfind("https://", 0) != 0)
    refusal = "ZEPHRA_ERROR_NOTHTTPS";
  else if (Platform.ApiBase.empty() || Platform.ClientId.empty())
    refusal = "ZEPHRA_ERROR_NOPLATFORM";
  if (refusal != nullptr) {
    LoginError = StringResources().GetString(refusal);
    throw EZephraError(LoginError);
  }
  // Drawn before the server is built: the server gets it now, and AuthorizationAddress sends it to
  // the platform later. Both have to carry the same value.
  LoginState = RandomState();
  // The server's reports carry its generation, so that a replaced server cannot touch its
  // successor.
  const uint64_t generation = ++LoginGeneration;
  LoginServer = std::make_unique<TZephraWebserver>(
      Platform.LoginPort, LoginPageTitle, LoginPageContent, LoginState,
      [this, generation](uint8_t report) { OnLoginServerEvent(generation, report); });
  LoginServer->Start();
  State = TZephraClientState::zpAuthorizationPending;
  NotifyState("");
}

void TZephraClient::StopLoginServer() { LoginServer.reset(); }

// The redirect address is formed from the same LoginPort the server was given, so that the browser
// comes back to it. State, client id and redirect are encoded because each sits inside a query
// parameter.
std::string TZephraClient::AuthorizationAddress() const {
  return ApiAddress(Platform, "oauth/authorize?response_type=token&client_id=" +
                                  ZephraURLEncode(Platform.ClientId) + "&redirect_uri=" +
                                  ZephraURLEncode(ZephraLoginRedirectAddress(Platform.LoginPort)) +
                                  "&state=" + ZephraURLEncode(LoginState));
}

void TZephraClient::OnLoginServerEvent(uint64_t generation, uint8_t report) {
  // Reports of a server that was stopped or replaced are dropped here; with generation 2 running,
  // a late report of generation 1 has no effect.
  if (LoginServer == nullptr || generation != LoginGeneration) return;
  switch (report) {
    case TZephraWebserver::ReportListening:
      // Without the browser no sign-in can come: the login ends here, and says why.
      if (!ShellOpenDocument(AuthorizationAddress())) {
        // Terminate asks the server to end but does not destroy it, because this code runs inside
        // one of its own callbacks.
        LoginServer->Terminate();
        LoginError = StringResources().GetString("ZEPHRA_ERROR_NOBROWSER");
        State = TZephraClientState::zpError;
        NotifyState(LoginError);
      }
      break;
    case TZephraWebserver::ReportCannotListen:
      if (OnProgress) OnProgress(16, "");
      LoginServer->Terminate();
      break;
    default:
      break;
  }
}

// Runs for the token event. State and TokenAccess are set before GetMember, since CheckState
// demands both. A rejected token may turn State back during that call, so NotifyState comes last
// and passes on the state that holds in the end. An empty token means not authorized.
void TZephraClient::OnAccessTokenReceived(const std::string& token) {
  ReceivedToken = token;
  if (!token.empty()) {
    State = TZephraClientState::zpAccessToken;
    TokenAccess = token;
    if (GetMember() && LastResult != nullptr) {
      if (const TZephraData* member = LastResult->GetChild("member", 0))
        MemberId = member->GetValue("id");
    }
    // Without cached assets there is nothing to compare, and no thread is started. The old thread
    // is ended before the generation moves on, so two synchronisations do not run side by side.
    if (CacheLoaded && !Assets.empty() && !MemberId.empty()) {
      SyncThread.reset();
      SyncFinished = false;
      const uint64_t generation = ++SyncGeneration;
      auto thread = std::make_unique<TZephraUpdateThread>(
          Platform, TokenAccess,
          [this, generation](uint8_t report) { OnSyncThreadEvent(generation, report); },
          [this](TZephraUpdateAssetType what, std::unique_ptr<TZephraNodeData>& record) {
            OnAssetChange(what, record);
          },
          MemberId);
      // The thread gets clones, so that it can compare and erase in its own list while Assets
      // stays with the main thread.
      for (const auto& asset : Assets) thread->AddCachedAsset(asset->Clone());
      SyncThread = std::move(thread);
      SyncThread->Start();
    }
  } else {
    State = TZephraClientState::zpNotAuthorized;
  }
  NotifyState(token);
}

void TZephraClient::OnSyncThreadEvent(uint64_t generation, uint8_t report) {
  // A late report of a replaced thread would otherwise mark the new synchronisation as finished.
  if (generation != SyncGeneration) return;
  if (report == TZephraUpdateThread::ReportFinished) SyncFinished = true;
}

void TZephraClient::OnAssetChange(TZephraUpdateAssetType what,
                                  std::unique_ptr<TZephraNodeData>& record) {
  // The callback comes before the change, while the record is still whole and a deleted asset is
  // still in Assets. After zuaDeleteAssetDone the pointer is null, so the callback must allow for
  // that.
  if (ChangeCallback) ChangeCallback(what, record.get());
  switch (what) {
    case TZephraUpdateAssetType::zuaAddAsset:
      // Moves the record out of the copy the thread made for this call. For the deletions below
      // the record is the thread's own: it is read here and freed there.
      Assets.push_back(std::move(record));
      SortByName(Assets, true);
      break;
    case TZephraUpdateAssetType::zuaDeleteAsset:
      for (auto it = Assets.begin(); it != Assets.end(); ++it) {
        if ((*it)->ID == record->ID) {
          Assets.erase(it);
          break;
        }
      }
      break;
    case TZephraUpdateAssetType::zuaAddSource:
      // When the client no longer has the asset, the source is not taken and is freed with the
      // thread's copy.
      if (TZephraNodeData* asset = FindAsset(record->AssetID))
        asset->Sources.push_back(std::move(record));
      break;
    case TZephraUpdateAssetType::zuaDeleteSource:
      if (TZephraNodeData* asset = FindAsset(record->AssetID)) {
        for (auto it = asset->Sources.begin(); it != asset->Sources.end(); ++it) {
          if ((*it)->ID == record->ID) {
            asset->Sources.erase(it);
            break;
          }
        }
      }
      break;
    default:
      break;
  }
}

// ---- requests ---------------------------------------------------------------------------

bool TZephraClient::Perform(const std::string& method, const std::string& path,
                            const std::string& body, bool readResponse, TExchange* exchange) {
  // Sends a request and stores its outcome for the calling method. Returns true for a status of
  // 200 to 299. With readResponse the reply replaces LastResult and the related fields; without it
  // the body goes to the exchange, and a reply leaves those fields alone. What a caller needs from
  // LastResult it must take before the next request.
  THttpRequest request;
  request.Method = method;
  request.Url = ApiAddress(Platform, path);
  // A form gets its content type from the HTTP client, as a multipart type has to name the
  // boundary chosen for the body.
  if (exchange == nullptr || exchange->Form.empty())
    request.Headers.push_back(exchange != nullptr ? exchange->ContentType : FormContentType);
  request.Headers.push_back("Authorization: Bearer " + TokenAccess);
  request.Body = body;
  // The parts are moved, not copied; a part that names a stream refers to the caller's object,
  // which must last until the request returns.
  if (exchange != nullptr) request.Form = std::move(exchange->Form);
  if (!request.Form.empty()) request.Method = "POST";
  request.CAFile = Platform.CAFile;
  request.TimeoutMs = Platform.TimeoutMs;
  request.UseProxy = false;
  request.KeepCookies = true;
  if (exchange != nullptr) request.BodySink = exchange->Sink;
  // The limit follows the destination: a file streamed to a sink may be far larger than a reply
  // held in memory.
  request.MaxReplyBytes = request.BodySink != nullptr ? MaxDownloadBytes : MaxJSONReplyBytes;
  // The sizes belong to this exchange alone.
  UploadSize = -1;
  DownloadSize = -1;
  BytesWritten = 0;
  BytesRead = 0;
  // Runs repeatedly during the transfer. A total is reported once, when it first becomes known,
  // and a count only when it has grown: downloads of 0, 500, 500 and 900 give the reports "500"
  // and "900" under code 10.
  request.Progress = [this](int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                            int64_t uploadNow) {
    if (UploadSize == -1 && uploadTotal > 0) {
      UploadSize = uploadTotal;
      if (OnProgress) OnProgress(14, std::to_string(UploadSize));
    }
    if (DownloadSize == -1 && downloadTotal > 0) {
      DownloadSize = downloadTotal;
      if (OnProgress) OnProgress(15, std::to_string(DownloadSize));
    }
    if (uploadNow > BytesWritten) {
      BytesWritten = uploadNow;
      if (OnProgress) OnProgress(11, std::to_string(BytesWritten));
    }
    if (downloadNow > BytesRead) {
      BytesRead = downloadNow;
      if (OnProgress) OnProgress(10, std::to_string(BytesRead));
    }
    // A copy: what the poll lets happen may set another one meanwhile.
    const TTransferPoll poll = TransferPoll;
    // Without a poll the transfer goes on; a poll that answers false ends it.
    return !poll || poll();
  };
  THttpReply reply;
  try {
    reply = PerformHttpRequest(request);
  } catch (const EHttpError&) {
    // With no reply, the results of the previous request are cleared too, so that a caller cannot
    // take them for this one's. Code 0 tells this case from an HTTP error status.
    ResultCode = 0;
    ResponseHeader.clear();
    RequestHeader.clear();
    ResponseBody.clear();
    LastResult.reset();
    return false;
  }
  if (exchange != nullptr) {
    exchange->Status = reply.Status;
    exchange->Header = reply.Header;
    exchange->Cookies = reply.Cookies;
  }
  if (readResponse) {
    ReadResponse(reply.Status, reply.Header, reply.Cookies, std::move(reply.Body));
  } else if (exchange != nullptr) {
    exchange->Body = std::move(reply.Body);
  }
  return IsSuccess(reply.Status);
}

// Stores the reply and tries to parse it. An empty body leaves LastResult null and State
// unchanged. A 401 status or a body that is no JSON object ends the authorization and is reported;
// a JSON body with another error status is parsed like a good one.
void TZephraClient::ReadResponse(int32_t status, const std::string& header,
                                 const std::string& cookies, std::string body) {
  ResultCode = status;
  ResponseHeader = header;
  RequestHeader = cookies;
  ResponseBody = std::move(body);
  LastResult.reset();
  if (ResponseBody.empty()) return;
  if (status == 401 || ResponseBody[0] != '{') {
    State = TZephraClientState::zpNotAuthorized;
    NotifyState("Not authorized");
    return;
  }
  try {
    LastResult = TZephraData::Parse(ResponseBody);
  } catch (const EZephraJSONError&) {
    // ResultCode may say 200 while LastResult is null, so callers have to test both the return
    // value and the pointer.
    LastResult.reset();
  }
}

bool TZephraClient::GetMember() {
  CheckState();
  return Perform("GET", "members", "", true);
}

// The member id comes from the GetMember reply read after the token; without it the address cannot
// be formed, and the call raises instead of returning false.
bool TZephraClient::GetAssets(int32_t limit, int32_t offset) {
  CheckState();
  if (MemberId.empty()) throw EZephraError("No member id received.");
  return Perform("GET",
                 "members/" + ZephraURLEncode(MemberId) + "/assets?limit=" + std::to_string(limit) +
                     "&offset=" + std::to_string(offset),
                 "", true);
}

// The values travel in the body as an encoded form. The asset enters the local list after the
// platform has confirmed it, built from the arguments and the returned id, with the local time as
// both of its dates.
bool TZephraClient::CreateAsset(const std::string& title, const std::string& description,
                                const std::string& tags) {
  CheckState();
  const bool done = Perform("POST", "assets",
                            "title=" + ZephraURLEncode(title) + "&description=" +
                                ZephraURLEncode(description) + "&tags=" + ZephraURLEncode(tags),
                            true);
  const std::string id = LastResult != nullptr ? LastResult->GetValue("asset_id") : "";
  // An asset without an id from the platform would reach the cache as a ghost.
  if (!done || id.empty()) return false;
  auto asset = std::make_unique<TZephraNodeData>();
  asset->Kind = TZephraNodeKind::Asset;
  asset->ID = id;
  asset->Name = title;
  asset->Description = description;
  asset->DateCreate = AssetDateNow();
  asset->DateModify = asset->DateCreate;
  Assets.push_back(std::move(asset));
  // This sort is case-sensitive, unlike the one in OnAssetChange, so the next synchronised
  // addition may order the list differently.
  SortByName(Assets, false);
  return true;
}

// The stream must stay alive and unused until this returns. File name and flags go out twice, as
// query parameters and as form parts, and the reply is left in LastResult for the caller.
bool TZephraClient::UploadFile(TStream& stream, const std::string& fileName, bool publicFile) {
  CheckState();
  const std::string flag = publicFile ? "true" : "false";
  TExchange exchange;
  // The file's bytes go out straight from the stream, without a copy.
  exchange.Form.push_back({"file", "", fileName, "application/octet-stream", &stream});
  exchange.Form.push_back({"public", flag, "", "text/plain"});
  exchange.Form.push_back({"unzip", "false", "", ""});
  exchange.Form.push_back({"filename", fileName, "", ""});
  return Perform("POST",
                 "files/upload?unzip=false&filename=" + ZephraURLEncode(fileName) + "&public=" +
                     flag,
                 "", true, &exchange);
}

bool TZephraClient::AddSources(int32_t assetId, int32_t fileId) {
  CheckState();
  const std::string file = std::to_string(fileId);
  if (!Perform("POST", "assets/" + std::to_string(assetId) + "/sources?file_ids=" + file,
               "file_ids=" + file, true))
    return false;
  // The platform holds the new source now; reading the list again brings in its record. Whether
  // that second request works does not affect the result.
  ReloadSources(std::to_string(assetId));
  return true;
}

// Appends the file to the target and returns true when it arrived whole with a success status. On
// failure the target is cut back to its former length, so earlier contents survive.
bool TZephraClient::DownloadFile(int32_t fileId, int32_t assetId, TStream& target) {
  CheckState();
  std::string path = "files/download?file_ids=" + std::to_string(fileId);
  if (assetId != -1) path += "&asset_id=" + std::to_string(assetId);
  // The file goes straight into the target, after what it holds; a failure takes it out again.
  const int64_t start = target.GetSize();
  target.Seek(0, TSeekOrigin::soEnd);
  TExchange exchange;
  exchange.Sink = &target;
  bool done = false;
  try {
    // Called without readResponse, since the body has gone into the target and there is none to
    // parse.
    done = Perform("GET", path, "", false, &exchange);
  } catch (...) {
    // Whatever is raised passes on to the caller, but the part received so far is removed first.
    target.SetSize(start);
    throw;
  }
  // Cuts the target where the transfer stopped writing, so that the size difference below counts
  // the received bytes alone.
  target.SetSize(target.GetPosition());
  const int64_t received = target.GetSize() - start;
  char first = '\0';
  if (received > 0) {
    target.SetPosition(start);
    target.Read(&first, 1);
  }
  // More than 2 bytes beginning with a brace count as the platform's JSON error reply, even with a
  // success status. The first byte is read back from the target because the body was not kept
  // anywhere else.
  const bool errorReply = received > 2 && first == '{';
  if (!done || errorReply) {
    std::string body;
    // An error reply of the platform is small; a failed file is not kept.
    if (errorReply && received <= 1024 * 1024) {
      body.resize(static_cast<size_t>(received));
      target.SetPosition(start);
      target.ReadBuffer(body.data(), received);
    }
    target.SetSize(start);
    if (errorReply) {
      ReadResponse(exchange.Status, exchange.Header, exchange.Cookies, std::move(body));
      return false;
    }
  }
  // Reached for a good file and for failures without a JSON body. Results of an earlier request
  // are cleared; the status is 0 when there was no reply.
  ResultCode = exchange.Status;
  ResponseHeader = exchange.Header;
  RequestHeader = exchange.Cookies;
  ResponseBody.clear();
  LastResult.reset();
  target.Seek(0, TSeekOrigin::soEnd);
  return done;
}

bool TZephraClient::GetSources(int32_t assetId) {
  CheckState();
  return Perform("GET", "assets/" + std::to_string(assetId) + "/sources", "", true);
}

bool TZephraClient::GetAsset(int32_t assetId) {
  CheckState();
  return Perform("GET", "assets/" + std::to_string(assetId), "", true);
}

bool TZephraClient::DeleteSources(int32_t assetId, int32_t fileId) {
  CheckState();
  if (!Perform("DELETE",
               "assets/" + std::to_string(assetId) + "/sources?file_ids=" + std::to_string(fileId),
               "", true))
    return false;
  // As in AddSources, the list is read again after the change, and the result tells of the
  // deletion alone.
  ReloadSources(std::to_string(assetId));
  return true;
}

bool TZephraClient::DeleteAsset(int32_t assetId) {
  CheckState();
  // The platform comes first; if it refuses, the local list stays as it is.
  if (!Perform("DELETE", "assets/" + std::to_string(assetId), "", true)) return false;
  const std::string id = std::to_string(assetId);
  const auto found = std::find_if(Assets.begin(), Assets.end(),
                                  [&id](const auto& asset) { return asset->ID == id; });
  // An asset the client does not list, perhaps already removed by a synchronisation report during
  // the request, still counts as deleted.
  if (found == Assets.end()) return true;
  const size_t place = static_cast<size_t>(found - Assets.begin());
  Assets.erase(found);
  // The nearest asset before it with an id, else the one now at its place.
  for (size_t i = place; i-- > 0;) {
    if (!Assets[i]->ID.empty()) {
      SelectedAsset = Assets[i]->ID;
      return true;
    }
  }
  if (place < Assets.size()) SelectedAsset = Assets[place]->ID;
  return true;
}

bool TZephraClient::UpdateAsset(int32_t assetId, const std::string& title,
                                const std::string& description, const std::string& tags,
                                bool publish) {
  // An empty title is turned down before CheckState, so it gives false even when no one is signed
  // in.
  if (title.empty()) return false;
  CheckState();
  // The platform and the local list get the same substitute for an empty description.
  const std::string text = description.empty() ? "Created by Korvane" : description;
  const std::string keywords =
      tags.find("Korvane") == std::string::npos ? tags + " Korvane" : tags;
  // The values are sent in the address with an empty body. The local records are changed only
  // after the platform has accepted them, and the tags are not kept there.
  if (!Perform("PUT",
               "assets/" + std::to_string(assetId) + "?title=" + ZephraURLEncode(title) +
                   "&description=" + ZephraURLEncode(text) + "&tags=" +
                   ZephraURLEncode(keywords) + "&publish=" + (publish ? "true" : "false"),
               "", true))
    return false;
  for (auto& asset : Assets) {
    // Ids compare as numbers here; an id that is none raises the conversion error.
    if (StrToInt(asset->ID) == assetId) {
      asset->Name = title;
      asset->Description = text;
    }
  }
  return true;
}

void TZephraClient::ReloadSources(const std::string& assetId) {
  TZephraNodeData* asset = FindAsset(assetId);
  if (asset == nullptr) return;
  // The sources that go are freed only once the new ones are read: while the request runs,
  // the explorer's rows still point at them and its events are served.
  const TZephraNodeList previous = std::move(asset->Sources);
  asset->Sources.clear();
  LoadSources(asset);
}

void TZephraClient::LoadSources(TZephraNodeData* asset) {
  if (asset == nullptr) return;
  int32_t id = 0;
  // An id that is no number cannot be asked for, so the asset keeps its sources unchanged. The id
  // is copied next because the record itself may be gone after the request.
  if (!TryStrToInt(asset->ID, id)) return;
  const std::string assetId = asset->ID;
  if (!GetSources(id) || LastResult == nullptr) return;
  // The request lets events through, the synchronisation's reports among them, and one of
  // them may have dropped the asset.
  asset = FindAsset(assetId);
  if (asset == nullptr) return;
  // Appends without looking for duplicates; ReloadSources therefore empties the list before it
  // calls this.
  for (int32_t i = 0; const TZephraData* item = LastResult->GetChild("sources", i); ++i) {
    auto source = TZephraNodeData::CreateFromData(item, TZephraNodeKind::Source);
    // Set from the asset rather than trusted to the reply, because the later handling of a source
    // finds its asset through this id.
    source->AssetID = asset->ID;
    asset->Sources.push_back(std::move(source));
  }
}

// Fills an empty list page by page; a list that holds anything is taken as loaded and causes no
// request. True means the end was reached.
bool TZephraClient::LoadAllAssets(TProgressHandler* progress) {
  if (!Assets.empty()) return true;
  if (progress != nullptr) progress->SetProgress(10, "");
  int32_t offset = 0;
  int32_t tries = 0;
  // Only pages that were read count towards MaxPages, which bounds the loop even if the platform
  // keeps announcing a next page.
  for (int32_t pages = 0; pages < MaxPages;) {
    // A failed page is asked for again at the same offset without a pause, up to MaxPageTries
    // times in a row. If the failure also cost the authorization, the next GetAssets raises
    // instead.
    if (!GetAssets(100, offset) || LastResult == nullptr) {
      if (++tries >= MaxPageTries) {
        Warn("The cloud assets could not be loaded: the page at offset " +
             std::to_string(offset) + " failed " + std::to_string(tries) + " times");
        return false;
      }
      continue;
    }
    tries = 0;
    ++pages;
    const int32_t count = LastResult->GetChildCount("assets");
    for (int32_t i = 0; i < count; ++i)
      Assets.push_back(TZephraNodeData::CreateFromData(LastResult->GetChild("assets", i),
                                                       TZephraNodeKind::Asset));
    // A page without assets ends the loading, whatever it says of a next one.
    if (LastResult->GetValue("_link_next").empty() || count == 0) return true;
    // Must equal the limit passed to GetAssets: the pages start at 0, 100, 200, and another step
    // would skip or repeat assets.
    offset += 100;
  }
  // MaxPages was reached with a next page still announced; the assets read so far stay in the
  // list.
  return false;
}
