/*
 * Runs the client's asset synchronisation against a fake platform and checks what it reports, what
 * it requests and which assets remain. A test writes a cache, gives the platform its assets, then
 * logs in with a token, which starts the update thread. The main thread serves calls until that
 * thread ends, and the change callback records the reports meanwhile. Comparing the cache with the
 * platform's pages yields the additions and deletions the tests expect.
 */
#include "network/ZephraClient.h"

#include "tests/network/ZephraClientFixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// One call of the change callback. It keeps the record's id as text instead of the pointer, so
// reports can be compared after the run even when the record has been deleted.
struct TReport {
  TZephraUpdateAssetType What;
  std::string Id;  // empty for no record
  bool operator==(const TReport&) const = default;
};

// Lets a failed comparison print readable reports, such as the kind's number, a colon and the id.
std::ostream& operator<<(std::ostream& out, const TReport& report) {
  return out << static_cast<int>(report.What) << ":" << report.Id;
}

class ZephraSync : public ZephraClientFixture {
protected:
  // Logs in with the cache in place and serves the synchronisation until it ends.
  TZephraClient& Synchronise() {
    TZephraClient& client = MakeClient();
    client.SetChangeCallback([this, &client](TZephraUpdateAssetType what, TZephraNodeData* record) {
      EXPECT_EQ(std::this_thread::get_id(), MainThread);
      Reports.push_back({what, record != nullptr ? record->ID : ""});
      // Notes how many page requests the platform had received at this moment; a test can thus
      // tell whether a deletion was reported before or after the last page.
      RequestsAtReport.push_back(Platform.Targets("/api/v1/members/").size());
      (void)client;
    });
    client.OnAccessTokenReceived(TFakeZephraPlatform::Token);
    // The synchronisation must be running as soon as the token is taken; otherwise the wait below
    // would end at once and the test would look at an unsynchronised client.
    EXPECT_TRUE(client.IsSynchronising());
    MainThreadDispatcher().ServeUntil([&client] { return !client.IsSynchronising(); });
    return client;
  }

  // Ids in the client's own order, which is by name and not by id.
  std::vector<std::string> AssetIds(const TZephraClient& client) {
    std::vector<std::string> ids;
    for (int32_t i = 0; i < client.GetAssetCount(); ++i) ids.push_back(client.Asset(i)->ID);
    return ids;
  }

  const std::thread::id MainThread = std::this_thread::get_id();
  std::vector<TReport> Reports;
  // Runs parallel to Reports: the same index belongs to the same call.
  std::vector<size_t> RequestsAtReport;
};

using A = TZephraUpdateAssetType;

}  // namespace

TEST_F(ZephraSync, NewAndVanishedAssets) {
  WriteCache({{1, {}}, {2, {}}});
  Platform.AddAsset(2, "Banana");
  Platform.AddAsset(3, "apple");
  TZephraClient& client = Synchronise();
  // Asset 2 is in both the cache and the platform, so it causes no report. The done report that
  // follows a deletion carries no record, hence the empty id.
  EXPECT_EQ(Reports, (std::vector<TReport>{
                         {A::zuaAddAsset, "3"}, {A::zuaDeleteAsset, "1"}, {A::zuaDeleteAssetDone, ""}}));
  // Sorted by name without regard to the case of a to z.
  EXPECT_EQ(AssetIds(client), (std::vector<std::string>{"3", "2"}));
  // A plain byte comparison would put "Banana" first, because capital letters come before small
  // ones.
  EXPECT_EQ(client.Asset(0)->Name, "apple");
  EXPECT_EQ(client.Asset(0)->Sources.size(), 0u);
  EXPECT_EQ(Platform.Targets("/api/v1/members/"),
            std::vector<std::string>{"/api/v1/members/42/assets?limit=50&offset=0"});
}

TEST_F(ZephraSync, NewAndVanishedSources) {
  WriteCache({{2, {10, 11}}});
  Platform.AddAsset(2, "Asset 2", {{11, "b.stl"}, {12, "c.stl"}});
  TZephraClient& client = Synchronise();
  // Source 11 is known on both sides and stays silent. Unlike a deleted asset, a deleted source is
  // followed by no done report.
  EXPECT_EQ(Reports, (std::vector<TReport>{{A::zuaAddSource, "12"}, {A::zuaDeleteSource, "10"}}));
  ASSERT_EQ(client.GetAssetCount(), 1);
  const auto& sources = client.Asset(0)->Sources;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0]->ID, "11");
  EXPECT_EQ(sources[1]->ID, "12");
  EXPECT_EQ(sources[1]->Name, "c.stl");
  EXPECT_EQ(sources[1]->AssetID, "2");
}

