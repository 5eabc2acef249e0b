// A cloud 3D-printing platform for the tests of the cloud client: cpp-httplib's HTTPS server on
// 127.0.0.1 with the REST requests the client makes, the member's assets and files in memory,
// and every request kept for the test to look at. A test may answer requests itself first.
#pragma once

#include "tests/common/TestHttps.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Stands in for the platform by running a real HTTPS server on a thread of its own while the test
// talks to it through this object. Every request goes through Serve, which records it, offers it
// to the override and only then checks the token and answers from the maps of assets and files.
// Requests change those same maps, so a test can seed them, let the client work and then read back
// the result. Lock guards this shared state, and the getters hand out copies. The constructor
// returns with the server running; the destructor ends the loop before joining its thread.
class TFakeZephraPlatform {
public:
  struct TFile {
    std::string Name;
    std::string Bytes;
  };
  struct TAsset {
    int Id = 0;
    std::string Name;
    std::string Description;
    std::string Tags;
    // AssetJSON and the sources reply look each id up with at(), so an id with no entry in Files
    // raises std::out_of_range there.
    std::vector<int> Sources;  // file ids
  };
  struct TRequest {
    std::string Method;
    std::string Target;  // path and query as sent
    std::string Body;
    std::string Authorization;
    std::string ContentType;
    httplib::MultipartFormDataMap Files;
  };
  // Returns true when it has answered the request.
  using TOverride = std::function<bool(const httplib::Request&, httplib::Response&)>;

  static constexpr const char* Token = "T0k-secret";
  static constexpr int MemberId = 42;

