/*
 * Exercises the cloud client over real HTTP requests: URL encoding, login state, the asset list,
 * transfers, the cache file and the browser login. Most tests log in by handing over a token, make
 * calls, then compare what the platform recorded with what the client holds. Replies are scripted
 * with Platform.SetOverride, where a handler that returns false leaves the request to the
 * platform's own answer. Results of the browser login arrive through the event queue or the main
 * thread dispatcher, so a test must serve these before it checks them.
 */
#include "network/ZephraClient.h"

#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "tests/RaisedMessage.h"
#include "tests/network/ZephraClientFixture.h"
#include "tests/network/ZephraLoginHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>

namespace {

using ZephraClient = ZephraClientFixture;

// Returns true so that a handler can end in "path matches && Answer(...)": another path gives
// false before the response is touched, and the platform answers it.
bool Answer(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json");
  return true;
}

// Binary mode keeps the bytes as they are on disk; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

// The 72 are the 62 ASCII letters and digits plus the ten signs ! $ ' ( ) * - . @ and _.
TEST(ZephraURLEncode, KeepsTheSeventyTwoCharacters) {
  EXPECT_EQ(ZephraURLEncode("a b/c"), "a%20b%2fc");
  EXPECT_EQ(ZephraURLEncode("x_y.z-1"), "x_y.z-1");
  EXPECT_EQ(ZephraURLEncode("!$'()*-.@_AZaz09"), "!$'()*-.@_AZaz09");
  // Escapes use lower case hex digits, and a UTF-8 letter is escaped byte by byte, so the two
  // bytes c3 bc become %c3%bc.
  EXPECT_EQ(ZephraURLEncode("+&=?#%~,;:\"\xc3\xbc"), "%2b%26%3d%3f%23%25%7e%2c%3b%3a%22%c3%bc");
  // Encoding ends at the first NUL, so these five bytes give only "ab". The explicit length is
  // what gets the NUL into the string at all.
  EXPECT_EQ(ZephraURLEncode(std::string("ab\0cd", 5)), "ab");
  std::string kept;
  // Counts the byte values that come back as one character; an escaped one takes three. Zero is
  // left out because it ends the text.
  for (int c = 1; c < 256; ++c)
    if (ZephraURLEncode(std::string(1, static_cast<char>(c))).size() == 1) kept += static_cast<char>(c);
  EXPECT_EQ(kept.size(), 72u);
}

TEST_F(ZephraClient, RequestsNeedTheLoginAndAMember) {
  TZephraClient& client = MakeClient();
  // Construction itself reports state 1, before any call is made.
  EXPECT_EQ(States, (std::vector<std::pair<uint8_t, std::string>>{{1, ""}}));
  EXPECT_EQ(client.GetState(), TZephraClientState::zpNotAuthorized);
  // Both sizes are -1 as long as nothing was transferred.
  EXPECT_EQ(client.GetUploadSize(), -1);
  EXPECT_EQ(client.GetDownloadSize(), -1);
  EXPECT_EQ(RaisedMessageOf<EZephraError>([&] { client.GetMember(); }), "Invalid state.");
  TMemoryStream stream;
  EXPECT_EQ(RaisedMessageOf<EZephraError>([&] { client.DownloadFile(1, 2, stream); }),
            "Invalid state.");
  client.OnAccessTokenReceived(TFakeZephraPlatform::Token);
  EXPECT_EQ(client.GetState(), TZephraClientState::zpAccessToken);
  EXPECT_EQ(client.GetMemberId(), "42");
  // The state stays at zpAccessToken when the id or the token is cleared, so these calls get past
  // the state check and show the two checks behind it.
  client.SetMemberId("");
  EXPECT_EQ(RaisedMessageOf<EZephraError>([&] { client.GetAssets(100, 0); }),
            "No member id received.");
  client.SetTokenAccess("");
  EXPECT_EQ(RaisedMessageOf<EZephraError>([&] { client.GetMember(); }),
            "No access token received.");
  // The refused calls sent nothing. The trailing slash matters: it leaves out the request for the
  // member that the login made.
  EXPECT_TRUE(Platform.Targets("/api/v1/members/").empty());
  // An empty token drops the client to state 1.
  client.OnAccessTokenReceived("");
  EXPECT_EQ(client.GetState(), TZephraClientState::zpNotAuthorized);
}

TEST_F(ZephraClient, GetAssetsAsksTheMembersPage) {
  TZephraClient& client = LoggedInClient();
  EXPECT_TRUE(client.GetAssets(100, 200));
  // Targets matches by prefix, so the login's own request for the member comes first and the page
  // of assets second.
  EXPECT_EQ(Platform.Targets("/api/v1/members"),
            (std::vector<std::string>{"/api/v1/members",
                                      "/api/v1/members/42/assets?limit=100&offset=200"}));
  // The token and the form content type go with each request, the one made during the login
  // included.
  for (const auto& request : Platform.Requests()) {
    EXPECT_EQ(request.Authorization, std::string("Bearer ") + TFakeZephraPlatform::Token);
    EXPECT_EQ(request.ContentType, "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(client.GetResultCode(), 200);
  EXPECT_NE(client.GetResponseHeader().find("Content-Type: application/json"), std::string::npos);
}

TEST_F(ZephraClient, RepliesThatAreNoObjectsOrUnauthorisedDropTheLogin) {
  struct Case {
    int status;
    const char* body;
    TZephraClientState state;
    bool notified;
    bool result;
    bool parsed;
  };
  // An array, a body that is no JSON and a 401 with a body drop the login; an empty 401, a cut-off
  // object and a 500 keep it. The result follows the status alone: it is true for each row with
  // 200, even when the body could not be parsed.
  const Case cases[] = {
      {200, "[{\"a\": 1}]", TZephraClientState::zpNotAuthorized, true, true, false},
      {401, "{\"error\": 1}", TZephraClientState::zpNotAuthorized, true, false, false},
      {401, "", TZephraClientState::zpAccessToken, false, false, false},
      {200, "{\"a\": ", TZephraClientState::zpAccessToken, false, true, false},
      {200, "{\"a\": 1}", TZephraClientState::zpAccessToken, false, true, true},
      {500, "{\"error\": 1}", TZephraClientState::zpAccessToken, false, false, true},
      {200, "<html>", TZephraClientState::zpNotAuthorized, true, true, false},
  };
  for (const Case& c : cases) {
    // A new client for each row, so a login dropped by one row does not reach the next.
    TZephraClient& client = LoggedInClient();
    Platform.SetOverride([&c](const httplib::Request& request, httplib::Response& response) {
      return request.path == "/api/v1/assets/5" && Answer(response, c.status, c.body);
    });
    // Forgets the states reported by creation and login, which leaves only a report caused by the
    // reply.
    States.clear();
    EXPECT_EQ(client.GetAsset(5), c.result) << c.body;
    EXPECT_EQ(client.GetState(), c.state) << c.body;
    EXPECT_EQ(client.GetResultCode(), c.status);
    EXPECT_EQ(client.GetResponseBody(), std::string(c.body));
    // A last result is held only for the two rows whose body is a whole object and whose login was
    // kept.
    EXPECT_EQ(client.GetLastResult() != nullptr, c.parsed) << c.body;
    const std::vector<std::pair<uint8_t, std::string>> notified = {{1, "Not authorized"}};
    EXPECT_EQ(States, c.notified ? notified : decltype(notified){}) << c.body;
    // The handler refers to a row of this function's table, so it is taken out while the table
    // still exists.
    Platform.SetOverride({});
  }
}

TEST_F(ZephraClient, UploadSendsAMultipartFormWithTheBytesIntact) {
  TZephraClient& client = LoggedInClient();
  // The second name holds a quote and a line break, which would end the quoted name or the header
  // line of the file's part if they were sent as they are.
  for (const std::string name : {"a.stl", "we\"ird\r\nname.stl"}) {
    TMemoryStream stream;
    // A NUL, a byte above 127 and a line feed would show text handling anywhere on the way. The
    // length is given because the NUL would otherwise end the literal at once.
    stream.WriteString(std::string("\0\xff\n", 3));
    Progress.clear();
    ASSERT_TRUE(client.UploadFile(stream, name, false));
    const auto request = Platform.Requests().back();
    EXPECT_EQ(request.Target,
              "/api/v1/files/upload?unzip=false&filename=" + ZephraURLEncode(name) +
                  "&public=false");
    EXPECT_EQ(request.ContentType.rfind("multipart/form-data; boundary=", 0), 0u);
    // The four parts are the file and the fields public, unzip and filename; the first three
    // values also stand in the address or repeat what it says.
    ASSERT_EQ(request.Files.size(), 4u) << name;
    const auto& file = request.Files.find("file")->second;
    EXPECT_EQ(file.content, std::string("\0\xff\n", 3));
    EXPECT_EQ(file.content_type, "application/octet-stream");
    EXPECT_EQ(request.Files.find("public")->second.content, "false");
    EXPECT_EQ(request.Files.find("unzip")->second.content, "false");
    // The filename field carries the name unchanged, line break included; only the header of the
    // file's part has it escaped.
    EXPECT_EQ(request.Files.find("filename")->second.content, name);
    ASSERT_NE(client.GetLastResult(), nullptr);
    const std::string fileId = client.GetLastResult()->GetChild("files", 0)->GetValue("file_id");
    // Follows the id from the reply to what the platform stored, so the bytes are checked at the
    // far end as well as in the request.
    EXPECT_EQ(Platform.GetFiles().at(std::stoi(fileId)).Bytes, std::string("\0\xff\n", 3));
    // Every upload reports its own size first, then the bytes written.
    const std::vector<uint8_t> codes = ProgressCodes();
    ASSERT_FALSE(codes.empty());
    // Code 14 brings the size and comes once, in front; the reports that follow end with code 10.
    EXPECT_EQ(codes.front(), 14) << name;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 14), 1);
    EXPECT_EQ(codes.back(), 10);
    // The upload size is that of the whole form, boundaries and fields included, so it exceeds the
    // 3 bytes of the file.
    EXPECT_GT(client.GetUploadSize(), 3);
    EXPECT_EQ(Progress.front().second, std::to_string(client.GetUploadSize()));
  }
  // curl escapes what would break the part's header.
  EXPECT_EQ(Platform.GetFiles().at(1001).Name, "we%22ird%0D%0Aname.stl");
}

TEST_F(ZephraClient, LoadAllAssetsPagesAndStopsOnFailures) {
  // 250 assets at 100 to a page need three requests, at offsets 0, 100 and 200, the last bringing
  // 50.
  for (int id = 1; id <= 250; ++id) Platform.AddAsset(id, "Asset " + std::to_string(id));
  TZephraClient& client = LoggedInClient();
  std::vector<int32_t> percents;
  TProgressHandler progress(
      [&percents](int32_t percent, const std::string&) { percents.push_back(percent); });
  ASSERT_TRUE(client.LoadAllAssets(&progress));
  // The three pages lead to two reports only.
  EXPECT_EQ(percents, (std::vector<int32_t>{0, 10}));
  EXPECT_EQ(Platform.Targets("/api/v1/members/"),
            (std::vector<std::string>{"/api/v1/members/42/assets?limit=100&offset=0",
                                      "/api/v1/members/42/assets?limit=100&offset=100",
                                      "/api/v1/members/42/assets?limit=100&offset=200"}));
  ASSERT_EQ(client.GetAssetCount(), 250);
  // Reply order, not sorted: "Asset 10" comes after "Asset 9".
  EXPECT_EQ(client.Asset(8)->Name, "Asset 9");
  // Sorting by name would have put "Asset 10" straight after "Asset 1"; index 9 shows that the
  // list was left as it came.
  EXPECT_EQ(client.Asset(9)->Name, "Asset 10");
  EXPECT_EQ(client.Asset(250), nullptr);
  // An index outside the list, on either side, gives null and does not raise.
  EXPECT_EQ(client.Asset(-1), nullptr);
  // With assets in the list it asks nothing.
  ASSERT_TRUE(client.LoadAllAssets(nullptr));
  // The count is still that of the first load, since the second call found a filled list.
  EXPECT_EQ(Platform.Targets("/api/v1/members/").size(), 3u);

  // A failing page ends after a bounded number of tries.
  TZephraClient& failing = LoggedInClient();
  // The login's member request has its own path and is left to the platform; each other request
  // fails.
  Platform.SetOverride([](const httplib::Request& request, httplib::Response& response) {
    return request.path != "/api/v1/members" && Answer(response, 500, "{\"error\": 1}");
  });
  EXPECT_FALSE(failing.LoadAllAssets(nullptr));
  // The platform's record runs on across clients: the 3 requests of the first one stay in it, and
  // the failing client adds MaxPageTries.
  EXPECT_EQ(Platform.Targets("/api/v1/members/").size(), 3u + TZephraClient::MaxPageTries);
  // The reference named client is dead by now, because LoggedInClient destroyed that object when
  // it made this one.
  EXPECT_EQ(failing.GetAssetCount(), 0);

  // A platform that always promises another page, without assets, does not keep it paging.
  Platform.SetOverride([](const httplib::Request& request, httplib::Response& response) {
    // The exact member path has to pass here, because the next client logs in with this handler
    // already in place and needs its member id.
    return request.path != "/api/v1/members" &&
           Answer(response, 200, "{\"assets\": [], \"_link_next\": \"more\"}");
  });
  TZephraClient& endless = LoggedInClient();
  EXPECT_TRUE(endless.LoadAllAssets(nullptr));
  // Just one request was added: a page without assets ends the paging even though it names a next
  // one, and the load counts as successful.
  EXPECT_EQ(Platform.Targets("/api/v1/members/").size(), 4u + TZephraClient::MaxPageTries);
}

TEST_F(ZephraClient, CreateAssetAddsOnlyWhatThePlatformCreated) {
  Platform.AddAsset(1, "b");
  Platform.AddAsset(2, "C");
  TZephraClient& client = LoggedInClient();
  ASSERT_TRUE(client.LoadAllAssets(nullptr));
  ASSERT_TRUE(client.CreateAsset("a b&c", "Created by Korvane", "Korvane"));
  // Values are escaped in the form body, so the & inside the title becomes %26 and does not start
  // a new field.
  EXPECT_EQ(Platform.Requests().back().Body,
            "title=a%20b%26c&description=Created%20by%20Korvane&tags=Korvane");
  // The fake platform gives its first new asset the id 1000.
  EXPECT_EQ(Platform.GetAssets().at(1000).Name, "a b&c");
  // Sorted by name, byte by byte: upper case first.
  ASSERT_EQ(client.GetAssetCount(), 3);
  // Loading kept the reply order, b then C. Adding an asset sorts the whole list, which is why C
  // has moved to the front.
  EXPECT_EQ(client.Asset(0)->Name, "C");
  EXPECT_EQ(client.Asset(1)->Name, "a b&c");
  EXPECT_EQ(client.Asset(1)->ID, "1000");
  // A new asset carries the same text for its creation and its last change.
  EXPECT_EQ(client.Asset(1)->DateCreate, client.Asset(1)->DateModify);
  EXPECT_NE(client.Asset(1)->DateCreate.find(", 20"), std::string::npos);
  EXPECT_EQ(client.Asset(2)->Name, "b");
  // A second "b" goes after the first: equal names keep their order.
  ASSERT_TRUE(client.CreateAsset("b", "", ""));
  // The list is now C, a b&c, b with id 1 and b with id 1001.
  EXPECT_EQ(client.Asset(2)->ID, "1");
  EXPECT_EQ(client.Asset(3)->ID, "1001");

  // Two ways to fail: an error status, and a 200 whose object does not describe a created asset. A
  // status of 200 alone must not add an entry.
  for (const std::pair<int, const char*> refusal :
       {std::pair{500, "{\"error\": 1}"}, std::pair{200, "{\"nothing\": 1}"}}) {
    Platform.SetOverride([&refusal](const httplib::Request& request, httplib::Response& response) {
      return request.path == "/api/v1/assets" && Answer(response, refusal.first, refusal.second);
    });
    EXPECT_FALSE(client.CreateAsset("x", "y", "z"));
    // Four assets remain, the two loaded and the two created.
    EXPECT_EQ(client.GetAssetCount(), 4);
  }
}

TEST_F(ZephraClient, DeleteAssetSelectsItsNeighbourAndKeepsRefusedAssets) {
  for (int id = 1; id <= 3; ++id) Platform.AddAsset(id, "Asset " + std::to_string(id));
  TZephraClient& client = LoggedInClient();
  ASSERT_TRUE(client.LoadAllAssets(nullptr));
  // The selection is held as text, while DeleteAsset takes a number.
  client.SetSelectedAsset("2");
  ASSERT_TRUE(client.DeleteAsset(2));
  EXPECT_EQ(Platform.Requests().back().Method, "DELETE");
  EXPECT_EQ(Platform.Requests().back().Target, "/api/v1/assets/2");
  // With 1, 2, 3 in the list and 2 selected, the selection goes to the asset before it.
  EXPECT_EQ(client.GetSelectedAsset(), "1");
  ASSERT_EQ(client.GetAssetCount(), 2);
  // The first one: the asset now at its place.
  ASSERT_TRUE(client.DeleteAsset(1));
  // Asset 1 had none before it, so the selection goes to 3, which has moved up to its place.
  EXPECT_EQ(client.GetSelectedAsset(), "3");
  // A refusal changes nothing here.
  EXPECT_FALSE(client.DeleteAsset(4));
  Platform.SetOverride([](const httplib::Request&, httplib::Response& response) {
    return Answer(response, 403, "{\"error\": \"forbidden\"}");
  });
  EXPECT_FALSE(client.DeleteAsset(3));
  // Asset 3 is still listed, because an entry goes only once the platform has agreed.
  EXPECT_EQ(client.GetAssetCount(), 1);
  Platform.SetOverride({});
  // The only asset: the selection stays.
  client.SetSelectedAsset("7");
  ASSERT_TRUE(client.DeleteAsset(3));
  EXPECT_EQ(client.GetAssetCount(), 0);
  EXPECT_EQ(client.GetSelectedAsset(), "7");
}

TEST_F(ZephraClient, SourcesAreAddedAndDeletedOnThePlatformFirst) {
  Platform.AddAsset(1, "Asset 1", {{10, "a.stl"}, {11, "b.stl"}});
  TZephraClient& client = LoggedInClient();
  ASSERT_TRUE(client.LoadAllAssets(nullptr));
  // The reference is used up to the end of the test, so it relies on the client changing this node
  // in place and not replacing it.
  TZephraNodeData& asset = *client.Asset(0);
  ASSERT_EQ(asset.Sources.size(), 2u);
  TMemoryStream stream;
  stream.WriteString("solid");
  // The upload is given the file id 1000, which the next call attaches to the asset.
  ASSERT_TRUE(client.UploadFile(stream, "c.stl", false));
  ASSERT_TRUE(client.AddSources(1, 1000));
  // After the change the client reads the asset's sources again, so the change itself is the last
  // request but one.
  EXPECT_EQ(Platform.Requests()[Platform.Requests().size() - 2].Target,
            "/api/v1/assets/1/sources?file_ids=1000");
  // The ids go out twice, in the address and in the body.
  EXPECT_EQ(Platform.Requests()[Platform.Requests().size() - 2].Body, "file_ids=1000");
  ASSERT_EQ(asset.Sources.size(), 3u);
  EXPECT_EQ(asset.Sources[2]->Name, "c.stl");
  // The size of "solid", 5 bytes. AddSources was given only ids, so name and size come from the
  // platform's reply.
  EXPECT_EQ(asset.Sources[2]->FileSize, "5");
  EXPECT_EQ(asset.Sources[2]->AssetID, "1");

  // Refuses deletions only; reading goes on as usual.
  Platform.SetOverride([](const httplib::Request& request, httplib::Response& response) {
    return request.method == "DELETE" && Answer(response, 500, "{\"error\": 1}");
  });
  EXPECT_FALSE(client.DeleteSources(1, 10));
  // The refused source is still in the list, as the platform is asked before anything changes
  // here.
  EXPECT_EQ(asset.Sources.size(), 3u);
  Platform.SetOverride({});
  ASSERT_TRUE(client.DeleteSources(1, 10));
  EXPECT_EQ(Platform.Requests()[Platform.Requests().size() - 2].Target,
            "/api/v1/assets/1/sources?file_ids=10");
  ASSERT_EQ(asset.Sources.size(), 2u);
  // Source 10 is gone and 11 has moved to the front.
  EXPECT_EQ(asset.Sources[0]->ID, "11");
}

// A request may let events through (the explorer's transfer progress does), and with them the
// synchronisation's reports: an asset one of them drops while its sources are read again is not
// written to afterwards, and the client goes on without it.
TEST_F(ZephraClient, AnAssetDroppedWhileItsSourcesAreReadAgainStaysDropped) {
  struct Case {
    const char* Operation;
    std::function<bool(TZephraClient&)> Perform;
  };
  const Case cases[] = {
      {"add", [](TZephraClient& client) { return client.AddSources(1, 12); }},
      {"delete", [](TZephraClient& client) { return client.DeleteSources(1, 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Operation);
    Platform.AddAsset(1, "Asset 1", {{10, "a.stl"}, {11, "b.stl"}});
    Platform.AddAsset(2, "Asset 2", {{12, "c.stl"}});
    // Atomic because the platform's handler sets it and the client's progress callback reads it,
    // possibly on different threads.
    std::atomic<bool> reading{false};
    // Only watches: returning false lets the platform answer. Loading the list does not use this
    // path, so the flag rises only once the operation reads the sources again.
    Platform.SetOverride([&reading](const httplib::Request& request, httplib::Response&) {
      if (request.method == "GET" && request.path == "/api/v1/assets/1/sources") reading = true;
      return false;
    });
    bool served = false;
    // Built by hand because this client needs a progress callback of its own; it does without a
    // state callback.
    Client = std::make_unique<TZephraClient>(
        Settings(), nullptr,
        [this, &reading, &served](uint8_t, const std::string&) {
          // Progress is reported many times in a transfer, before and after the asset is dropped.
          // Both flags together let the drop happen once, and in the middle of the reading.
          if (!reading || served) return;
          served = true;
          auto dropped = std::make_unique<TZephraNodeData>();
          // A deletion needs no more than the kind and the id.
          dropped->Kind = TZephraNodeKind::Asset;
          dropped->ID = "1";
          // Calls back into the client while its own request is still running, and removes the
          // very node that AddSources or DeleteSources is working on.
          Client->OnAssetChange(TZephraUpdateAssetType::zuaDeleteAsset, dropped);
        },
        "t", "c");
    Client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
    ASSERT_TRUE(Client->LoadAllAssets(nullptr));
    // The platform did carry out the change, so the operation still succeeds although its asset is
    // no longer here.
    EXPECT_TRUE(c.Perform(*Client));
    // Without this the test would also pass if no progress had come during the reading.
    EXPECT_TRUE(served);
    ASSERT_EQ(Client->GetAssetCount(), 1);
    EXPECT_EQ(Client->Asset(0)->ID, "2");
    // The handler refers to this round's flag and must go before the flag does.
    Platform.SetOverride({});
  }
}

TEST_F(ZephraClient, DownloadWritesOnlyASuccessfulFile) {
  Platform.AddAsset(1, "Asset 1", {{10, "a.stl"}});
  TZephraClient& client = LoggedInClient();
  TMemoryStream stream;
  // The second round shows that the size is announced for each download and not just for the
  // first.
  for (int round = 0; round < 2; ++round) {
    // Each download reports its own size first, then the bytes read.
    Progress.clear();
    stream.Clear();
    ASSERT_TRUE(client.DownloadFile(10, 1, stream));
    ASSERT_FALSE(Progress.empty());
    // "bytes of a.stl" has 14 characters: code 15 announces them, and the last code 10 says that
    // all have been read.
    EXPECT_EQ(Progress.front(), (std::pair<uint8_t, std::string>{15, "14"}));
    EXPECT_EQ(Progress.back(), (std::pair<uint8_t, std::string>{10, "14"}));
    EXPECT_EQ(client.GetDownloadSize(), 14);
  }
  EXPECT_EQ(stream.ToString(), "bytes of a.stl");
  EXPECT_EQ(Platform.Requests().back().Target, "/api/v1/files/download?file_ids=10&asset_id=1");
  // The bytes of a file go to the target only; the response body stays empty.
  EXPECT_EQ(client.GetResponseBody(), "");
  TMemoryStream none;
  // An asset id of -1 leaves asset_id out of the address. The platform has no file 11 and answers
  // 404.
  EXPECT_FALSE(client.DownloadFile(11, -1, none));
  EXPECT_EQ(Platform.Requests().back().Target, "/api/v1/files/download?file_ids=11");
  EXPECT_EQ(client.GetResultCode(), 404);
  // The body of the error reply was kept out of the target.
  EXPECT_EQ(none.GetSize(), 0);
  // Status 200 is not enough for a file: this reply is JSON, so it goes to the response body and
  // the last result, and the download fails.
  Platform.SetOverride([](const httplib::Request&, httplib::Response& response) {
    return Answer(response, 200, "{\"error\": \"gone\"}");
  });
  EXPECT_FALSE(client.DownloadFile(10, 1, none));
  EXPECT_EQ(none.GetSize(), 0);
  EXPECT_EQ(client.GetResponseBody(), "{\"error\": \"gone\"}");
  ASSERT_NE(client.GetLastResult(), nullptr);
  EXPECT_EQ(client.GetLastResult()->GetValue("error"), "gone");
}

// The cookies the platform sets come back as the client's cookie lines after each request, the
// download's too; they last for one exchange.
TEST_F(ZephraClient, RequestHeaderHoldsTheCookiesOfTheLastRequest) {
  Platform.AddAsset(1, "Asset 1", {{10, "a.stl"}});
  TZephraClient& client = LoggedInClient();
  // The login's request brought no cookies, so there are no lines yet.
  EXPECT_EQ(client.GetRequestHeader(), "");
  std::vector<std::string> cookiesSent;
  Platform.SetOverride([&cookiesSent](const httplib::Request& request, httplib::Response& response) {
    // An absent header reads as an empty string, which is how the test sees that no cookie was
    // sent.
    cookiesSent.push_back(request.get_header_value("Cookie"));
    response.set_header("Set-Cookie", "session=abc; Path=/");
    if (request.path != "/api/v1/files/download") return Answer(response, 200, "{\"a\": 1}");
    response.set_content("file bytes", "application/octet-stream");
    return true;
  });
  // One line in the Netscape cookie file format, its fields separated by tabs: host, whether
  // subdomains count, path, whether HTTPS is required, expiry (0 for a session cookie), name and
  // value.
  const std::string line = "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc\r\n";
  struct Case {
    const char* name;
    std::function<bool()> request;
  };
  TMemoryStream file;
  // The download stands between two JSON requests, so it has to both leave its cookies and not
  // pass on those before it.
  const Case cases[] = {
      {"GetAsset", [&] { return client.GetAsset(1); }},
      {"DownloadFile", [&] { return client.DownloadFile(10, 1, file); }},
      {"GetMember", [&] { return client.GetMember(); }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.request()) << c.name;
    EXPECT_EQ(client.GetRequestHeader(), line) << c.name;
  }
  EXPECT_EQ(file.ToString(), "file bytes");
  // Although each reply set the cookie, none of the three requests carried one.
  EXPECT_EQ(cookiesSent, (std::vector<std::string>{"", "", ""}));

  Platform.SetOverride({});
  EXPECT_TRUE(client.GetAsset(1));
  // A reply that sets no cookie empties the lines again.
  EXPECT_EQ(client.GetRequestHeader(), "");
}

// A download target that keeps the largest size it was asked to hold and, as memory would at
// some point, refuses a larger one than its bound with std::bad_alloc.
class TBoundedStream : public TMemoryStream {
public:
  explicit TBoundedStream(int64_t bound) : Bound(bound) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // The end of the write is checked before any byte is stored, so a refused write leaves the
    // content as it was.
    Hold(GetPosition() + count);
    return TMemoryStream::Write(buffer, count);
  }
  // Counts as holding too, which catches a caller that makes room for an announced size in
  // advance.
  void SetSize(int64_t size) override {
    Hold(size);
    TMemoryStream::SetSize(size);
  }
  int64_t Largest = 0;

private:
  void Hold(int64_t size) {
    // Noted before the refusal, so a size that was turned down still shows in Largest.
    Largest = std::max(Largest, size);
    if (size > Bound) throw std::bad_alloc();
  }
  const int64_t Bound;
};

TEST_F(ZephraClient, ADownloadHoldsTheBytesThatCameNotTheSizeAnnounced) {
  TZephraClient& client = LoggedInClient();
  struct Case {
    const char* name;
    uint64_t announced;
    int64_t largest;  // the target's largest size: 4 bytes it held before, and what came
    int64_t reported;  // the download size the progress names, in full past 2 GiB
  };
  // In the first row 4 bytes held and 10 received make 14, and the size reported, 3000000000, is
  // beyond a signed 32-bit number. The other two announce more than MaxDownloadBytes, the last by
  // a single byte: nothing is written, and the size stays -1.
  const Case cases[] = {
      // Ten bytes come, then the connection ends.
      {"3 GB", 3000000000u, 14, 3000000000},
      // More than a download may bring: refused before the body.
      {"50 GB", 50000000000u, 4, -1},
      {"4 GiB and a byte", uint64_t{TZephraClient::MaxDownloadBytes} + 1, 4, -1},
  };
  for (const Case& c : cases) {
    Platform.SetOverride([&c](const httplib::Request& request, httplib::Response& response) {
      if (request.path != "/api/v1/files/download") return false;
      response.status = 200;
      // Announces the full length but sends ten bytes; returning false then makes the server give
      // up the reply.
      response.set_content_provider(static_cast<size_t>(c.announced), "application/octet-stream",
                                    [](size_t, size_t, httplib::DataSink& sink) {
                                      sink.write("0123456789", 10);
                                      return false;
                                    });
      return true;
    });
    // 16 MiB is far below each announced size, so making room for one of them would raise
    // std::bad_alloc.
    TBoundedStream target(16 << 20);
    target.WriteString("kept");
    EXPECT_FALSE(client.DownloadFile(10, 1, target)) << c.name;
    EXPECT_EQ(target.Largest, c.largest) << c.name;
    // In the first row ten bytes had been written behind "kept". The failed download takes them
    // back, so the target ends as it began.
    EXPECT_EQ(target.ToString(), "kept") << c.name;
    EXPECT_EQ(client.GetDownloadSize(), c.reported) << c.name;
  }
}

// A download target that keeps nothing of what it is given: it counts the bytes and notes the
// largest chunk.
class TCountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  // The size grows to the furthest position written, and writing over earlier bytes does not add
  // to it, as with a file.
  int64_t Write(const void*, int64_t count) override {
    Largest = std::max(Largest, count);
    Position += count;
    Size = std::max(Size, Position);
    return count;
  }
  // An offset from the end is added to the size, so a negative one lands inside the content.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position = origin == TSeekOrigin::soBeginning ? offset
               : origin == TSeekOrigin::soCurrent ? Position + offset
                                                  : Size + offset;
    return Position;
  }
  void SetSize(int64_t size) override { Size = size; }
  int64_t GetSize() override { return Size; }
  int64_t Largest = 0;

private:
  int64_t Position = 0;
  int64_t Size = 0;
};

