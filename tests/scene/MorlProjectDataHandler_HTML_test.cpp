/*
 * Runs the web project container against HTTP and HTTPS servers started inside the test process,
 * and checks what is sent, what remains on disk and which message is raised. Adding an entry first
 * stores its data in the cache folder, then posts a query, then uploads the data with the key and
 * file id from the reply; the body "done" means success. Downloads post a ticket and replace the
 * target file only when the whole transfer has succeeded. Tests set the replies by path before a
 * call and read the recorded requests after it, while a process-wide "setstatus" event collects
 * the status texts.
 */
#include "scene/MorlProjectDataHandler_HTML.h"

#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ScopeGuard.h"
#include "foundation/XmlNode.h"
#include "scene/MorlProjectEntryInfos.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestHttps.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A plain HTTP server on 127.0.0.1 standing in for the web project service: fixed replies by
// path, and what each path received last.
class TProjectServer {
public:
  // Holds the latest request to one path; earlier ones are overwritten and only Count adds up.
  struct TReceived {
    std::string Target, Body, ContentType, CacheControl;
    std::multimap<std::string, httplib::MultipartFormData> Files;
    int Count = 0;
  };

  TProjectServer() {
    // The pattern takes POST requests to every path. The handler runs on the server's threads
    // while the test calls Set and Get, so Lock guards both maps.
    Server.Post(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(Lock);
      // Recorded before the reply is looked up, so a request that ends in 404 is counted as well.
      TReceived& received = Received[request.path];
      received.Target = request.target;
      received.Body = request.body;
      received.ContentType = request.get_header_value("Content-Type");
      received.CacheControl = request.get_header_value("Cache-control");
      received.Files = request.files;
      ++received.Count;
      const auto reply = Replies.find(request.path);
      if (reply == Replies.end()) {
        response.status = 404;
        return;
      }
      response.status = reply->second.first;
      response.set_content(reply->second.second, "application/octet-stream");
    });
    // Binding before the thread starts means Port is final by the time the constructor returns,
    // and Url can read it without the lock.
    Port = Server.bind_to_any_port("127.0.0.1");
    Thread = std::thread([this] { Server.listen_after_bind(); });
    // Waits up to about five seconds, 5000 steps of 1 ms, so that requests, and the stop() in the
    // destructor, meet a running server.
    for (int i = 0; i < 5000 && !Server.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TProjectServer() {
    // stop() makes listen_after_bind return, without which the join would wait forever. The join
    // has to finish before the maps and the mutex used by the handler are destroyed.
    Server.stop();
    Thread.join();
  }
  void Set(const std::string& path, const std::string& body, int status = 200) {
    std::lock_guard lock(Lock);
    Replies[path] = {status, body};
  }
  // Returns a copy, so later requests cannot change what a test is looking at. A path that was
  // never requested gives an empty record with Count 0, which is how tests show that nothing was
  // sent.
  TReceived Get(const std::string& path) {
    std::lock_guard lock(Lock);
    return Received[path];
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port) + path;
  }

private:
  httplib::Server Server;
  std::thread Thread;
  int Port = 0;
  std::mutex Lock;
  std::map<std::string, std::pair<int, std::string>> Replies;
  std::map<std::string, TReceived> Received;
};

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Repeatable, varied bytes, zeros included, so that text conversion or a shifted block shows up.
// For i = 1, 7919 >> 3 is 989, whose low byte is 221; for i = 2 it is 1979, giving 187.
std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

// compressBound gives the largest possible size and compress then sets the real one. Without the
// final resize, zero bytes would trail the zlib stream.
std::string Compress(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  out.resize(size);
  return out;
}

int ClosedPort() { return UnusedLoopbackPort(); }