TEST_F(ZephraSync, PagesOfFiftyAndDeletionsAfterTheLastPage) {
  WriteCache({{1, {}}, {999, {}}, {998, {}}});
  for (int id = 1; id <= 120; ++id) Platform.AddAsset(id, "Asset " + std::to_string(id));
  TZephraClient& client = Synchronise();
  // The 120 assets arrive as 50, 50 and 20; the short third page ends the run, so offset 150 is
  // never asked for.
  EXPECT_EQ(Platform.Targets("/api/v1/members/"),
            (std::vector<std::string>{"/api/v1/members/42/assets?limit=50&offset=0",
                                      "/api/v1/members/42/assets?limit=50&offset=50",
                                      "/api/v1/members/42/assets?limit=50&offset=100"}));
  // Assets 2 to 120 are new, which makes 119 additions; the two vanished assets add two reports
  // each.
  ASSERT_EQ(Reports.size(), 119u + 4u);
  // The vanished ones from the last cached to the first, each followed by its done report.
  const std::vector<TReport> tail(Reports.end() - 4, Reports.end());
  EXPECT_EQ(tail, (std::vector<TReport>{{A::zuaDeleteAsset, "998"},
                                        {A::zuaDeleteAssetDone, ""},
                                        {A::zuaDeleteAsset, "999"},
                                        {A::zuaDeleteAssetDone, ""}}));
  // The first deletion comes after all three requests. Judged any earlier, a cached asset listed
  // on a later page would count as vanished.
  EXPECT_EQ(RequestsAtReport[Reports.size() - 4], 3u);
  EXPECT_EQ(client.GetAssetCount(), 120);
}

TEST_F(ZephraSync, AFailingServerEndsTheThreadAfterBoundedTries) {
  WriteCache({{1, {}}});
  Platform.AddAsset(1, "Asset 1");
  // Returning false leaves the request to the platform's normal answer. The member lookup must
  // succeed so that the synchronisation starts; the page requests then get status 503.
  Platform.SetOverride([](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/api/v1/members") return false;
    response.status = 503;
    return true;
  });
  TZephraClient& client = Synchronise();
  EXPECT_TRUE(Reports.empty());
  EXPECT_EQ(Platform.Targets("/api/v1/members/").size(),
            static_cast<size_t>(TZephraUpdateThread::MaxPageTries));
  // Pages that could not be fetched say nothing about what vanished, so the cached asset stays.
  EXPECT_EQ(AssetIds(client), std::vector<std::string>{"1"});
}

TEST_F(ZephraSync, DestroyingTheClientDuringARequestJoinsAndSilences) {
  WriteCache({{1, {}}});
  Platform.AddAsset(2, "Asset 2");
  std::atomic<bool> arrived{false};
  std::atomic<bool> release{false};
  std::atomic<bool> answered{false};
  Platform.SetOverride([&](const httplib::Request& request, httplib::Response&) {
    if (request.path == "/api/v1/members") return false;
    arrived = true;
    // The main thread may be asleep in ServeUntil; the wake makes it look at the flag again.
    MainThreadDispatcher().Wake();
    // Holds the request open until the test releases it, but for about ten seconds at most, so
    // that a failing test can't block the platform's thread forever.
    for (int i = 0; i < 1000 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answered = true;
    return false;
  });
  TZephraClient& client = MakeClient();
  int calls = 0;
  client.SetChangeCallback([&calls](TZephraUpdateAssetType, TZephraNodeData*) { ++calls; });
  client.OnAccessTokenReceived(TFakeZephraPlatform::Token);
  MainThreadDispatcher().ServeUntil([&arrived] { return arrived.load(); });
  // Destroys the client while its request is still held open by the handler above.
  Client.reset();
  // The request was abandoned, not waited for.
  EXPECT_FALSE(answered);
  release = true;
  // The platform's handler touches these flags until it has answered: they must outlive it.
  while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Serves calls and queued events once more, so that a late report from the destroyed client
  // would show up in the count.
  MainThreadDispatcher().ServeUntil([] { return true; });
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(calls, 0);
}

TEST_F(ZephraSync, CloseStopsTheThreadAndWritesTheCache) {
  WriteCache({{1, {}}});
  Platform.AddAsset(1, "Asset 1");
  Platform.AddAsset(2, "Asset 2");
  TZephraClient& client = Synchronise();
  ASSERT_EQ(client.GetAssetCount(), 2);
  client.Close();
  TZephraClient& again = MakeClient();
  // Asset 2 was not in the cache written at the start, so the second client can know it only from
  // the file that Close wrote.
  EXPECT_EQ(AssetIds(again), (std::vector<std::string>{"1", "2"}));
}