TEST_F(ZephraClient, ALongDownloadReachesTheTargetChunkByChunk) {
  // 48 MiB from the platform on this machine, sent in chunks of 1 MiB as they are made: the
  // client hands each on as it comes and holds none of them whole.
  constexpr size_t Chunk = size_t{1} << 20;
  constexpr size_t Chunks = 48;
  Platform.SetOverride([](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/api/v1/files/download") return false;
    response.status = 200;
    // Sent with chunked encoding, so no length is announced and the client learns the end only
    // from the stream itself.
    response.set_chunked_content_provider(
        "application/octet-stream", [sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
          // After 48 chunks done() closes the body properly; without it the client would see a
          // broken transfer.
          if (sent == Chunks) {
            sink.done();
            return true;
          }
          const std::string chunk(Chunk, 'x');
          ++sent;
          return sink.write(chunk.data(), chunk.size());
        });
    return true;
  });
  TZephraClient& client = LoggedInClient();
  TCountingStream target;
  EXPECT_TRUE(client.DownloadFile(10, 1, target));
  // 48 times 1048576 bytes, 50331648 in all.
  EXPECT_EQ(target.GetSize(), static_cast<int64_t>(Chunk * Chunks));
  EXPECT_GT(target.Largest, 0);
  // No single write was larger than one chunk, so the client did not gather the file before
  // passing it on.
  EXPECT_LE(target.Largest, static_cast<int64_t>(Chunk));
  EXPECT_EQ(client.GetResponseBody(), "");
}

