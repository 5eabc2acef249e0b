// The web project container over libcurl: one easy handle per container, reset between
// requests; the local cache writes every file beside its target and renames it when complete.
#include "scene/MorlProjectDataHandler_HTML.h"

#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ScopeGuard.h"
#include "foundation/XmlNode.h"
#include "network/HttpClient.h"

#include <curl/curl.h>
#include <zlib.h>

#include <exception>
#include <filesystem>
#include <mutex>

namespace {

constexpr const char* ConnectError = "could not connect to server!";
constexpr int32_t DebugCategory = 4104;
constexpr int32_t DebugLevel = 5;
// Replies to the query and the upload are a few lines of text.
constexpr size_t MaxReplyBytes = 1 << 20;
constexpr size_t InflateChunk = 65536;

// The type is local to this source, so code elsewhere can catch these errors only through
// EMorlProjectError or a base of it.
class EWebProjectError : public EMorlProjectError {
public:
  using EMorlProjectError::EMorlProjectError;
};

// The flag makes curl_global_init run once per process, however many containers are built and on
// whichever threads; a second caller waits until the first has finished.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

struct TUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// https anywhere; plain http only to this machine.
bool AllowsPlainHttp(const std::string& address) {
  // Parsing with curl's own URL code means the host judged here is the host the request will go
  // to. Flags of 0 make an address without a scheme fail instead of having one guessed.
  std::unique_ptr<CURLU, TUrlFree> url(curl_url());
  char* scheme = nullptr;
  char* host = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    // Scheme may already be allocated when reading the host fails; if it is still null, curl_free
    // ignores it.
    curl_free(scheme);
    throw EWebProjectError(ConnectError);
  }
  const std::string schemeText = scheme, hostText = host;
  curl_free(scheme);
  curl_free(host);
  if (schemeText == "https") return false;
  if (schemeText == "http" && IsLoopbackHost(hostText)) return true;
  throw EWebProjectError(ConnectError);
}

// Returning fewer bytes than were offered makes curl abort the transfer, so a reply above
// 1,048,576 bytes ends as a failed Perform. The size is checked before appending, so the string
// never exceeds the limit.
size_t AppendReply(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (reply->size() + bytes > MaxReplyBytes) return 0;
  reply->append(data, bytes);
  return bytes;
}

// Values are percent-escaped but names are not, so names must be plain literals. The pairs id = 7
// and uuid = "a b" give "id=7&uuid=a%20b".
std::string FormBody(std::initializer_list<std::pair<const char*, std::string>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    char* escaped = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
    body += std::string(name) + "=" + (escaped ? escaped : "");
    curl_free(escaped);
  }
  return body;
}

// Writes a download into its file, inflating it on the way when asked.
struct TDownloadSink {
  TStream* File = nullptr;
  bool Compressed = false;
  int64_t MaxBytes = 0;
  int64_t Written = 0;
  z_stream Zip{};
  bool ZipReady = false;
  bool ZipEnded = false;
  bool Corrupt = false;
  // Holds an exception thrown while writing, until curl has returned and Download can rethrow it.
  std::exception_ptr Failure;

  // Counts bytes as they go to the file, after inflation, so a small compressed body cannot grow
  // past the limit. The piece that crosses it is not written: with MaxBytes 100 and 60 written, a
  // piece of 50 makes 110 and sets Corrupt, while a piece of 40 still fits.
  void Put(const uint8_t* data, size_t size) {
    Written += static_cast<int64_t>(size);
    if (Written > MaxBytes) {
      Corrupt = true;
      return;
    }
    File->WriteBuffer(data, static_cast<int64_t>(size));
  }