class WebProjectContainer : public ::testing::Test {
protected:
  void SetUp() override {
    // The replies of a successful run; a test calls Set again for the step it wants to change.
    Server.Set("/query", "<root><uploadkey>4711</uploadkey><fileid>1234</fileid></root>");
    Server.Set("/upload", "done");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleIntStringValueEvent>(
            "setstatus", [this](int32_t value, const std::string& text) {
              Statuses.push_back(std::to_string(value) + ":" + text);
            }),
        "test");
  }
  // The registered callback captures this fixture, so it must leave the process-wide handler
  // before the fixture is destroyed.
  void TearDown() override { ModuleEventHandler().UnregisterEvent("setstatus"); }

  // All three addresses grow from one base, so a test can redirect the container to another
  // server, or to a closed port, with a single argument.
  TWebProjectSettings Settings(const std::string& base) const {
    TWebProjectSettings settings;
    settings.QueryAddress = base + "/query";
    settings.UploadAddress = base + "/upload";
    settings.DownloadAddress = base + "/download";
    settings.AuthCode = -17;
    settings.Key = 99;
    settings.ProjectID = 5;
    settings.CacheFolder = Cache.GetPath();
    settings.TimeoutMs = 5000;
    return settings;
  }
  std::unique_ptr<TMorlProjectDataHandler_HTMLv1> Container() {
    return std::make_unique<TMorlProjectDataHandler_HTMLv1>(Settings(Server.Url("")));
  }
  // Adds an entry of the given data; returns the raised message, empty on success.
  std::string Add(TMorlProjectDataHandler_HTMLv1& container, const std::string& data) {
    TMemoryStream stream;
    stream.WriteString(data);
    TMorlProjectDataHandlerEntryInfo_STLMesh info;
    info.Meta = "part one";
    // If AddEntry raises, the assignment does not happen and Added keeps its earlier value. It is
    // meaningful only after an empty message.
    return RaisedMessage([&] { Added = container.AddEntry(stream, info, 11); });
  }

  TProjectServer Server;
  TScratchFolder Cache;
  TScratchFolder Downloads;
  std::vector<std::string> Statuses;
  // Points into the container, which owns the entry, so it must not be used after the container is
  // gone.
  TMorlProjectDataHandlerEntry* Added = nullptr;
};

}  // namespace