TEST_F(ZephraClient, WhatTheTargetRaisesReachesTheCallerAfterTheTransfer) {
  // Raised inside libcurl's write callback, the exception must not cross its C frames.
  Platform.AddAsset(1, "Asset 1", {{10, "a.stl"}});
  TZephraClient& client = LoggedInClient();
  // Room for 8 bytes, 4 of them taken: the 14 bytes of the file cannot fit, so a write is refused.
  TBoundedStream target(8);
  target.WriteString("kept");
  // The caller gets the exception with its own type, not a false result or the client's error
  // type.
  EXPECT_THROW(client.DownloadFile(10, 1, target), std::bad_alloc);
  // The target is put back to its former content before the exception reaches the caller.
  EXPECT_EQ(target.ToString(), "kept");
  // The client goes on.
  TMemoryStream whole;
  EXPECT_TRUE(client.DownloadFile(10, 1, whole));
  EXPECT_EQ(whole.ToString(), "bytes of a.stl");
}

TEST_F(ZephraClient, AJSONReplyIsCappedADownloadOfTheSameSizeIsNot) {
  Platform.AddAsset(1, "Asset 1");
  TZephraClient& client = LoggedInClient();
  // {"asset_id": 1} of exactly the given length, padded with blanks before its closing brace
  // (a long string value would cost the parser a copy of every byte, and the test's run time).
  const auto reply = [](int64_t length) {
    const std::string head = "{\"asset_id\": 1";
    return head + std::string(static_cast<size_t>(length) - head.size() - 1, ' ') + "}";
  };
  const int64_t cap = TZephraClient::MaxJSONReplyBytes;
  // The cap itself still passes; one byte more does not.
  for (const int64_t length : {cap, cap + 1}) {
    const std::string json = reply(length);
    const std::string file(static_cast<size_t>(length), 'x');
    Platform.SetOverride([&](const httplib::Request& request, httplib::Response& response) {
      response.status = 200;
      // Both kinds of reply have the same content type, so what is capped depends on the request
      // made and not on how the reply is labelled.
      response.set_content(request.path == "/api/v1/files/download" ? file : json,
                           "application/octet-stream");
      return true;
    });
    const bool fits = length == cap;
    EXPECT_EQ(client.GetAsset(1), fits) << length;
    EXPECT_EQ(client.GetLastResult() != nullptr, fits) << length;
    // An upload's reply is JSON too, though its request carries a file.
    TMemoryStream upload;
    upload.WriteString("solid");
    EXPECT_EQ(client.UploadFile(upload, "a.stl", false), fits) << length;
    EXPECT_EQ(client.GetLastResult() != nullptr, fits) << length;
    TMemoryStream target;
    // The download succeeds in both rounds, including the length at which the JSON replies were
    // refused.
    EXPECT_TRUE(client.DownloadFile(10, 1, target)) << length;
    EXPECT_EQ(target.GetSize(), length);
  }
}