  // Takes one piece of the body as curl delivers it; the zlib state in Zip carries over between
  // calls, so a stream may be split at any byte. False tells WriteDownload to stop the transfer.
  bool Take(char* data, size_t bytes) {
    if (!Compressed) {
      Put(reinterpret_cast<const uint8_t*>(data), bytes);
      return !Corrupt;
    }
    if (ZipEnded) {
      Corrupt = true;  // bytes after the end of the stream
      return false;
    }
    Zip.next_in = reinterpret_cast<Bytef*>(data);
    Zip.avail_in = static_cast<uInt>(bytes);
    uint8_t out[InflateChunk];
    // One piece of input can inflate to more than the buffer holds, so inflate runs repeatedly,
    // each round with an empty output buffer.
    while (Zip.avail_in > 0 && !ZipEnded) {
      Zip.next_out = out;
      Zip.avail_out = sizeof out;
      const int result = inflate(&Zip, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) {
        Corrupt = true;
        return false;
      }
      // What inflate left unused is subtracted from the buffer size: with 60000 of 65536 bytes
      // still free, 5536 are written.
      Put(out, sizeof out - Zip.avail_out);
      if (Corrupt) return false;
      if (result == Z_STREAM_END) ZipEnded = true;
    }
    // Input left over here lies behind the end of the zlib stream within the same piece; the check
    // on ZipEnded above catches it when it arrives in a later one.
    if (Zip.avail_in > 0) Corrupt = true;
    return !Corrupt;
  }
};

// A C++ exception must not pass through curl's C frames, so it is stored in the sink and the
// transfer is stopped by returning 0.
size_t WriteDownload(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TDownloadSink*>(user);
  try {
    return sink->Take(data, size * count) ? size * count : 0;
  } catch (...) {
    sink->Failure = std::current_exception();
    return 0;
  }
}

}  // namespace

// --- cache --------------------------------------------------------------------------------

TMorlProjectDataHandlerCacheEntry::~TMorlProjectDataHandlerCacheEntry() = default;

std::string TMorlProjectDataHandlerCacheEntry::GetFileName() const {
  return Cache.GetFolder() + UUIDText + ".dat";
}

// All callers share the one stream and therefore its position; a reader that needs the start must
// seek there itself.
TStream& TMorlProjectDataHandlerCacheEntry::GetStream() {
  if (!Stream) Stream = OpenStream();
  return *Stream;
}

std::unique_ptr<TStream> TMorlProjectDataHandlerCacheEntry_Disk::OpenStream() {
  if (Cache.GetFolder().empty()) throw EWebProjectError("no application path!");
  if (TCrashLogger* logger = GetCrashLogger())
    logger->AddWarning("NETPROJECT: DiskEntry: " + GetUUIDText() + " / " + GetFileName(),
                       DebugCategory, DebugLevel < 6, DebugLevel, true);
  // The share mode lets others read the file while this stream is open, but not write to it.
  return std::make_unique<TUniCodeFileStream>(GetFileName(), fmOpenRead | fmShareDenyWrite);
}

TMorlProjectDataHandlerCacheEntry_Stream::TMorlProjectDataHandlerCacheEntry_Stream(
    TMorlProjectDataHandlerCache& cache, std::string uuidText, TStream& source)
    : TMorlProjectDataHandlerCacheEntry_Disk(cache, std::move(uuidText)) {
  // The base class is already built here, so GetFileName can be used. If copying throws, finish is
  // not reached and a file already at the target stays as it was.
  TReplacingFileStream file(GetFileName());
  file.CopyFrom(source, 0);
  file.finish();
  std::error_code error;
  if (!std::filesystem::is_regular_file(GetFileName(), error))
    throw EWebProjectError("cache entry not found!");
}

TMorlProjectDataHandlerCache::TMorlProjectDataHandlerCache(std::string folder)
    : Folder(std::move(folder)) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
}

// Index holds plain pointers to objects owned by Entries. They stay valid when the vector grows,
// because only the unique_ptrs move and not the entries.
TMorlProjectDataHandlerCacheEntry* TMorlProjectDataHandlerCache::Find(const TUUID& uuid) const {
  const auto found = Index.find(uuid.ToString());
  return found == Index.end() ? nullptr : found->second;
}

TMorlProjectDataHandlerCacheEntry& TMorlProjectDataHandlerCache::AddStream(const TUUID& uuid,
                                                                           TStream& stream) {
  // For a known UUID the stream is not read and the file keeps its earlier content.
  if (TMorlProjectDataHandlerCacheEntry* known = Find(uuid)) return *known;
  // Without a folder the file would land in the working folder: refuse before writing.
  if (Folder.empty()) throw EWebProjectError("no application path!");
  const std::string text = uuid.ToString();
  // The constructor writes the file, so if that throws, neither Entries nor Index has changed.
  auto entry = std::make_unique<TMorlProjectDataHandlerCacheEntry_Stream>(*this, text, stream);
  TMorlProjectDataHandlerCacheEntry& added = *entry;
  Entries.push_back(std::move(entry));
  Index[text] = &added;
  SaveIndex();
  return added;
}

