// The cloud 3D-printing platform's client: the browser login with its local callback server,
// the platform's REST requests with the access token as bearer token, the member's assets in a
// list mirrored by a cache file, and the background synchronisation of that list.
#pragma once

#include "foundation/KorvaneException.h"
#include "network/ZephraData.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TConfigHandler;
class TProgressHandler;
class TStream;
class TZephraWebserver;

// The client's own failures ("Invalid state.", "No access token received.", "No member id
// received.", an unset platform).
class EZephraError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

enum class TZephraClientState : uint8_t {
  zpError = 0,
  zpNotAuthorized = 1,
  zpAuthorizationPending = 2,
  zpAccessToken = 3,
  zpTokenExpired = 4
};

enum class TZephraUpdateAssetType : uint8_t {
  zuaUnknown = 0,
  zuaAddAsset = 1,
  zuaDeleteAsset = 2,
  zuaAddSource = 3,
  zuaDeleteSource = 4,
  zuaDeleteAssetDone = 5
};

// The explorer's view of a synchronisation report; the record stays the reporter's.
using TZephraAssetChangeCallback =
    std::function<void(TZephraUpdateAssetType what, TZephraNodeData* record)>;

// Where the platform is. Address and client id are settings of the deployment, empty by default
// ("zephra": "apibase", "clientid"); the client refuses to log in without them.
struct TZephraPlatform {
  std::string ApiBase;  // https only
  std::string ClientId;
  std::string CAFile;  // empty: the system's certificates
  int32_t LoginPort = 8089;
  int32_t TimeoutMs = 30000;
  // Empty: "zephra_cache.xml" in the program's folder ("getkorvaneshellfolder"); no cache
  // without that folder.
  std::string CacheFileName;
};
TZephraPlatform ZephraPlatformFromSettings();
// Declares the settings ZephraPlatformFromSettings reads, so that the settings file can set them.
void RegisterZephraDefaults(TConfigHandler& config);

// Every byte but the 72 characters ! $ ' ( ) * - . 0-9 @ A-Z _ a-z becomes "%" and two
// lower-case hexadecimal digits; the text ends at its first zero byte.
std::string ZephraURLEncode(const std::string& text);

// Reads the member's assets page by page on a worker thread, compares them with copies of the
// cached ones and reports each difference on the main thread.
class TZephraUpdateThread {
public:
  static constexpr int32_t PageSize = 50;
  static constexpr int32_t PauseMs = 25;
  // A page that fails this often in a row ends the synchronisation; the waits between the
  // tries double from PauseMs.
  static constexpr int32_t MaxPageTries = 5;
  static constexpr uint8_t ReportStarted = 0;
  static constexpr uint8_t ReportFinished = 2;

  using TThreadCallback = std::function<void(uint8_t report)>;
  // Reports of additions hand their record over: the callee may take it.
  using TChangeCallback =
      std::function<void(TZephraUpdateAssetType what, std::unique_ptr<TZephraNodeData>& record)>;

  TZephraUpdateThread(TZephraPlatform platform, std::string token, TThreadCallback threadCallback,
                      TChangeCallback changeCallback, std::string memberId);
  // Stops and joins the thread; nothing more is reported.
  ~TZephraUpdateThread();
  TZephraUpdateThread(const TZephraUpdateThread&) = delete;
  TZephraUpdateThread& operator=(const TZephraUpdateThread&) = delete;

  // Takes the record over and marks it and its sources as not seen yet.
  void AddCachedAsset(std::unique_ptr<TZephraNodeData> record);
  void Start();
  void Terminate();
  // On the main thread: waits for the end, serving the thread's calls without passing them on.
  void Stop();
  bool IsFinished() const { return Finished; }

private:
  void Execute();
  bool ReadPage(int32_t offset, bool& lastPage);
  void CompareSources(TZephraNodeData& cached, const TZephraNodeData& server);
  void DoChange(TZephraUpdateAssetType what, std::unique_ptr<TZephraNodeData>& record);
  void Pause(int32_t ms);