TEST_F(ZephraClient, TheMemberIdIsEncodedInThePath) {
  TZephraClient& client = LoggedInClient();
  // Sent as it is, this id would climb out of its place in the path and start a query and a
  // fragment. Escaped, it stays one segment; the dots need no escape.
  client.SetMemberId("4/../7?x=1#y");
  // The result does not matter here, only the address that was asked for.
  client.GetAssets(100, 0);
  EXPECT_EQ(Platform.Targets("/api/v1/members/"),
            std::vector<std::string>{
                "/api/v1/members/4%2f..%2f7%3fx%3d1%23y/assets?limit=100&offset=0"});
}

TEST_F(ZephraClient, UpdateAssetFillsDefaultsAndComparesIdsAsNumbers) {
  Platform.AddAsset(7, "Gear");
  TZephraClient& client = LoggedInClient();
  ASSERT_TRUE(client.LoadAllAssets(nullptr));
  // An empty name is refused before anything is sent. Loading the list used the member's path, so
  // no request under /api/v1/assets exists yet.
  EXPECT_FALSE(client.UpdateAsset(7, "", "d", "t", false));
  EXPECT_EQ(Platform.Targets("/api/v1/assets").size(), 0u);
  // The empty description gets the default text, the default tag is added behind "metal", and
  // publish stands in the address because it is true.
  ASSERT_TRUE(client.UpdateAsset(7, "New gear", "", "metal", true));
  EXPECT_EQ(Platform.Targets("/api/v1/assets").back(),
            "/api/v1/assets/7?title=New%20gear&description=Created%20by%20Korvane"
            "&tags=metal%20Korvane&publish=true");
  EXPECT_EQ(client.Asset(0)->Name, "New gear");
  // The entry in the list takes the description that was sent, default included, not the empty one
  // passed in.
  EXPECT_EQ(client.Asset(0)->Description, "Created by Korvane");
  // These tags hold the default one already, so it is not added again.
  ASSERT_TRUE(client.UpdateAsset(7, "Gear", "round", "Korvane metal", false));
  EXPECT_EQ(Platform.GetAssets().at(7).Tags, "Korvane metal");
  // "007" and 7 are equal as numbers but not as text; the entry is still found and renamed.
  client.Asset(0)->ID = "007";
  ASSERT_TRUE(client.UpdateAsset(7, "Seven", "x", "Korvane", false));
  EXPECT_EQ(client.Asset(0)->Name, "Seven");
  // An id in the list that is no number raises EConvertError; it is not passed over as a mismatch.
  client.Asset(0)->ID = "seven";
  EXPECT_EQ(RaisedMessageOf<EConvertError>([&] { client.UpdateAsset(7, "S", "x", "", false); }),
            "\"seven\" is an invalid integer");
}

