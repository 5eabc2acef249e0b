/*
 * Runs the web part downloader against a small HTTP server on the loopback address and checks the
 * import list, the files on disk and the log it leaves. A test first registers replies by path,
 * then publishes an XML list under /list.xml and downloads it, so the parts must be registered
 * before the list is loaded. The server answers on its own threads, which share the reply table
 * and the request counters with the test under one lock. Files fetched by the fixture's downloader
 * are removed after each test; a test that keeps files through a downloader of its own removes
 * them itself.
 */
#include "foundation/FileStreams.h"
#include "meshformats/FileImportList.h"
#include "workspace/WebPartList.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// A plain HTTP server on 127.0.0.1 with fixed replies by path, counting the requests.
class TPartServer {
public:
  TPartServer() {
    Server.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(Lock);
      // Counted before the lookup, so a request for an unregistered path counts too.
      ++Hits[request.path];
      const auto reply = Replies.find(request.path);
      if (reply == Replies.end()) {
        response.status = 404;
        response.set_content("<html>not found</html>", "text/html");
        return;
      }
      response.status = reply->second.first;
      // For a redirect the stored body is the target address.
      if (response.status == 302) {
        response.set_header("Location", reply->second.second);
        return;
      }
      response.set_content(reply->second.second, "application/octet-stream");
    });
    // The port is bound before the thread starts, because Url needs it as soon as the constructor
    // returns.
    Port = Server.bind_to_any_port("127.0.0.1");
    Thread = std::thread([this] { Server.listen_after_bind(); });
    // Gives the listener at least five seconds to come up, then goes on regardless.
    for (int i = 0; i < 5000 && !Server.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TPartServer() {
    // Stopping makes the listen call return; without it the join would wait for ever.
    Server.stop();
    Thread.join();
  }
  // Replaces an earlier reply for the same path, which is how one test can publish several lists
  // in turn.
  void Set(const std::string& path, const std::string& body, int status = 200) {
    std::lock_guard lock(Lock);
    Replies[path] = {status, body};
  }
  int HitsOf(const std::string& path) {
    std::lock_guard lock(Lock);
    // The lookup inserts a zero for a path never requested, so this returns 0 there and cannot be
    // const.
    return Hits[path];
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
  std::map<std::string, int> Hits;
};

// A binary STL of one facet.
std::string OneFacetStl() {
  // 80 bytes of header, 4 bytes for the facet count and 50 bytes for one facet: 134 in all.
  std::string data(84 + 50, '\0');
  // Lowest byte of the little-endian count, which makes it 1.
  data[80] = 1;
  return data;
}

class WebPartList : public ::testing::Test {
protected:
  void TearDown() override {
    // The downloader still has to be alive here, since it alone knows the file names.
    for (const std::string& file : Downloader.GetFiles()) std::filesystem::remove(file);
  }
  std::unique_ptr<TFileImportList> Load(const std::string& xml) {
    Server.Set("/list.xml", "<parts>" + xml + "</parts>");
    return Downloader.Download(Server.Url("/list.xml"));
  }
  std::string Download(const std::string& path, const std::string& name, const std::string& more = "") {
    // The values go in unescaped, and extra attributes must begin with a space of their own.
    return "<download url=\"" + Server.Url(path) + "\" name=\"" + name + "\"" + more + "/>";
  }
  // A search backwards from position 0 can only match at the start, so this tests for a prefix.
  bool Logged(const std::string& start) const {
    for (const std::string& line : Downloader.GetLog())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
  TPartServer Server;
  TWebPartDownloader Downloader;
};

TEST_F(WebPartList, OneAddressListedTwiceIsFetchedOnceAndGivesTwoEntries) {
  Server.Set("/box.stl", OneFacetStl());
  // The first element gives its values as attributes, the second as child elements; both forms
  // must be read alike.
  auto list = Load(Download("/box.stl", "Box.part.stl", " color=\"255\" lod=\"2.5\"") +
                   "<download><url>" + Server.Url("/box.stl") +
                   "</url><name>second.stl</name><count>3</count><color>-1</color><lod>0.5</lod></download>");
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(Server.HitsOf("/box.stl"), 1);
  const TFileImportEntry& first = *list->GetEntry(0);
  const TFileImportEntry& second = *list->GetEntry(1);
  EXPECT_EQ(first.FileName, second.FileName);
  // Both suffixes of "Box.part.stl" are gone, not just the last one.
  EXPECT_EQ(first.Name, "Box");
  EXPECT_EQ(first.Color, 255);
  // The listed 2.5 comes back as 1, while 0.5 below is kept.
  EXPECT_EQ(first.LevelOfDetail, 1.0f);
  EXPECT_EQ(second.Name, "second");
  EXPECT_EQ(second.Count, 3);
  EXPECT_EQ(second.Color, -1);
  EXPECT_EQ(second.LevelOfDetail, 0.5f);
  // The file lies in the private temporary folder, readable by its owner only, with the data.
  EXPECT_EQ(first.FileName.rfind(GetTempFolder(), 0), 0u);
  EXPECT_EQ(std::filesystem::path(first.FileName).extension(), ".stl");
  // Compared for equality, so a single extra bit for group or others fails the test.
  const auto permissions = std::filesystem::status(first.FileName).permissions();
  EXPECT_EQ(permissions & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ifstream file(first.FileName, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), OneFacetStl());
  EXPECT_TRUE(Logged("found: " + first.FileName));
  EXPECT_TRUE(Logged("Downloaded MD5: " + TWebPartDownloader::MD5Hex(OneFacetStl())));
}

TEST_F(WebPartList, CountZeroFetchesNothingAndAMissingNameEndsTheList) {
  Server.Set("/box.stl", OneFacetStl());
  auto list = Load(Download("/box.stl", "a.stl", " count=\"0\""));
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(Server.HitsOf("/box.stl"), 0);
  // The first element is fetched, then the one without a name ends everything.
  EXPECT_ANY_THROW(Load(Download("/box.stl", "a.stl") + "<download url=\"" + Server.Url("/box.stl") + "\"/>"));
  // The file fetched before the exception is no longer listed either.
  EXPECT_TRUE(Downloader.GetFiles().empty());
}

TEST_F(WebPartList, RefusedDownloadsImportNothingAndAreLogged) {
  const std::string data = OneFacetStl();
  Server.Set("/box.stl", data);
  // Four times the limit of 1024 set below; the 134 bytes of the good part stay under it, so its
  // cases are refused for their own reason.
  Server.Set("/big.stl", std::string(4096, 'x'));
  Server.Set("/moved.stl", "file:///etc/passwd", 302);
  Server.Set("/error.stl", "<html>server error</html>", 500);
  struct Case {
    const char* name;
    std::string element;
  };
  const Case cases[] = {
      {"404", Download("/missing.stl", "a.stl")},
      {"500 with a body", Download("/error.stl", "a.stl")},
      {"wrong md5", Download("/box.stl", "a.stl", " md5=\"00112233445566778899AABBCCDDEEFF\"")},
      {"file address", "<download url=\"file:///etc/passwd\" name=\"a.stl\"/>"},
      {"redirect to a file", Download("/moved.stl", "a.stl")},
      {"oversized", Download("/big.stl", "a.stl")},
      {"not a mesh extension", Download("/box.stl", "a.sh")},
      {"path in the extension", Download("/box.stl", "a.stl/../../x")},
  };
  for (const Case& c : cases) {
    TWebPartLimits limits;
    limits.MaxFileBytes = 1024;
    // A new downloader for each case, so that a log line or file of an earlier case cannot decide
    // a later one.
    TWebPartDownloader downloader(limits);
    Server.Set("/list.xml", "<parts>" + c.element + "</parts>");
    auto list = downloader.Download(Server.Url("/list.xml"));
    EXPECT_EQ(list->GetCount(), 0) << c.name;
    EXPECT_TRUE(downloader.GetFiles().empty()) << c.name;
    bool refused = false;
    for (const std::string& line : downloader.GetLog()) refused |= line.rfind("refused ", 0) == 0;
    EXPECT_TRUE(refused) << c.name;
  }
  // The right digest, in any letter case, passes.
  std::string lower = TWebPartDownloader::MD5Hex(data);
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Load(Download("/box.stl", "a.stl", " md5=\"" + lower + "\""))->GetCount(), 1);
}

TEST_F(WebPartList, AListThatIsNoSuccessOrTooManyPartsIsBounded) {
  // An error page as the list: nothing.
  Server.Set("/list.xml", "<parts>" + Download("/box.stl", "a.stl") + "</parts>", 404);
  EXPECT_EQ(Downloader.Download(Server.Url("/list.xml"))->GetCount(), 0);
  EXPECT_EQ(Downloader.Download("file:///etc/hosts")->GetCount(), 0);
  // Entries and copies are capped.
  Server.Set("/box.stl", OneFacetStl());
  // With these limits the first element asks for 6 copies, more than 5, and is dropped without
  // using up an entry. The next two fill both entries and the fourth finds no room, which leaves b
  // and c.
  TWebPartLimits limits;
  limits.MaxEntries = 2;
  limits.MaxCopies = 5;
  TWebPartDownloader bounded(limits);
  Server.Set("/list.xml", "<parts>" + Download("/box.stl", "a.stl", " count=\"6\"") +
                              Download("/box.stl", "b.stl") + Download("/box.stl", "c.stl") +
                              Download("/box.stl", "d.stl") + "</parts>");
  auto list = bounded.Download(Server.Url("/list.xml"));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetEntry(0)->Name, "b");
  EXPECT_EQ(list->GetEntry(1)->Name, "c");
  // TearDown knows only the fixture's downloader, so these files are removed here.
  for (const std::string& file : bounded.GetFiles()) std::filesystem::remove(file);
}