// The whole index is written anew from Entries on each call, so an entry must be in the list
// before this runs.
void TMorlProjectDataHandlerCache::SaveIndex() const {
  if (Folder.empty()) return;
  TXMLFile document(true);
  for (const auto& entry : Entries)
    if (entry->IsStoredOnDisk()) document.Root->AddChild("entry")->Value = entry->GetUUIDText();
  document.SaveToFile(Folder + "cache.dat", true);
}

// --- entries ------------------------------------------------------------------------------

TMorlProjectDataHandlerEntry_HTMLv1::TMorlProjectDataHandlerEntry_HTMLv1(
    TMorlProjectDataHandler& container, int32_t fileID, const TUUID& uuid, int32_t typeID,
    TMorlProjectDataHandlerCacheEntry& cacheEntry, std::unique_ptr<TXMLNode> info)
    : TMorlProjectDataHandlerEntry(container, typeID, uuid),
      FileID(fileID),
      Info(std::move(info)),
      CacheEntry(cacheEntry) {}

TMorlProjectDataHandlerEntry_HTMLv1::~TMorlProjectDataHandlerEntry_HTMLv1() = default;

// Reads the metadata kept since the entry was made; no request is sent.
bool TMorlProjectDataHandlerEntry_HTMLv1::LoadInfo(TMorlProjectDataHandlerEntryInfo& info) {
  info.ReadFromXML(*Info);
  return true;
}

// --- the container ------------------------------------------------------------------------

struct TMorlProjectDataHandler_HTMLv1::TCurl {
  CURL* Handle = nullptr;
  curl_slist* Headers = nullptr;
  ~TCurl() {
    curl_slist_free_all(Headers);
    if (Handle) curl_easy_cleanup(Handle);
  }
  // Forgets the last request's options and headers.
  void Reset() {
    // The options are dropped before the list is freed, because curl keeps only a pointer to the
    // header list. Resetting keeps the handle's open connections for the next request.
    curl_easy_reset(Handle);
    curl_slist_free_all(Headers);
    Headers = nullptr;
  }
  // Performs the request; false when no reply came or the reply is an error status.
  bool Perform() {
    // Since redirects are not followed, a 3xx reply also counts as failure: 200 and 204 pass, 302
    // and 404 do not.
    if (curl_easy_perform(Handle) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
  }
};

TMorlProjectDataHandler_HTMLv1::TMorlProjectDataHandler_HTMLv1(TWebProjectSettings settings)
    : Settings(std::move(settings)), Curl(std::make_unique<TCurl>()), Cache(Settings.CacheFolder) {
  // The global set-up has to come before the first easy handle is made.
  InitCurl();
  Curl->Handle = curl_easy_init();
  if (Curl->Handle == nullptr) throw EWebProjectError(ConnectError);
}

TMorlProjectDataHandler_HTMLv1::~TMorlProjectDataHandler_HTMLv1() {
  // The worker must end while the container's members still exist. Worker is declared ahead of the
  // private members and so is destroyed after them; leaving the join to its own destructor would
  // let the thread run on while they are torn down.
  if (Worker.joinable()) {
    Worker.request_stop();
    Worker.join();
  }
}

// Starts each request from a blank handle, so callers must set their body, write and progress
// options after this call. An address that is neither https nor loopback http throws here, before
// anything is sent.
void TMorlProjectDataHandler_HTMLv1::Prepare(const std::string& address) {
  CURL* handle = Curl->Handle;
  Curl->Reset();
  const char* protocols = AllowsPlainHttp(address) ? "http,https" : "https";
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  // A redirect could carry the credentials of the body elsewhere.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Settings.CAFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, Settings.CAFile.c_str());
  // Keeps curl from using signals for time-outs, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // An error status delivers no body: nothing of it reaches a file or the inflater.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Settings.TimeoutMs));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Curl takes whole seconds here, so milliseconds are rounded up: 15000 gives 15 and 500 gives 1.
  // Plain division would turn 500 into 0, which switches the check off.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>((Settings.TimeoutMs + 999) / 1000));
  const TProxyValues proxy = GetProxyValues();
  // An empty string turns proxies off explicitly; leaving the option unset would let curl take one
  // from the environment.
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.Use ? proxy.Server.c_str() : "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  if (proxy.Use) {
    curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.Port));
    if (proxy.Authentication) {
      curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy.UserName.c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
    }
  }
  // The list must outlive the request, so Curl owns it until the next Reset.
  Curl->Headers = curl_slist_append(nullptr, "Cache-control: no-cache");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, Curl->Headers);
}