TEST_F(ZephraClient, TheCacheIsWrittenByCloseAndReadAtCreation) {
  Platform.AddAsset(1, "W\xc3\xbcrfel", {{10, "a.stl"}});
  {
    TZephraClient& client = LoggedInClient();
    ASSERT_TRUE(client.LoadAllAssets(nullptr));
    EXPECT_FALSE(client.GetCacheLoaded());
    // Destroys a client that holds assets but was not closed.
    Client.reset();
    // The destructor writes nothing.
    EXPECT_FALSE(std::filesystem::exists(CacheFile));
  }
  {
    TZephraClient& client = LoggedInClient();
    ASSERT_TRUE(client.LoadAllAssets(nullptr));
    client.Close();
    // A second Close must neither fail nor leave anything more in the folder.
    client.Close();
  }
  const std::string text = ReadFile(CacheFile);
  // Letters beyond ASCII are written as numeric references: the letter is U+00FC, which is 252 in
  // decimal.
  EXPECT_NE(text.find("<name>W&#252;rfel</name>"), std::string::npos) << text;
  // Two files, the certificate and the cache, so writing left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Scratch.GetPath()), {}), 2);
  // No login here: the constructor alone brings back the asset and its sources.
  TZephraClient& client = MakeClient();
  EXPECT_TRUE(client.GetCacheLoaded());
  ASSERT_EQ(client.GetAssetCount(), 1);
  EXPECT_EQ(client.Asset(0)->Name, "W\xc3\xbcrfel");
  EXPECT_EQ(client.Asset(0)->Sources.at(0)->Name, "a.stl");
  EXPECT_FALSE(client.GetUpdateBufferedData());
}