  const TZephraPlatform Platform;
  const std::string Token;
  const std::string MemberId;
  const TThreadCallback ThreadCallback;
  const TChangeCallback ChangeCallback;
  TZephraNodeList Cached;
  std::atomic<bool> Terminated{false};
  std::atomic<bool> Silenced{false};
  std::atomic<bool> Finished{false};
  std::mutex PauseLock;
  std::condition_variable PauseWake;
  std::thread Thread;
};

class TZephraClient {
public:
  using TStateCallback = std::function<void(uint8_t state, const std::string& text)>;
  using TProgressCallback = std::function<void(uint8_t code, const std::string& text)>;

  TZephraClient(TZephraPlatform platform, TStateCallback onStateChange,
                TProgressCallback onProgress, std::string loginPageTitle,
                std::string loginPageContent);
  // Where the platform's address and client id come from each time a login starts (e.g.
  // ZephraPlatformFromSettings), so that a changed setting takes effect without a restart; the
  // session a login opens keeps them. The rest of the platform stays the constructor's; without
  // a source the address and id never change.
  using TPlatformSource = std::function<TZephraPlatform()>;
  void SetPlatformSource(TPlatformSource source) { PlatformSource = std::move(source); }
  // Stops both threads; the cache is written only by Close.
  ~TZephraClient();
  TZephraClient(const TZephraClient&) = delete;
  TZephraClient& operator=(const TZephraClient&) = delete;

  // Stops and joins the login server and the synchronisation (their pending calls are served
  // and dropped), then writes the cache file.
  void Close();

  TZephraClientState GetState() const { return State; }
  int32_t GetResultCode() const { return ResultCode; }
  const std::string& GetResponseHeader() const { return ResponseHeader; }
  // The cookies the HTTP client held after the last request, a line each in the cookie-file
  // format (THttpReply::Cookies).
  const std::string& GetRequestHeader() const { return RequestHeader; }
  const std::string& GetResponseBody() const { return ResponseBody; }
  const TZephraData* GetLastResult() const { return LastResult.get(); }
  // The sizes the current exchange announced, -1 before; past 4 GiB as they came.
  int64_t GetUploadSize() const { return UploadSize; }
  int64_t GetDownloadSize() const { return DownloadSize; }
  const std::string& GetSelectedAsset() const { return SelectedAsset; }
  void SetSelectedAsset(const std::string& id) { SelectedAsset = id; }
  const std::string& GetTokenAccess() const { return TokenAccess; }
  void SetTokenAccess(const std::string& token) { TokenAccess = token; }
  const std::string& GetMemberId() const { return MemberId; }
  void SetMemberId(const std::string& id) { MemberId = id; }
  int32_t GetAssetCount() const { return static_cast<int32_t>(Assets.size()); }
  // nullptr outside 0 to GetAssetCount() - 1.
  TZephraNodeData* Asset(int32_t index) const;
  bool GetUpdateBufferedData() const { return Assets.empty(); }
  void SetChangeCallback(TZephraAssetChangeCallback callback) {
    ChangeCallback = std::move(callback);
  }
  bool GetCacheLoaded() const { return CacheLoaded; }
  const std::string& GetCacheFileName() const { return CacheFileName; }
  bool IsSynchronising() const { return SyncThread != nullptr && !SyncFinished; }

  // Raises EZephraError when the platform's address is not set or not https, or the client id
  // is not set. A browser that cannot be started ends the login in zpError.
  void StartLogin();
  void StopLoginServer();
  // Why the last login failed, in the user's words (a refused platform, no browser); empty
  // when it did not, and once a login starts again.
  const std::string& GetLoginError() const { return LoginError; }
  // The address of the platform's authorisation page for the running login.
  std::string AuthorizationAddress() const;

  // Asked at every turn of a running exchange, also while no byte moves (then about once a
  // second); false gives the exchange up, which then fails as one without a reply. A download
  // so given up leaves nothing in its target.
  using TTransferPoll = std::function<bool()>;
  void SetTransferPoll(TTransferPoll poll) { TransferPoll = std::move(poll); }