  explicit TFakeZephraPlatform(const TTestCertificate& certificate)
      : Server(certificate.Certificate, certificate.Key) {
    // One handler serves all four methods and any path, so unknown paths are recorded too and get
    // their 404 from Serve.
    const auto route = [this](const httplib::Request& request, httplib::Response& response) {
      Serve(request, response);
    };
    const char* pattern = "/.*";
    Server.Get(pattern, route);
    Server.Post(pattern, route);
    Server.Put(pattern, route);
    Server.Delete(pattern, route);
    // Binding apart from listening makes the system's choice of port known before the thread
    // starts, so Port is never written while requests run.
    Port = Server.bind_to_any_port("127.0.0.1");
    if (Port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    // listen_after_bind blocks until stop() is called, hence the separate thread.
    Thread = std::thread([this] { Server.listen_after_bind(); });
    // A stop before the loop runs would be lost and the loop would never end.
    while (!Server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TFakeZephraPlatform() {
    // The stop must come first, as the join waits for the listening loop to return. Joining here,
    // before the members go, keeps the loop from outliving them.
    Server.stop();
    Thread.join();
  }

  std::string ApiBase() const { return "https://127.0.0.1:" + std::to_string(Port); }

  // An id already in use is overwritten, for the asset and for files alike. AddAsset(7, "Cube",
  // {{70, "a.stl"}}) stores file 70 with the 14 bytes "bytes of a.stl". Ids below 1000 stay clear
  // of those NextId gives out.
  void AddAsset(int id, const std::string& name,
                const std::vector<std::pair<int, std::string>>& sources = {}) {
    std::lock_guard lock(Lock);
    TAsset asset{id, name, "about " + name, "Korvane", {}};
    for (const auto& [fileId, fileName] : sources) {
      Files[fileId] = {fileName, "bytes of " + fileName};
      asset.Sources.push_back(fileId);
    }
    Assets[id] = asset;
  }
  // Replaces the override set before; an empty function restores the built-in answers. A request
  // already past its copy in Serve still uses the old one.
  void SetOverride(TOverride answer) {
    std::lock_guard lock(Lock);
    Override = std::move(answer);
  }
  // Downloads whose end is never announced: chunks of EndlessChunk bytes until the client gives
  // up, or until EndlessMostChunks (256 MiB), which only a download that nobody ends reaches.
  // The count of chunks sent outlives the test, since the platform's thread may still send
  // after the test is done with it.
  static constexpr size_t EndlessChunk = size_t{64} << 10;
  static constexpr size_t EndlessMostChunks = 4096;
  std::shared_ptr<std::atomic<size_t>> ServeEndlessDownloads() {
    const auto sent = std::make_shared<std::atomic<size_t>>(0);
    SetOverride([sent](const httplib::Request& request, httplib::Response& response) {
      // Other requests fall through to the built-in answers. Downloads are answered here ahead of
      // the token check.
      if (request.path != "/api/v1/files/download") return false;
      response.status = 200;
      // The provider runs after this handler has returned, so it holds its own share of the
      // counter. Chunked encoding sends no length, which leaves the client unable to tell how much
      // is coming.
      response.set_chunked_content_provider(
          "application/octet-stream", [sent](size_t, httplib::DataSink& sink) {
            // The counter runs on across downloads, so the limit applies to all of them together
            // since ServeEndlessDownloads was called.
            if (*sent == EndlessMostChunks) {
              sink.done();
              return true;
            }
            // Counted before the write, so a chunk whose write fails is included.
            ++*sent;
            const std::string chunk(EndlessChunk, 'x');
            return sink.write(chunk.data(), chunk.size());
          });
      return true;
    });
    return sent;
  }
  std::vector<TRequest> Requests() {
    std::lock_guard lock(Lock);
    return Received;
  }
  // The targets of the requests whose target begins with the prefix.
  std::vector<std::string> Targets(const std::string& prefix) {
    std::vector<std::string> targets;
    // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
    // test. The loop runs over a copy, without the lock.
    for (const TRequest& request : Requests())
      if (request.Target.rfind(prefix, 0) == 0) targets.push_back(request.Target);
    return targets;
  }
  std::map<int, TAsset> GetAssets() {
    std::lock_guard lock(Lock);
    return Assets;
  }
  std::map<int, TFile> GetFiles() {
    std::lock_guard lock(Lock);
    return Files;
  }

private:
  // Reads the maps without locking, so the caller must hold Lock.
  static nlohmann::ordered_json AssetJSON(const TAsset& asset,
                                          const std::map<int, TFile>& files) {
    nlohmann::ordered_json formats = nlohmann::ordered_json::array();
    for (int fileId : asset.Sources) {
      const TFile& file = files.at(fileId);
      formats.push_back({{"id", 1},
                         {"file_id", fileId},
                         {"file_name", file.Name},
                         {"size", file.Bytes.size()},
                         {"file_type", "stl"}});
    }
    // Added last to every asset, even one without sources, so the list is never empty and the
    // client has to pick out the model files itself. Unlike those it has no size or file_type.
    formats.push_back({{"id", 999}, {"file_id", 1}, {"file_name", "preview.png"}});
    return {{"asset_id", asset.Id},          {"asset_name", asset.Name},
            {"description", asset.Description}, {"artist_name", "Ann"},
            {"date_modified", "May 02, 2024"},  {"date_submitted", "May 01, 2024"},
            {"keywords", asset.Tags},           {"file_formats", formats}};
  }

  static void Reply(httplib::Response& response, const nlohmann::ordered_json& body) {
    response.status = 200;
    response.set_content(body.dump(), "application/json");
  }

  void Serve(const httplib::Request& request, httplib::Response& response) {
    // The override is copied out and called without the lock, so it may use Requests() or
    // AddAsset(); std::mutex is not recursive and would deadlock. Recording comes first, so
    // refused and overridden requests are kept as well.
    TOverride answer;
    {
      std::lock_guard lock(Lock);
      Received.push_back({request.method, request.target, request.body,
                          request.get_header_value("Authorization"),
                          request.get_header_value("Content-Type"), request.files});
      answer = Override;
    }
    if (answer && answer(request, response)) return;
    // Held until the reply is built, so each built-in request sees and changes the maps as one
    // step.
    std::lock_guard lock(Lock);
    if (request.get_header_value("Authorization") != std::string("Bearer ") + Token) {
      response.status = 401;
      response.set_content("{\"error\": \"unauthorized\"}", "application/json");
      return;
    }
    const std::string& path = request.path;
    std::smatch match;
    // regex_match needs the whole path to fit, so this pattern does not take the paths ending in
    // /sources. Being static, the patterns are compiled once.
    static const std::regex assetPath("/api/v1/assets/(\\d+)");
    static const std::regex sourcesPath("/api/v1/assets/(\\d+)/sources");
    static const std::regex memberAssets("/api/v1/members/(\\d+)/assets");
    const auto param = [&request](const char* name) {
      return request.has_param(name) ? request.get_param_value(name) : std::string();
    };
    if (request.method == "GET" && path == "/api/v1/members") {
      Reply(response, {{"member", {{"id", MemberId}, {"name", "Ann"}}}});
    } else if (request.method == "GET" && std::regex_match(path, match, memberAssets)) {
      // Both parameters are required: std::stoi raises std::invalid_argument on the empty string
      // that param gives for a missing one.
      const int limit = std::stoi(param("limit"));
      const int offset = std::stoi(param("offset"));
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      int index = 0;
      for (const auto& [id, asset] : Assets) {
        // With three assets and limit 2, offset 0 lists indexes 0 and 1 and announces more (2 <
        // 3); offset 2 lists index 2 and does not (4 < 3 fails).
        if (index >= offset && index < offset + limit) list.push_back(AssetJSON(asset, Files));
        ++index;
      }
      const bool more = offset + limit < static_cast<int>(Assets.size());
      Reply(response, {{"assets", list}, {"_link_next", more ? "next" : ""}});
    } else if (request.method == "POST" && path == "/api/v1/assets") {
      const int id = NextId++;
      Assets[id] = {id, param("title"), param("description"), param("tags"), {}};
      Reply(response, {{"asset_id", id}});
    } else if (request.method == "POST" && path == "/api/v1/files/upload") {
      if (!request.has_file("file")) {
        response.status = 400;
        return;
      }
      const int id = NextId++;
      Files[id] = {request.get_file_value("file").filename, request.get_file_value("file").content};
      Reply(response, {{"files", {{{"file_id", id}}}}});
    } else if (request.method == "GET" && path == "/api/v1/files/download") {
      // std::atoi turns a missing or non-numeric id into 0, which ends in the 404 unless a test
      // added a file 0.
      const auto file = Files.find(std::atoi(param("file_ids").c_str()));
      if (file == Files.end()) {
        response.status = 404;
        response.set_content("no such file", "text/plain");
        return;
      }
      response.status = 200;
      response.set_content(file->second.Bytes, "application/octet-stream");
    } else if (std::regex_match(path, match, sourcesPath)) {
      const auto asset = Assets.find(std::stoi(match[1]));
      if (asset == Assets.end()) {
        response.status = 404;
        response.set_content("{\"error\": \"no asset\"}", "application/json");
        return;
      }
      std::vector<int>& sources = asset->second.Sources;
      const int file = std::atoi(param("file_ids").c_str());
      if (request.method == "POST") {
        sources.push_back(file);
      } else if (request.method == "DELETE") {
        // Removes every occurrence of the id and leaves the list as it is when there is none. The
        // file itself stays in Files.
        std::erase(sources, file);
      }
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (int fileId : sources)
        list.push_back({{"file_id", fileId},
                        {"file_name", Files.at(fileId).Name},
                        {"size", Files.at(fileId).Bytes.size()}});
      Reply(response, {{"sources", list}});
    } else if (std::regex_match(path, match, assetPath)) {
      const auto asset = Assets.find(std::stoi(match[1]));
      if (asset == Assets.end()) {
        response.status = 404;
        response.set_content("{\"error\": \"no asset\"}", "application/json");
        return;
      }
      if (request.method == "DELETE") {
        // Only the asset goes; its files can still be downloaded.
        Assets.erase(asset);
        Reply(response, {{"deleted", 1}});
      } else if (request.method == "PUT") {
        // A parameter left out arrives as an empty string and clears the field. Sources are kept.
        asset->second.Name = param("title");
        asset->second.Description = param("description");
        asset->second.Tags = param("tags");
        Reply(response, AssetJSON(asset->second, Files));
      } else {
        Reply(response, AssetJSON(asset->second, Files));
      }
    } else {
      response.status = 404;
      response.set_content("{\"error\": \"unknown\"}", "application/json");
    }
  }

  httplib::SSLServer Server;
  int Port = 0;
  std::thread Thread;
  // Guards everything declared below it; taken by the test's thread and by the server's.
  std::mutex Lock;
  TOverride Override;
  std::vector<TRequest> Received;
  // Ordered by id, which keeps the pages of the asset list stable between requests.
  std::map<int, TAsset> Assets;
  std::map<int, TFile> Files;
  // Shared by new assets and uploaded files, so no two of them get the same number.
  int NextId = 1000;
};