// Works in two requests on the same handle: the query sends the size, UUID and type and gets an
// upload key and file id, and the multipart upload sends both back with the content. Any failure
// leaves by exception, and the entry is listed only after the service has confirmed.
TMorlProjectDataHandlerEntry* TMorlProjectDataHandler_HTMLv1::AddEntry(
    TStream& data, const TMorlProjectDataHandlerEntryInfo& info, int32_t typeID) {
  CURL* handle = Curl->Handle;
  const TUUID uuid = TUUID::CreateNew();
  const std::string uuidText = uuid.ToString();
  // Caching comes first because the upload reads the cache file, not the caller's stream. The
  // cached item remains if a later request fails.
  TMorlProjectDataHandlerCacheEntry& cacheEntry = Cache.AddStream(uuid, data);
  const int64_t size = data.GetSize();
  curl_mime* mime = nullptr;
  // Runs on every exit. The handle must forget the form before the form is freed; a null mime,
  // when the query failed, is harmless.
  TScopeGuard cleanUp([&] {
    UploadTotal = 0;
    Curl->Reset();
    curl_mime_free(mime);
  });

  // The upload key.
  Prepare(Settings.QueryAddress);
  const std::string query = FormBody({{"id", std::to_string(Settings.ProjectID)},
                                      {"auth", std::to_string(Settings.AuthCode)},
                                      {"key", std::to_string(Settings.Key)},
                                      {"filesize", std::to_string(size)},
                                      {"uuid", uuidText},
                                      {"datatype", std::to_string(typeID)}});
  std::string reply;
  // Curl does not copy POSTFIELDS, so the query string has to live until Perform returns.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, query.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(query.size()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendReply);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
  if (!Curl->Perform()) throw EWebProjectError(ConnectError);
  TMemoryStream replyStream;
  replyStream.WriteString(reply);
  replyStream.SetPosition(0);
  const TXMLFile document(replyStream, replyStream.GetSize(), false, true);
  const int32_t uploadKey = document.Root->ReadIntegerDefault("uploadkey", 0);
  const int32_t fileID = document.Root->ReadIntegerDefault("fileid", 0);

  auto infoNode = std::make_unique<TXMLNode>();
  infoNode->Name = "info";
  info.WriteToXML(*infoNode);
  std::vector<std::string> lines;
  // Only the children are written, so the uploaded text has no enclosing "info" element; the entry
  // keeps the complete node.
  for (int i = 0; i < infoNode->GetChildCount(); ++i)
    infoNode->GetChild(i)->WriteXML(lines, 0, true, true);
  std::string infoText;
  for (const std::string& line : lines) infoText += line + "\r\n";
  // The entry is complete before the upload starts but belongs to this function until the reply is
  // accepted, so a failed upload discards it.
  auto entry = std::make_unique<TMorlProjectDataHandlerEntry_HTMLv1>(*this, fileID, uuid, typeID,
                                                                     cacheEntry, std::move(infoNode));

  // The upload: both keys, the info and the data, streamed from the cache file.
  Prepare(Settings.UploadAddress);
  mime = curl_mime_init(handle);
  const std::string uploadKeyText = std::to_string(uploadKey);
  const std::string fileIDText = std::to_string(fileID);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "uploadkey");
  curl_mime_data(part, uploadKeyText.c_str(), CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(mime);
  curl_mime_name(part, "fileid");
  curl_mime_data(part, fileIDText.c_str(), CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(mime);
  curl_mime_name(part, "info");
  curl_mime_data(part, infoText.data(), infoText.size());
  curl_mime_filename(part, (uuidText + ".xml").c_str());
  curl_mime_type(part, "application/korvane");
  part = curl_mime_addpart(mime);
  curl_mime_name(part, "data");
  // Curl stores the path and reads the file while sending, so the data is not loaded into memory
  // as a whole.
  if (curl_mime_filedata(part, cacheEntry.GetFileName().c_str()) != CURLE_OK)
    throw EWebProjectError("cache entry not found!");
  curl_mime_filename(part, (uuidText + ".dat").c_str());
  curl_mime_type(part, "application/korvane");
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
  // Without this the query's XML would still stand before the answer and the comparison with
  // "done" would fail.
  reply.clear();
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendReply);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
  UploadDone = 0;
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(
      handle, CURLOPT_XFERINFOFUNCTION,
      +[](void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now) -> int {
        auto* container = static_cast<TMorlProjectDataHandler_HTMLv1*>(user);
        if (total > 0) container->UploadTotal = total;
        container->UploadDone = now;
        if (container->OnUploadProgress) container->OnUploadProgress(now, total);
        return 0;
      });
  if (!Curl->Perform()) throw EWebProjectError(ConnectError);
  // The match is exact: even "done" followed by a line break counts as a failure.
  if (reply != "done") throw EWebProjectError("Upload failed");
  ModuleEventHandler().CallIntStringValue("setstatus", 0, "Datei hochgeladen.");

  Uploaded.push_back(std::move(entry));
  // The container keeps ownership; the pointer stays valid as Uploaded grows, because the entry
  // itself does not move.
  return Uploaded.back().get();
}