TEST_F(ZephraClient, ADamagedCacheCountsAsNoneWithOneWarning) {
  // The test needs a logger of its own to count the warnings.
  SetCrashLogger(std::make_unique<TCrashLogger>());
  // One text breaks off inside a closing tag, the other is no XML at all.
  for (const std::string text : {"<root><asset><id>1</id></asset", "\x01\x02 no xml <<<"}) {
    std::ofstream(CacheFile, std::ios::binary) << text;
    // Warnings are numbered from 0, so the count before is also the index of the one that is to
    // come.
    const int32_t before = GetCrashLogger()->GetWarningCount();
    TZephraClient& client = MakeClient();
    EXPECT_FALSE(client.GetCacheLoaded());
    EXPECT_EQ(client.GetAssetCount(), 0);
    ASSERT_EQ(GetCrashLogger()->GetWarningCount(), before + 1);
    EXPECT_NE(GetCrashLogger()->GetWarning(before).Text.find("zephra_cache.xml"),
              std::string::npos);
  }
  // The client goes while the logger is still set.
  Client.reset();
  SetCrashLogger(nullptr);
}

TEST_F(ZephraClient, BrowserLoginWithState) {
  std::vector<std::string> opened;
  // Takes the place of the real launch: no browser opens, and the address is kept for the checks
  // below.
  SetShellOpenHandler([&opened](const std::string& file, const std::string&, const std::string&,
                                bool) {
    opened.push_back(file);
    return true;
  });
  SetCrashLogger(std::make_unique<TCrashLogger>());
  TZephraClient& client = MakeClient();
  client.StartLogin();
  EXPECT_EQ(client.GetState(), TZephraClientState::zpAuthorizationPending);
  // StartLogin returns before the browser is asked for; the launch comes through the main thread
  // dispatcher, which has to be served here.
  MainThreadDispatcher().ServeUntil([&opened] { return !opened.empty(); });
  ASSERT_EQ(opened.size(), 1u);
  // The state is the last parameter, so what follows this prefix is the state and nothing else.
  const std::string prefix =
      Platform.ApiBase() +
      "/api/v1/oauth/authorize?response_type=token&client_id=0123456789abcdefABCDEF0123456789"
      "&redirect_uri=http%3a%2f%2flocalhost%3a" +
      std::to_string(LoginPort) + "%2fimplicit%3flogin%3dtrue&state=";
  ASSERT_EQ(opened[0].rfind(prefix, 0), 0u) << opened[0];
  const std::string state = opened[0].substr(prefix.size());
  // 32 hex digits, which makes 128 bits.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);

  // A token with a wrong state changes nothing.
  BrowserRequest(LoginPort, Get("/callback?access_token=evil&state=0"));
  // Processed before the check, so that a token wrongly accepted would have taken effect by now.
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(client.GetState(), TZephraClientState::zpAuthorizationPending);

  // The address the platform would send the browser back to. The test then asks for /callback
  // itself, with the token and the right state.
  EXPECT_EQ(BrowserRequest(LoginPort, Get("/implicit?login=true")).rfind("HTTP/1.0 200", 0), 0u);
  const std::string page = BrowserRequest(
      LoginPort, Get("/callback?access_token=" + std::string(TFakeZephraPlatform::Token) +
                     "&state=" + state + "&token_type=bearer"));
  EXPECT_NE(page.find("<title>Logged in</title>"), std::string::npos);
  // The page is answered first; the token reaches the client only when the queue is processed.
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(client.GetState(), TZephraClientState::zpAccessToken);
  EXPECT_EQ(client.GetMemberId(), "42");
  // Creation reported 1, the pending login 2 and the token 3; the callback with the wrong state
  // reported nothing.
  ASSERT_EQ(States.size(), 3u);
  EXPECT_EQ(States[1], (std::pair<uint8_t, std::string>{2, ""}));
  EXPECT_EQ(States[2].first, 3);
  // A second login gets a fresh state; the old one no longer counts.
  opened.clear();
  Progress.clear();
  client.StartLogin();
  // Also ends on a progress report, so that a login server that fails to start shows up in the
  // next line and does not leave the test waiting.
  MainThreadDispatcher().ServeUntil([&] { return !opened.empty() || !Progress.empty(); });
  EXPECT_TRUE(Progress.empty());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened.at(0).substr(prefix.size()), state);
  BrowserRequest(LoginPort, Get("/callback?access_token=old&state=" + state));
  ModuleEventHandler().ProcessQueue();
  // The callback with the first login's state did not replace the token in use.
  EXPECT_EQ(client.GetTokenAccess(), TFakeZephraPlatform::Token);
  client.Close();
  // The token is in no warning and no request line.
  for (int32_t i = 0; i < GetCrashLogger()->GetWarningCount(); ++i)
    EXPECT_EQ(GetCrashLogger()->GetWarning(i).Text.find(TFakeZephraPlatform::Token),
              std::string::npos);
  // The token belongs in the Authorization header only, never in an address sent to the platform.
  for (const auto& request : Platform.Requests())
    EXPECT_EQ(request.Target.find(TFakeZephraPlatform::Token), std::string::npos);
  // Logger and shell handler outlive this test, and the handler refers to a local vector, so both
  // are taken out again.
  SetCrashLogger(nullptr);
  SetShellOpenHandler({});
}