  // The longest reply taken: a downloaded part may be large, the JSON replies are small. A
  // reply announced longer is refused before its body, and the body grows only with the bytes
  // that arrive.
  static constexpr int64_t MaxDownloadBytes = int64_t{4} << 30;
  static constexpr int64_t MaxJSONReplyBytes = int64_t{16} << 20;

  // Each is true when the exchange took place with a 2xx status; local state changes only then.
  bool GetMember();
  bool GetAssets(int32_t limit, int32_t offset);
  bool CreateAsset(const std::string& title, const std::string& description,
                   const std::string& tags);
  bool UploadFile(TStream& stream, const std::string& fileName, bool publicFile);
  bool AddSources(int32_t assetId, int32_t fileId);
  // On failure nothing is written to the target.
  bool DownloadFile(int32_t fileId, int32_t assetId, TStream& target);
  bool GetSources(int32_t assetId);
  bool GetAsset(int32_t assetId);
  bool DeleteSources(int32_t assetId, int32_t fileId);
  bool DeleteAsset(int32_t assetId);
  bool UpdateAsset(int32_t assetId, const std::string& title, const std::string& description,
                   const std::string& tags, bool publish);

  // Pages of 100 while the list is empty; a page that fails MaxPageTries times in a row, or
  // more than MaxPages pages, ends the loading with false.
  static constexpr int32_t MaxPageTries = 3;
  static constexpr int32_t MaxPages = 10000;
  bool LoadAllAssets(TProgressHandler* progress);
  // Appends the platform's sources of the asset, one of the client's; nothing when the asset is
  // gone once they are read.
  void LoadSources(TZephraNodeData* asset);

  // The event handler of "zephra_accesstoken_received".
  void OnAccessTokenReceived(const std::string& token);
  // The synchronisation's reports, on the main thread.
  void OnAssetChange(TZephraUpdateAssetType what, std::unique_ptr<TZephraNodeData>& record);

  // The cache file from the asset list, replaced only once completely written.
  void SaveCache() const;

private:
  struct TExchange;
  void CheckState() const;
  void NotifyState(const std::string& text);
  void OnLoginServerEvent(uint64_t generation, uint8_t report);
  void OnSyncThreadEvent(uint64_t generation, uint8_t report);
  bool Perform(const std::string& method, const std::string& path, const std::string& body,
               bool readResponse, TExchange* exchange = nullptr);
  void ReadResponse(int32_t status, const std::string& header, const std::string& cookies,
                    std::string body);
  // Empties the sources of the asset with the id and reads them again.
  void ReloadSources(const std::string& assetId);
  void LoadCache();
  void StopThreads();
  TZephraNodeData* FindAsset(const std::string& id) const;

  // The address and client id of the platform source, when there is one.
  void ReadPlatformSource();

  TZephraPlatform Platform;
  TPlatformSource PlatformSource;
  TStateCallback OnStateChange;
  TProgressCallback OnProgress;
  TTransferPoll TransferPoll;
  const std::string LoginPageTitle;
  const std::string LoginPageContent;
  TZephraClientState State = TZephraClientState::zpNotAuthorized;
  int32_t ResultCode = 0;
  std::string ResponseHeader;
  std::string RequestHeader;
  std::string ResponseBody;
  std::unique_ptr<TZephraData> LastResult;
  int64_t UploadSize = -1;
  int64_t DownloadSize = -1;
  int64_t BytesWritten = 0;
  int64_t BytesRead = 0;
  std::string SelectedAsset;
  std::string TokenAccess;
  std::string MemberId;
  std::string ReceivedToken;
  std::string LoginState;
  std::string LoginError;
  TZephraNodeList Assets;
  std::string CacheFileName;
  bool CacheLoaded = false;
  TZephraAssetChangeCallback ChangeCallback;
  std::unique_ptr<TZephraWebserver> LoginServer;
  std::unique_ptr<TZephraUpdateThread> SyncThread;
  bool SyncFinished = false;
  uint64_t LoginGeneration = 0;
  uint64_t SyncGeneration = 0;
  bool Closed = false;
};