void TMorlProjectDataHandler_HTMLv1::Download(const TMorlProjectDataHandlerEntry_AdditionalSTL& record,
                                              const std::string& localFileName,
                                              const TProgress& progress) {
  CURL* handle = Curl->Handle;
  // The handle is given pointers to locals such as body and sink, so it is reset on every exit and
  // keeps none of them.
  TScopeGuard cleanUp([&] { Curl->Reset(); });
  Prepare(Settings.DownloadAddress);
  const std::string body = FormBody({{"ticketid", std::to_string(record.TicketID)},
                                     {"ticketkey", std::to_string(record.TicketKey)}});
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));

  TReplacingFileStream file(localFileName);
  TDownloadSink sink;
  sink.File = &file;
  sink.Compressed = record.Compressed;
  sink.MaxBytes = Settings.MaxDownloadBytes;
  if (record.Compressed) {
    // This form of initialisation expects a zlib header; gzip or raw deflate data fails in the
    // first inflate call.
    if (inflateInit(&sink.Zip) != Z_OK) throw EWebProjectError("invalid compressed data");
    sink.ZipReady = true;
  }
  // Only a successful inflateInit may be paired with inflateEnd, hence the flag; the guard also
  // covers the throws below.
  TScopeGuard endZip([&] {
    if (sink.ZipReady) inflateEnd(&sink.Zip);
  });
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteDownload);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(Settings.DownloadDeadlineMs));
  if (progress) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
    // Curl passes the download pair first, total before done, while TProgress takes done before
    // total, so the two are swapped.
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION,
                     +[](void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) -> int {
                       (*static_cast<const TProgress*>(user))(now, total);
                       return 0;
                     });
  }
  const bool answered = Curl->Perform();
  // The order of these checks picks the message. A stop by the sink also makes Perform fail, so
  // its stored exception and then Corrupt are tested first; otherwise a full disk or damaged data
  // would be reported as a connection error.
  if (sink.Failure) std::rethrow_exception(sink.Failure);
  if (sink.Corrupt) throw EWebProjectError("invalid compressed data");
  if (!answered) throw EWebProjectError(ConnectError);
  // A body that stops early can still arrive as a successful request; only the zlib end mark shows
  // that the data is whole.
  if (record.Compressed && !sink.ZipEnded) throw EWebProjectError("invalid compressed data");
  // Reached only when every check has passed; any throw above leaves the existing target file in
  // place.
  file.finish();
}