TEST_F(ZephraClient, ATakenLoginPortReportsTheError) {
  int32_t taken = 0;
  // Keeps a socket listening on the port for the whole login, so the client's login server cannot
  // have it.
  const int holder = ListenOnLoopback(taken);
  TZephraPlatform settings = Settings();
  settings.LoginPort = taken;
  bool opened = false;
  SetShellOpenHandler([&opened](const std::string&, const std::string&, const std::string&, bool) {
    // The assignment is meant: it notes the call and reports a successful launch in one go.
    return opened = true;
  });
  // A local client, because MakeClient would use the fixture's free port.
  TZephraClient client(
      settings, nullptr,
      [this](uint8_t code, const std::string& text) { Progress.emplace_back(code, text); }, "t",
      "c");
  client.StartLogin();
  MainThreadDispatcher().ServeUntil([this] { return !Progress.empty(); });
  // StartLogin does not raise; the failure comes as progress code 16 without text.
  EXPECT_EQ(Progress, (std::vector<std::pair<uint8_t, std::string>>{{16, ""}}));
  client.StopLoginServer();
  close(holder);
  // No browser is opened for a login whose answer could not be received.
  EXPECT_FALSE(opened);
  SetShellOpenHandler({});
}

TEST_F(ZephraClient, LoginNeedsAnHttpsPlatformAndAClientId) {
  // The messages depend on the language, so English is loaded before they are compared.
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  const std::string unset =
      "The cloud platform's address (https) and client id are not set. Enter them on the Cloud "
      "page of the settings.";
  // An address that is set but not https is not said to be missing.
  const std::string notHttps =
      "The cloud platform's address must begin with https://. Correct it on the Cloud page of "
      "the settings.";
  struct Case {
    std::string ApiBase;
    std::string ClientId;
    std::string Message;
  };
  // An address that is not https decides the message even when the client id is missing too, as in
  // the fourth row. The text for unset values is for an empty address, or a good one without an
  // id.
  const Case cases[] = {
      {"", "id", unset},
      {Platform.ApiBase(), "", unset},
      {"http://127.0.0.1:1", "id", notHttps},
      {"http://127.0.0.1:1", "", notHttps},
      {"ftp://127.0.0.1", "id", notHttps},
  };
  for (const Case& c : cases) {
    TZephraPlatform settings = Settings();
    settings.ApiBase = c.ApiBase;
    settings.ClientId = c.ClientId;
    // Both callbacks may be null.
    TZephraClient client(settings, nullptr, nullptr, "t", "c");
    EXPECT_EQ(RaisedMessageOf<EZephraError>([&] { client.StartLogin(); }), c.Message)
        << c.ApiBase;
    // The message that was raised is also kept for later reading, and the state does not move to
    // pending.
    EXPECT_EQ(client.GetLoginError(), c.Message) << c.ApiBase;
    EXPECT_EQ(client.GetState(), TZephraClientState::zpNotAuthorized);
  }
}