TEST_F(WebProjectContainer, AnEntryIsCachedQueriedAndUploaded) {
  const auto container = Container();
  const std::string data = Bytes(100000);
  int64_t lastTotal = 0, lastDone = 0;
  // Checks that the container's own counters agree with the reported values during the transfer.
  // For a report without a total, only the amount done is compared.
  container->OnUploadProgress = [&](int64_t done, int64_t total) {
    lastDone = done;
    lastTotal = total;
    EXPECT_EQ(container->GetUploadDone(), done);
    if (total > 0) {
      EXPECT_EQ(container->GetUploadTotal(), total);
    }
  };
  ASSERT_EQ(Add(*container, data), "");
  ASSERT_NE(Added, nullptr);
  const std::string uuid = Added->GetUUID().ToString();

  // The query: a form body with every field, nothing in the address.
  const auto query = Server.Get("/query");
  // The target would include a query string, so equality with the bare path shows that the fields
  // travelled in the body.
  EXPECT_EQ(query.Target, "/query");
  EXPECT_EQ(query.ContentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(query.CacheControl, "no-cache");
  // The file size is that of the data above and the data type is the 11 passed by Add. The
  // negative auth code arrives with its sign.
  EXPECT_EQ(query.Body, "id=5&auth=-17&key=99&filesize=100000&uuid=" + uuid + "&datatype=11");

  // The upload: the reply's key and file id, the info as XML and the data byte for byte.
  const auto upload = Server.Get("/upload");
  EXPECT_EQ(upload.Target, "/upload");
  EXPECT_EQ(upload.CacheControl, "no-cache");
  // Stops the test before the result of find() is dereferenced, which would be the end iterator if
  // the part were missing.
  ASSERT_EQ(upload.Files.count("uploadkey"), 1u);
  EXPECT_EQ(upload.Files.find("uploadkey")->second.content, "4711");
  EXPECT_EQ(upload.Files.find("fileid")->second.content, "1234");
  const auto& info = upload.Files.find("info")->second;
  EXPECT_EQ(info.filename, uuid + ".xml");
  EXPECT_EQ(info.content_type, "application/korvane");
  // The info element's children as XML lines.
  TXMLNode written;
  TMorlProjectDataHandlerEntryInfo_STLMesh sentInfo;
  sentInfo.Meta = "part one";
  sentInfo.WriteToXML(written);
  std::vector<std::string> lines;
  // Each child is written from depth 0 and each line ends in CR LF; the enclosing element itself
  // is not part of what is sent.
  for (int i = 0; i < written.GetChildCount(); ++i) written.GetChild(i)->WriteXML(lines, 0, true, true);
  std::string expectedInfo;
  for (const std::string& line : lines) expectedInfo += line + "\r\n";
  // Makes sure there is something to compare: two empty texts would be equal as well.
  ASSERT_GT(written.GetChildCount(), 1);
  EXPECT_EQ(info.content, expectedInfo);
  const auto& sent = upload.Files.find("data")->second;
  EXPECT_EQ(sent.filename, uuid + ".dat");
  EXPECT_EQ(sent.content_type, "application/korvane");
  // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 raw bytes.
  EXPECT_TRUE(sent.content == data);

  // Progress was reported, and the total is cleared after the upload.
  EXPECT_GT(lastTotal, 100000);
  // The total covers the complete multipart body, with its fields and boundaries, and so exceeds
  // the 100000 data bytes. The last report has to reach it.
  EXPECT_EQ(lastDone, lastTotal);
  EXPECT_EQ(container->GetUploadTotal(), 0);
  EXPECT_EQ(Statuses, (std::vector<std::string>{"0:Datei hochgeladen."}));

  // The cache keeps the data, listed in its index; the entry reads from it.
  EXPECT_TRUE(ReadFile(Cache.File(uuid + ".dat")) == data);
  // The temporary file stream is closed at the end of this statement, so the index has to be read
  // completely while it is constructed.
  TXMLFile index(*std::make_unique<TUniCodeFileStream>(Cache.File("cache.dat"), fmOpenRead), 1 << 20,
                 false, true);
  ASSERT_EQ(index.Root->GetChildCount(), 1);
  EXPECT_EQ(index.Root->GetChild(0)->Name, "entry");
  EXPECT_EQ(index.Root->GetChild(0)->Value, uuid);
  EXPECT_EQ(Added->GetTypeID(), 11);
  // The 1234 comes from the query's reply, not from the upload's.
  EXPECT_EQ(static_cast<TMorlProjectDataHandlerEntry_HTMLv1*>(Added)->GetFileID(), 1234);
  TMorlProjectDataHandlerEntryInfo_STLMesh back;
  EXPECT_TRUE(Added->LoadInfo(back));
  EXPECT_EQ(back.Meta, "part one");
  // Opening the entry's data logs where it comes from.
  SetCrashLogger(std::make_unique<TCrashLogger>());
  // Removes the logger even when a fatal assertion leaves the test early.
  const TScopeGuard noLogger([] { SetCrashLogger(nullptr); });
  EXPECT_EQ(Added->GetDataStream().GetSize(), 100000);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  const TCrashLoggerWarning logged = GetCrashLogger()->GetWarning(0);
  EXPECT_EQ(logged.Text, "NETPROJECT: DiskEntry: " + uuid + " / " + Cache.File(uuid + ".dat"));
  EXPECT_EQ(logged.Category, 4104);
  EXPECT_EQ(logged.Level, 5);

  // The entry is the container's, but not in its entry list.
  EXPECT_EQ(container->GetEntryCount(), 0);
  // Uploaded entries are counted apart from the entry list, which stays empty.
  EXPECT_EQ(container->GetUploadedCount(), 1);
  EXPECT_FALSE(container->Locked);
}

TEST_F(WebProjectContainer, TheServicesAnswerDecidesSuccess) {
  const auto container = Container();
  // The request itself succeeds with status 200 here, so the body decides, and it has a message of
  // its own.
  Server.Set("/upload", "no");
  EXPECT_EQ(Add(*container, "abc"), "Upload failed");
  EXPECT_TRUE(Statuses.empty());
  // The reverse case: the body says "done" but the status is an error, and the status wins.
  Server.Set("/upload", "done", 500);
  EXPECT_EQ(Add(*container, "abc"), "could not connect to server!");
  Server.Set("/query", "<root/>", 500);
  EXPECT_EQ(Add(*container, "abc"), "could not connect to server!");
  // Three attempts but two uploads: the last one ended at the query and never got that far.
  EXPECT_EQ(Server.Get("/upload").Count, 2);
  EXPECT_TRUE(Statuses.empty());
  EXPECT_EQ(container->GetUploadedCount(), 0);
  // The progress total is cleared after a failure too, not only after a success.
  EXPECT_EQ(container->GetUploadTotal(), 0);
}

TEST_F(WebProjectContainer, OnlyASuccessStatusCounts) {
  const auto container = Container();
  // A redirect status counts as failure even with the body "done".
  Server.Set("/upload", "done", 302);
  EXPECT_EQ(Add(*container, "abc"), "could not connect to server!");
  // Status 203 is accepted for the query and 201 for the upload, so success is not limited to 200.
  // The reply also lacks a file id, which does not make the call fail.
  Server.Set("/query", "<root><uploadkey>1</uploadkey></root>", 203);
  Server.Set("/upload", "done", 201);
  EXPECT_EQ(Add(*container, "abc"), "");
  EXPECT_EQ(Statuses.size(), 1u);
}

TEST_F(WebProjectContainer, HttpsTrustsOnlyTheGivenCertificates) {
  TTestCertificate certificate;
  const std::string caFile = Cache.File("ca.pem");
  certificate.Save(caFile);
  httplib::SSLServer server(certificate.Certificate, certificate.Key);
  server.Post("/query", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<root><uploadkey>1</uploadkey><fileid>2</fileid></root>", "text/xml");
  });
  server.Post("/upload", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("done", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  // Runs before the thread object is destroyed, because it is declared after it. Destroying a
  // std::thread that is still joinable would end the process.
  TScopeGuard stop([&] {
    server.stop();
    thread.join();
  });
  TWebProjectSettings settings = Settings("https://127.0.0.1:" + std::to_string(port));
  // Without a CA file the certificate created by this test is not accepted. The failure is
  // reported like any other failed connection.
  TMorlProjectDataHandler_HTMLv1 untrusted(settings);
  EXPECT_EQ(Add(untrusted, "abc"), "could not connect to server!");
  settings.CAFile = caFile;
  TMorlProjectDataHandler_HTMLv1 trusted(settings);
  EXPECT_EQ(Add(trusted, "abc"), "");
  // The one status comes from the second container; the refused attempt adds none.
  EXPECT_EQ(Statuses.size(), 1u);
}

TEST_F(WebProjectContainer, TheWorkerIsStoppedAndAwaited) {
  bool stopped = false;
  {
    TMorlProjectDataHandler_HTMLv1 container(Settings(Server.Url("")));
    // The loop ends only when a stop is requested, so destroying the container must both request
    // the stop and wait for the thread.
    container.Worker = std::jthread([&stopped](std::stop_token token) {
      while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopped = true;
    });
  }
  // Reading the plain bool is free of a data race only because the thread has been joined by now.
  EXPECT_TRUE(stopped);
}

TEST_F(WebProjectContainer, AClosedPortCannotBeReached) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  TMorlProjectDataHandler_HTMLv1 noQuery(Settings(closed));
  EXPECT_EQ(Add(noQuery, "abc"), "could not connect to server!");
  TWebProjectSettings settings = Settings(Server.Url(""));
  // Only the upload goes to the closed port. The query still reaches the running server, so this
  // covers a connection lost between the two steps.
  settings.UploadAddress = closed + "/upload";
  TMorlProjectDataHandler_HTMLv1 noUpload(settings);
  EXPECT_EQ(Add(noUpload, "abc"), "could not connect to server!");
  EXPECT_TRUE(Statuses.empty());
}

TEST_F(WebProjectContainer, PlainHttpOnlyToThisMachine) {
  // The host is from a range reserved for documentation. The plain HTTP address is refused with
  // the same message as a failed connection.
  TMorlProjectDataHandler_HTMLv1 remote(Settings("http://192.0.2.1"));
  EXPECT_EQ(Add(remote, "abc"), "could not connect to server!");
  EXPECT_EQ(Server.Get("/query").Count, 0);
}

TEST_F(WebProjectContainer, WithoutACacheFolderNothingIsWritten) {
  TWebProjectSettings settings = Settings(Server.Url(""));
  settings.CacheFolder = "";
  TMorlProjectDataHandler_HTMLv1 container(settings);
  const auto before = std::filesystem::current_path();
  // A file written under a relative name would land in the current directory, so its number of
  // entries is compared before and after.
  const size_t filesBefore = std::distance(std::filesystem::directory_iterator(before), {});
  EXPECT_EQ(Add(container, "abc"), "no application path!");
  EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(before), {})),
            filesBefore);
  // Caching comes before the network, so a failure there means that not even the query is sent.
  EXPECT_EQ(Server.Get("/query").Count, 0);
}

