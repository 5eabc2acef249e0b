// The web project container: a project kept on a web service. Every entry added to it is
// uploaded with its metadata as XML, its data is kept in a local disk cache, and extra mesh
// files the service offers with the project are downloaded by ticket. The program itself never
// makes one; whoever does gives it the service's addresses and credentials.
#pragma once

#include "scene/MorlProjectDataHandler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TMorlProjectDataHandlerCache;
class TUniCodeFileStream;

// One cached item's data.
class TMorlProjectDataHandlerCacheEntry {
public:
  TMorlProjectDataHandlerCacheEntry(TMorlProjectDataHandlerCache& cache, std::string uuidText)
      : Cache(cache), UUIDText(std::move(uuidText)) {}
  virtual ~TMorlProjectDataHandlerCacheEntry();
  TMorlProjectDataHandlerCacheEntry(const TMorlProjectDataHandlerCacheEntry&) = delete;
  TMorlProjectDataHandlerCacheEntry& operator=(const TMorlProjectDataHandlerCacheEntry&) = delete;

  // Opened on first use, then kept.
  TStream& GetStream();
  const std::string& GetUUIDText() const { return UUIDText; }
  virtual bool IsStoredOnDisk() const { return false; }
  // The cache folder, the UUID text and ".dat".
  std::string GetFileName() const;

protected:
  virtual std::unique_ptr<TStream> OpenStream() = 0;
  TMorlProjectDataHandlerCache& Cache;

private:
  std::string UUIDText;
  std::unique_ptr<TStream> Stream;
};

class TMorlProjectDataHandlerCacheEntry_Disk : public TMorlProjectDataHandlerCacheEntry {
public:
  using TMorlProjectDataHandlerCacheEntry::TMorlProjectDataHandlerCacheEntry;
  bool IsStoredOnDisk() const override { return true; }

protected:
  // Raises "no application path!" without a cache folder; opens the file for reading.
  std::unique_ptr<TStream> OpenStream() override;
};

class TMorlProjectDataHandlerCacheEntry_Stream : public TMorlProjectDataHandlerCacheEntry_Disk {
public:
  // Writes the whole stream (from its start) into the entry's file, replacing it only once it
  // is complete; raises "cache entry not found!" when the file is not there afterwards.
  TMorlProjectDataHandlerCacheEntry_Stream(TMorlProjectDataHandlerCache& cache,
                                           std::string uuidText, TStream& source);
};

// The local cache: a folder with one ".dat" file per item and the index "cache.dat".
class TMorlProjectDataHandlerCache {
public:
  // The folder ends with a delimiter (one is added); empty means no cache folder.
  explicit TMorlProjectDataHandlerCache(std::string folder);

  // The entry of the UUID, or a new one holding a copy of the stream; the index is saved.
  // Without a cache folder raises "no application path!" and writes nothing.
  TMorlProjectDataHandlerCacheEntry& AddStream(const TUUID& uuid, TStream& stream);
  TMorlProjectDataHandlerCacheEntry* Find(const TUUID& uuid) const;
  // "cache.dat": a root with one "entry" element per entry stored on disk; nothing without a
  // cache folder.
  void SaveIndex() const;
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TMorlProjectDataHandlerCacheEntry& GetEntry(int32_t index) const { return *Entries.at(index); }
  const std::string& GetFolder() const { return Folder; }

private:
  std::string Folder;
  std::vector<std::unique_ptr<TMorlProjectDataHandlerCacheEntry>> Entries;
  std::map<std::string, TMorlProjectDataHandlerCacheEntry*> Index;
};

// A web container of any format: the modules only ask whether a project's container is one.
class TMorlProjectDataHandler_HTML : public TMorlProjectDataHandler {
public:
  virtual TMorlProjectDataHandlerCache& GetCache() = 0;
  // Called every 300 seconds while the project is open; sends nothing.
  virtual void KeepSessionAlive() {}
};

class TMorlProjectDataHandlerEntry_HTMLv1 : public TMorlProjectDataHandlerEntry {
public:
  TMorlProjectDataHandlerEntry_HTMLv1(TMorlProjectDataHandler& container, int32_t fileID,
                                      const TUUID& uuid, int32_t typeID,
                                      TMorlProjectDataHandlerCacheEntry& cacheEntry,
                                      std::unique_ptr<TXMLNode> info);
  ~TMorlProjectDataHandlerEntry_HTMLv1() override;