TEST_F(ZephraClient, ABrowserThatCannotStartEndsTheLoginWithItsReason) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  int launches = 0;
  SetShellOpenHandler([&launches](const std::string&, const std::string&, const std::string&,
                                  bool) {
    ++launches;
    // False stands for a browser that could not be started.
    return false;
  });
  TZephraClient& client = MakeClient();
  client.StartLogin();
  // The launch has not been tried yet, so there is no error at this point.
  EXPECT_EQ(client.GetLoginError(), "");
  MainThreadDispatcher().ServeUntil([&launches] { return launches > 0; });
  EXPECT_EQ(client.GetState(), TZephraClientState::zpError);
  const std::string reason = "The web browser could not be started for the sign-in.";
  EXPECT_EQ(client.GetLoginError(), reason);
  ASSERT_FALSE(States.empty());
  // State 0 is reported with the reason as its text, the same one GetLoginError gives.
  EXPECT_EQ(States.back(), (std::pair<uint8_t, std::string>{0, reason}));
  // A login started again starts clean.
  SetShellOpenHandler([](const std::string&, const std::string&, const std::string&, bool) {
    return true;
  });
  // A login can be started straight from the error state, and doing so clears the old reason
  // before any new launch.
  client.StartLogin();
  EXPECT_EQ(client.GetState(), TZephraClientState::zpAuthorizationPending);
  EXPECT_EQ(client.GetLoginError(), "");
  // This login gets no answer, so its server is stopped by hand.
  client.StopLoginServer();
  SetShellOpenHandler({});
}
