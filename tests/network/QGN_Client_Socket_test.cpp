/*
 * Runs the packet client against loopback servers that play scripted sessions, and checks the code
 * it raises, whether it stays connected and which bytes get through. Connecting includes reading
 * the server's 68-byte greeting, and a packet can be sent or received only after that succeeded.
 * Where a test has a server, it is declared before the client, so the client is destroyed first,
 * while a session may still be waiting for its close. The failure tests tell the codes apart by
 * changing one thing at a time in what the server sends or when it closes.
 */
#include "network/QGN_Client_Socket.h"

#include "network/Logger.h"
#include "network/QGN_Exception.h"
#include "network/QGN_Message_SendLogData.h"
#include "network/QGN_Packet.h"
#include "tests/common/LogCollector.h"
#include "tests/common/LoopbackServer.h"
#include "tests/network/PacketBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace packet_bytes;
using namespace std::chrono_literals;

namespace {

// Stands in for a real logger and keeps the texts in call order. The client gets a plain pointer
// to it, so it is declared ahead of the client and outlives it.
class TRecordingLogger : public TLogger {
public:
  void Log(const std::string& text) override { Texts.push_back(text); }
  std::vector<std::string> Texts;
};

// Returns 0 when nothing is raised, which no expected code uses. Any other exception type passes
// through and fails the test instead of being mistaken for a code.
int RaisedCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQGNException& e) {
    return e.GetCode();
  }
  return 0;
}

// A server that greets with `greeting` in the given pieces, a short pause between them, then
// sends `after` and waits for the client to close.
TLoopbackServer::TSession Greets(const std::string& greeting, std::vector<size_t> pieces,
                                 std::string after = "",
                                 std::chrono::milliseconds pause = 20ms) {
  // Captures by copy: the server calls the session after this function has returned and its
  // parameters are gone.
  return [=](int socket) {
    size_t offset = 0;
    for (const size_t piece : pieces) {
      // No pause comes before the first piece. With {10, 30, 28} the pieces start at offsets 0, 10
      // and 40, with two pauses between them.
      if (offset > 0) std::this_thread::sleep_for(pause);
      if (!SendAll(socket, greeting.substr(offset, piece))) return;
      offset += piece;
    }
    if (!after.empty() && !SendAll(socket, after)) return;
    // Keeps the connection open until the client ends it; returning earlier would look to the
    // client like a server that closed.
    WaitForClose(socket);
  };
}

constexpr int32_t ShortTimeoutMs = 300;

}  // namespace