TEST_F(WebProjectContainer, TheCacheKeepsOneEntryPerUUID) {
  TMorlProjectDataHandlerCache cache(Cache.GetPath());
  const TUUID uuid = TUUID::CreateNew();
  TMemoryStream first, second;
  first.WriteString("first");
  second.WriteString("second");
  TMorlProjectDataHandlerCacheEntry& entry = cache.AddStream(uuid, first);
  // A known UUID gives back the existing entry and ignores the new stream, as the file content
  // checked below confirms.
  EXPECT_EQ(&cache.AddStream(uuid, second), &entry);
  EXPECT_EQ(cache.GetCount(), 1);
  EXPECT_EQ(cache.Find(uuid), &entry);
  EXPECT_EQ(cache.Find(TUUID::CreateNew()), nullptr);
  EXPECT_EQ(ReadFile(entry.GetFileName()), "first");
  EXPECT_EQ(entry.GetFileName(), Cache.File(uuid.ToString() + ".dat"));
  // Only the item and the index, no temporary file left beside them.
  std::vector<std::string> names = Cache.Names();
  // A directory listing has no fixed order. After sorting, the UUID name comes first, as its
  // digits and capital letters precede the lower-case c of cache.dat.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{uuid.ToString() + ".dat", "cache.dat"}));
}