  TStream& GetDataStream() override { return CacheEntry.GetStream(); }
  bool LoadInfo(TMorlProjectDataHandlerEntryInfo& info) override;

  int32_t GetFileID() const { return FileID; }
  const TXMLNode& GetInfo() const { return *Info; }

private:
  int32_t FileID;
  std::unique_ptr<TXMLNode> Info;
  TMorlProjectDataHandlerCacheEntry& CacheEntry;
};

// What the creator of a web container gives it.
struct TWebProjectSettings {
  std::string DownloadAddress;  // ticket downloads (POST)
  std::string UploadAddress;    // the multipart upload (POST)
  std::string QueryAddress;     // the upload-key query (POST)
  int32_t AuthCode = 0;
  int32_t Key = 0;
  int32_t ProjectID = 0;
  std::string CacheFolder;
  // Where the workspace puts downloaded extra mesh files; empty: none are loaded.
  std::string DownloadFolder;
  // The certificates to trust for https; empty: the system's.
  std::string CAFile;
  // Bounds the connection and every stretch without data.
  int32_t TimeoutMs = 15000;
  // Bounds a whole download, however steadily a server drips its bytes.
  int32_t DownloadDeadlineMs = 600000;
  // A download whose (inflated) file grows beyond this fails.
  int64_t MaxDownloadBytes = int64_t{512} << 20;
};

// Format 1 of the web service. Addresses are https, with the peer's certificate and host name
// checked; plain http only to the loopback address. Credentials and ticket keys travel in
// form-encoded POST bodies, never in an address or a log.
class TMorlProjectDataHandler_HTMLv1 : public TMorlProjectDataHandler_HTML {
public:
  using TProgress = std::function<void(int64_t done, int64_t total)>;

  explicit TMorlProjectDataHandler_HTMLv1(TWebProjectSettings settings);
  ~TMorlProjectDataHandler_HTMLv1() override;

  // Caches the data, asks the service for an upload key and uploads info and data. Raises
  // "could not connect to server!" when a request fails or is answered with an error status,
  // "Upload failed" when the service does not answer "done". The entry is kept apart from the
  // container's entry list.
  TMorlProjectDataHandlerEntry* AddEntry(TStream& data, const TMorlProjectDataHandlerEntryInfo& info,
                                         int32_t typeID) override;
  // Downloads the ticket into the file (inflated when the record says compressed); the file is
  // replaced only once the download is complete. Raises "could not connect to server!" for a
  // failed request and "invalid compressed data" for a damaged or oversized zlib stream.
  void Download(const TMorlProjectDataHandlerEntry_AdditionalSTL& record,
                const std::string& localFileName, const TProgress& progress = {});

  TMorlProjectDataHandlerCache& GetCache() override { return Cache; }
  int32_t GetAdditionalSTLCount() const { return static_cast<int32_t>(AdditionalSTLs.size()); }
  TMorlProjectDataHandlerEntry_AdditionalSTL* GetAdditionalSTL(int32_t index) const {
    return AdditionalSTLs.at(index).get();
  }
  void AddAdditionalSTL(std::unique_ptr<TMorlProjectDataHandlerEntry_AdditionalSTL> record) {
    AdditionalSTLs.push_back(std::move(record));
  }
  const std::string& GetDownloadFolder() const { return Settings.DownloadFolder; }
  int32_t GetUploadedCount() const { return static_cast<int32_t>(Uploaded.size()); }
  // The size of the request body while an upload runs, else 0; and the bytes sent of it.
  int64_t GetUploadTotal() const { return UploadTotal; }
  int64_t GetUploadDone() const { return UploadDone; }
  // Called while an upload sends, with the bytes sent and the total.
  TProgress OnUploadProgress;
  // The creator's worker, asked to stop and awaited when the container goes.
  std::jthread Worker;

private:
  struct TCurl;
  // Sets up the one handle for a request to the address: protocols, checks, time-outs, proxy.
  void Prepare(const std::string& address);

  TWebProjectSettings Settings;
  std::unique_ptr<TCurl> Curl;
  int64_t UploadTotal = 0;
  int64_t UploadDone = 0;
  TMorlProjectDataHandlerCache Cache;
  std::vector<std::unique_ptr<TMorlProjectDataHandlerEntry_AdditionalSTL>> AdditionalSTLs;
  std::vector<std::unique_ptr<TMorlProjectDataHandlerEntry_HTMLv1>> Uploaded;
};