TEST(QGN_Client_Socket, AGreetingWithSignAndVersionConnectsWholeOrInPieces) {
  // The braces make one piece of 68 bytes, not 68 pieces. The second vector splits the same 68
  // bytes in three.
  for (const std::vector<size_t>& pieces : {std::vector<size_t>{68}, {10, 30, 28}}) {
    TLoopbackServer server(Greets(CollectorGreeting(), pieces));
    TRecordingLogger logger;
    TQGN_Client_Socket client(&logger);
    EXPECT_FALSE(client.IsConnected());
    client.Connect("127.0.0.1", server.GetPort(), 5000);
    EXPECT_TRUE(client.IsConnected()) << pieces.size();
    // Compares the whole list, so a second log text during a successful connect would fail as
    // well.
    EXPECT_EQ(logger.Texts,
              std::vector<std::string>{"Connecting with 127.0.0.1:" +
                                       std::to_string(server.GetPort()) + "..."});
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST(QGN_Client_Socket, TheTimeOutBoundsEachWaitNotTheWholeGreeting) {
  // Three pieces 400 ms apart: 800 ms in all, each wait well inside the 600-ms time-out.
  TLoopbackServer server(Greets(CollectorGreeting(), {10, 30, 28}, "", 400ms));
  TQGN_Client_Socket client(nullptr);
  // A bound on the whole greeting would run out at 600 ms, before the last piece arrives at about
  // 800 ms.
  client.Connect("127.0.0.1", server.GetPort(), 600);
  EXPECT_TRUE(client.IsConnected());
}

TEST(QGN_Client_Socket, AWrongOrMissingGreetingRaisesAndLeavesTheClientUnconnected) {
  std::string wrongSign = CollectorGreeting();
  wrongSign[1] = static_cast<char>(0x83);
  struct Case {
    const char* name;
    TLoopbackServer::TSession session;
    int code;
  };
  // The first three rows send a full greeting with one wrong value. The fourth returns after 20 of
  // the 68 bytes, which closes the connection and gives 22; the last stays open but sends nothing,
  // so the wait runs out and gives 21.
  const Case cases[] = {
      {"version 18", Greets(CollectorGreeting(18), {68}), 25},
      {"version 20", Greets(CollectorGreeting(20), {68}), 25},
      {"wrong sign", Greets(wrongSign, {68}), 24},
      {"closed after 20 bytes", [](int socket) { SendAll(socket, CollectorGreeting().substr(0, 20)); }, 22},
      {"silence", [](int socket) { WaitForClose(socket); }, 21},
  };
  for (const Case& c : cases) {
    TLoopbackServer server(c.session);
    TQGN_Client_Socket client(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RaisedCode([&] { client.Connect("127.0.0.1", server.GetPort(), ShortTimeoutMs); }),
              c.code)
        << c.name;
    EXPECT_FALSE(client.IsConnected()) << c.name;
    // Silence must use up the 300-ms time-out rather than fail at once; 290 leaves 10 ms for timer
    // inaccuracy.
    if (c.code == 21) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
    }
  }
}

TEST(QGN_Client_Socket, NoServerRaises19) {
  TQGN_Client_Socket client(nullptr);
  try {
    client.Connect("127.0.0.1", UnusedLoopbackPort(), ShortTimeoutMs);
    // FAIL leaves the test function right here, so an unexpected connection is reported once and
    // the later checks are skipped.
    FAIL() << "connected";
  } catch (const EQGNException& e) {
    EXPECT_EQ(e.GetCode(), 19);
    EXPECT_EQ(e.GetErrorNumber(), ECONNREFUSED);
    EXPECT_EQ(std::string(e.what()), "could not connect (" + std::to_string(ECONNREFUSED) + ")");
  }
  EXPECT_FALSE(client.IsConnected());
}

TEST(QGN_Client_Socket, SendingOrReceivingUnconnectedRaises26) {
  TQGN_Client_Socket client(nullptr);
  const auto packet = TQGN_Packet::CreateEmpty();
  EXPECT_EQ(RaisedCode([&] { client.SendPacket(*packet); }), 26);
  EXPECT_EQ(RaisedCode([&] { client.ReceivePacket(100); }), 26);
  // The client owns the message and frees it also when the send raises.
  EXPECT_EQ(RaisedCode([&] {
              client.SendMessage(std::make_unique<TQGN_Message_SendLogData>("abc", 3));
            }),
            26);
}

TEST(QGN_Client_Socket, PacketsComeBackWholeOneAtATime) {
  // Framing takes 20 bytes: 8 for the header, 5 for the root map's type and count, 7 for the
  // entry's id, type and length. With 4980 bytes of content that makes 5000.
  const std::string large = Packet(Map({{10, Bytes(std::string(4980, 'x'))}}));
  ASSERT_EQ(large.size(), 5000u);
  const std::string small = Packet(Map({{1, Int(7)}}));
  // Both packets go out in one send, so the small one may already be waiting when the large one is
  // read. Taking too much for the first would spoil the second.
  TLoopbackServer server(Greets(CollectorGreeting(), {68}, large + small));
  TQGN_Client_Socket client(nullptr);
  client.Connect("127.0.0.1", server.GetPort(), 5000);
  const auto first = client.ReceivePacket(5000);
  TStream* bytes = first->GetStream(10);
  ASSERT_EQ(bytes->GetSize(), 4980);
  std::string content(4980, '\0');
  bytes->ReadBuffer(content.data(), 4980);
  EXPECT_EQ(content, std::string(4980, 'x'));
  const auto second = client.ReceivePacket(5000);
  EXPECT_EQ(second->GetRoot().FindField(1, true)->GetInteger(), 7);
  EXPECT_TRUE(client.IsConnected());
}

TEST(QGN_Client_Socket, AWrongPacketHeaderOrAMissingPacketRaises) {
  struct Case {
    const char* name;
    std::string after;
    int code;
    bool closes;
  };
  // The length counts the header's own 8 bytes, so 7 is impossible and 8 is the least the client
  // accepts. The wrong sign and version come with the valid length 13, so the length cannot cause
  // their codes. The last row cuts a 20-byte packet after 12 bytes, 4 past the header.
  const Case cases[] = {
      {"length 7", LE(0x82AB, 2) + LE(19, 2) + I32(7), 27, false},
      {"length 8 passes the client", LE(0x82AB, 2) + LE(19, 2) + I32(8), -1, false},
      {"length 100,000,001", LE(0x82AB, 2) + LE(19, 2) + I32(100000001), 27, false},
      {"wrong sign", LE(0x82AA, 2) + LE(19, 2) + I32(13), 24, false},
      {"version 18", LE(0x82AB, 2) + LE(18, 2) + I32(13), 25, false},
      {"nothing", "", 31, false},
      {"closed in the header", LE(0x82AB, 2), 22, true},
      {"closed in the packet", Packet(Map({{1, Int(7)}})).substr(0, 12), 22, true},
  };
  for (const Case& c : cases) {
    // Capturing the row by reference works because the table outlives the server, which goes at
    // the end of each turn.
    TLoopbackServer server([&](int socket) {
      if (!SendAll(socket, CollectorGreeting())) return;
      if (!c.after.empty()) SendAll(socket, c.after);
      if (!c.closes) WaitForClose(socket);
    });
    TQGN_Client_Socket client(nullptr);
    client.Connect("127.0.0.1", server.GetPort(), 5000);
    int code = 0;
    try {
      client.ReceivePacket(ShortTimeoutMs);
    } catch (const EQGNException& e) {
      code = e.GetCode();
    } catch (const EReadError&) {
      // A header alone has no root: the packet's reader finds the stream at its end.
      code = -1;
    }
    EXPECT_EQ(code, c.code) << c.name;
    // Failures of the client's own end the connection; those of the packet's reader do not.
    EXPECT_EQ(client.IsConnected(), c.code == -1) << c.name;
  }
}

TEST(QGN_Client_Socket, SendsAfterThePeerClosedEndIn23AndTheProcessLivesOn) {
  TLoopbackServer server([](int socket) { SendAll(socket, CollectorGreeting()); });
  TQGN_Client_Socket client(nullptr);
  client.Connect("127.0.0.1", server.GetPort(), 5000);
  const auto packet = TQGN_Packet::CreateEmpty();
  packet->AddStream(10, std::make_unique<TMemoryStream>());
  int code = 0;
  // The first sends can still succeed, since the system accepts bytes until it learns that the
  // peer is gone. The loop therefore repeats up to 1000 times, 1 ms apart. Writing to such a
  // connection can also raise SIGPIPE, which by default ends the process.
  for (int i = 0; i < 1000 && code == 0; ++i) {
    code = RaisedCode([&] { client.SendPacket(*packet); });
    if (code == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(code, 23);
  EXPECT_FALSE(client.IsConnected());
}

TEST(QGN_Client_Socket, APacketIsSentAsItsBytes) {
  TLogCollector collector;
  {
    TQGN_Client_Socket client(nullptr);
    client.Connect("127.0.0.1", collector.GetPort(), 5000);
    auto packet = TQGN_Packet::CreateEmpty();
    // More than one block of the memory stream.
    packet->AddStream(3, std::make_unique<TMemoryStream>());
    auto big = std::make_unique<TMemoryStream>();
    // Writing leaves the stream's position at its end. All 200,000 bytes are still expected below,
    // so sending must not start from the current position.
    big->WriteString(std::string(200000, 'z'));
    packet->AddStream(4, std::move(big));
    client.SendPacket(*packet);
  }
  const std::vector<std::string> packets = collector.WaitForEnd();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0], Packet(Map({{3, Bytes("")}, {4, Bytes(std::string(200000, 'z'))}})));
}

// The header is asked for first, and never more of it than is missing: a packet of only a header
// ends where the next begins, also when its first bytes come alone.
TEST(QGN_Client_Socket, APacketIsNeverReadPastItsEnd) {
  const std::string headerOnly = LE(0x82AB, 2) + LE(19, 2) + I32(8);
  const std::string next = Packet(Map({{1, Int(7)}}));
  TLoopbackServer server([&](int socket) {
    // The packet's first two bytes travel with the greeting, so Connect must neither lose them nor
    // count them as part of it.
    if (!SendAll(socket, CollectorGreeting() + headerOnly.substr(0, 2))) return;
    std::this_thread::sleep_for(50ms);
    if (!SendAll(socket, headerOnly.substr(2) + next)) return;
    WaitForClose(socket);
  });
  TQGN_Client_Socket client(nullptr);
  client.Connect("127.0.0.1", server.GetPort(), 5000);
  // The root is missing, so this raises in the packet's reader, not in the client. The connection
  // stays usable, and the next call must start exactly at the second packet's header.
  EXPECT_THROW(client.ReceivePacket(5000), EReadError);
  EXPECT_EQ(client.ReceivePacket(5000)->GetRoot().FindField(1, true)->GetInteger(), 7);
}