TEST_F(WebProjectContainer, ADownloadArrivesWholeOrNotAtAll) {
  const auto container = Container();
  TMorlProjectDataHandlerEntry_AdditionalSTL record;
  record.TicketID = 31;
  record.TicketKey = -8;
  const std::string target = Downloads.File("externalstl0.stl");

  // Compressed: inflated exactly, the ticket in the body.
  const std::string mesh = Bytes(200000);
  Server.Set("/download", Compress(mesh));
  // The flag in the record, not something in the reply, decides whether the data is inflated.
  record.Compressed = true;
  int64_t lastDone = 0;
  container->Download(record, target, [&](int64_t done, int64_t) { lastDone = done; });
  EXPECT_TRUE(ReadFile(target) == mesh);
  EXPECT_GT(lastDone, 0);
  const auto download = Server.Get("/download");
  EXPECT_EQ(download.Target, "/download");
  EXPECT_EQ(download.Body, "ticketid=31&ticketkey=-8");
  EXPECT_EQ(download.CacheControl, "no-cache");

  // Plain: copied unchanged.
  record.Compressed = false;
  Server.Set("/download", "solid x");
  // The progress callback can be left out. The target already exists from the first download and
  // is replaced.
  container->Download(record, target);
  EXPECT_EQ(ReadFile(target), "solid x");

  // Failures leave the file as it was and nothing beside it.
  struct Case {
    const char* what;
    std::string reply;
    int status;
    bool compressed;
    const char* message;
  };
  std::string damaged = Compress(mesh);
  // Flips bits in one byte in the middle, leaving the length and the zlib header intact, so the
  // damage shows only while inflating or in the final checksum.
  damaged[damaged.size() / 2] ^= 0x55;
  // The status is judged before the data: the 404 case is marked compressed and its body is no
  // zlib stream, yet it reports the connection message.
  const Case cases[] = {{"error status", "x", 500, false, "could not connect to server!"},
                        {"missing ticket", "x", 404, true, "could not connect to server!"},
                        {"damaged zlib data", damaged, 200, true, "invalid compressed data"},
                        {"not zlib at all", "plain text", 200, true, "invalid compressed data"},
                        {"cut short", Compress(mesh).substr(0, 1000), 200, true, "invalid compressed data"}};
  for (const Case& c : cases) {
    Server.Set("/download", c.reply, c.status);
    record.Compressed = c.compressed;
    EXPECT_EQ(RaisedMessage([&] { container->Download(record, target); }), c.message) << c.what;
    // "solid x" is left from the plain download above, and each case must leave it as it is. A
    // leftover temporary file would show up in the folder listing that follows.
    EXPECT_EQ(ReadFile(target), "solid x") << c.what;
    EXPECT_EQ(Downloads.Names(), (std::vector<std::string>{"externalstl0.stl"})) << c.what;
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  TMorlProjectDataHandler_HTMLv1 unreachable(Settings(closed));
  EXPECT_EQ(RaisedMessage([&] { unreachable.Download(record, target); }), "could not connect to server!");
  EXPECT_EQ(ReadFile(target), "solid x");
}

TEST_F(WebProjectContainer, AnInflatedDownloadIsCapped) {
  TWebProjectSettings settings = Settings(Server.Url(""));
  settings.MaxDownloadBytes = 100000;
  TMorlProjectDataHandler_HTMLv1 container(settings);
  TMorlProjectDataHandlerEntry_AdditionalSTL record;
  record.Compressed = true;
  // The cap applies to the inflated size. This reply is far smaller than 100000 bytes on the wire,
  // but it inflates to one byte more than allowed; exactly 100000 bytes still pass below.
  Server.Set("/download", Compress(std::string(100001, 'a')));
  const std::string target = Downloads.File("big.stl");
  EXPECT_EQ(RaisedMessage([&] { container.Download(record, target); }), "invalid compressed data");
  EXPECT_FALSE(std::filesystem::exists(target));
  Server.Set("/download", Compress(std::string(100000, 'a')));
  container.Download(record, target);
  EXPECT_EQ(std::filesystem::file_size(target), 100000u);
}

// A server that never ends its body: steadily, a few bytes at a time, so that no stretch
// without data ends it; or as fast as it can. The download ends at its deadline or its size
// cap, and leaves no file.
TEST_F(WebProjectContainer, AnEndlessDownloadEndsAtItsDeadlineOrItsCap) {
  // The defaults are 512 MiB, which is 536870912 bytes, and 600000 ms, which is ten minutes.
  EXPECT_EQ(TWebProjectSettings{}.MaxDownloadBytes, int64_t{512} << 20);
  EXPECT_EQ(TWebProjectSettings{}.DownloadDeadlineMs, 600000);
  std::atomic<bool> stop{false};
  httplib::Server endless;
  endless.Post("/drip", [&](const httplib::Request&, httplib::Response& response) {
    // Ends, whole, after 10 s at the least: a download without a deadline takes it all.
    auto drips = std::make_shared<int>(0);
    // The provider is called after the request handler has returned, so it shares ownership of the
    // counter, while the stop flag lives in the test itself. Six bytes every 20 ms keep each pause
    // far below the 5000 ms timeout.
    response.set_chunked_content_provider(
        "application/octet-stream", [&, drips](size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (++*drips > 500) {
            sink.done();
            return true;
          }
          // Returning false ends the response, which lets the server thread finish once the test
          // sets the flag.
          return !stop && sink.write("solid ", 6);
        });
  });
  endless.Post("/flood", [&](const httplib::Request&, httplib::Response& response) {
    // Copied into the provider for the same reason: this local is gone by the time the data is
    // sent.
    const std::string block(65536, 'x');
    response.set_chunked_content_provider("application/octet-stream",
                                          [&, block](size_t, httplib::DataSink& sink) {
                                            return !stop && sink.write(block.data(), block.size());
                                          });
  });
  const int port = endless.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { endless.listen_after_bind(); });
  TScopeGuard stopServer([&] {
    // Set first, so that providers still sending give up; otherwise the server could not finish
    // and the join would wait for them.
    stop = true;
    endless.stop();
    thread.join();
  });
  struct Case {
    const char* path;
    int32_t deadlineMs;
    int64_t cap;
    const char* message;
  };
  // Each case can reach just one limit. In 300 ms the drip delivers about 15 pieces of 6 bytes,
  // far from 1 GiB. The flood has an hour, but passes 1000000 bytes with its 16th block, as 16 *
  // 65536 is 1048576. The two limits also raise different messages.
  const Case cases[] = {
      {"/drip", 300, int64_t{1} << 30, "could not connect to server!"},
      {"/flood", 3600000, 1000000, "invalid compressed data"},
  };
  for (const Case& c : cases) {
    TWebProjectSettings settings = Settings("http://127.0.0.1:" + std::to_string(port));
    settings.DownloadAddress = "http://127.0.0.1:" + std::to_string(port) + c.path;
    settings.DownloadDeadlineMs = c.deadlineMs;
    settings.MaxDownloadBytes = c.cap;
    TMorlProjectDataHandlerEntry_AdditionalSTL record;
    TMorlProjectDataHandler_HTMLv1 container(settings);
    const std::string target = Downloads.File("externalstl0.stl");
    EXPECT_EQ(RaisedMessage([&] { container.Download(record, target); }), c.message) << c.path;
    EXPECT_TRUE(Downloads.Names().empty()) << c.path;
  }
}

TEST_F(WebProjectContainer, TheCreatorsFieldsAreKept) {
  TWebProjectSettings settings = Settings(Server.Url(""));
  settings.DownloadFolder = Downloads.GetPath();
  TMorlProjectDataHandler_HTMLv1 container(settings);
  EXPECT_EQ(container.GetDownloadFolder(), Downloads.GetPath());
  auto record = std::make_unique<TMorlProjectDataHandlerEntry_AdditionalSTL>();
  record->PartName = "bracket";
  // Ownership moves to the container, so the record is read back through it afterwards.
  container.AddAdditionalSTL(std::move(record));
  EXPECT_EQ(container.GetAdditionalSTLCount(), 1);
  EXPECT_EQ(container.GetAdditionalSTL(0)->PartName, "bracket");
  // The cache adds the trailing slash to the folder it was given.
  EXPECT_EQ(container.GetCache().GetFolder(), Cache.GetPath() + "/");
  TMorlProjectDataHandler_HTML& web = container;
  EXPECT_NO_THROW(web.KeepSessionAlive());
}