// The digest comes out as upper-case hexadecimal, which is why the test above lowers it to try the
// other case.
TEST(WebPartDigest, MD5OfKnownTexts) {
  EXPECT_EQ(TWebPartDownloader::MD5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(TWebPartDownloader::MD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace

namespace {

TEST_F(WebPartList, StatusesAtTheEndsOfTheSuccessRangeAndTheMatrix) {
  // 299 is still accepted and 300 is not, so b drops out and the entries are a, c and d.
  Server.Set("/ok.stl", OneFacetStl(), 299);
  Server.Set("/no.stl", OneFacetStl(), 300);
  Server.Set("/box.stl", OneFacetStl());
  const std::string translation = "1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1";
  auto list = Load(Download("/ok.stl", "a.stl") + Download("/no.stl", "b.stl") +
                   Download("/box.stl", "c.stl", " matrix=\"" + translation + "\"") +
                   Download("/box.stl", "d.stl", " matrix=\"1 0 0\""));
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetEntry(0)->Name, "a");
  EXPECT_EQ(list->GetEntry(1)->Name, "c");
  // Column by column: the translation is the last column.
  float x = 0, y = 0, z = 0;
  // The origin is transformed in place, so the result is the translation alone.
  list->GetEntry(1)->Matrix.TransformXYZ(x, y, z);
  EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{5, 6, 7}));
  // A malformed matrix is logged and the part keeps the identity.
  x = y = z = 1;
  // Starting from 1, 1, 1 tells the identity from a matrix of zeros, which the origin could not.
  list->GetEntry(2)->Matrix.TransformXYZ(x, y, z);
  EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{1, 1, 1}));
  EXPECT_TRUE(Logged("bad matrix: 1 0 0"));
}

}  // namespace
