/*
 * Runs the network sink of the crash logger against collectors on the loopback address and checks
 * the packets that arrive, byte by byte or unpacked again. Each write of the logger becomes one
 * packet, so a warning reaches the collector as several packets in a row. When a send fails or the
 * sink is closed, the sink reports it through the process-wide logger, which may be writing to
 * that same sink. Tests that expect such warnings therefore install a logger first. They end the
 * connection before they read what was collected.
 */
#include "network/CrashLoggerStream_Network.h"

#include "foundation/LittleEndian.h"
#include "network/QGN_Exception.h"
#include "network/QGN_Message_SendLogData.h"
#include "network/QGN_Packet.h"
#include "tests/common/LogCollector.h"
#include "tests/network/PacketBytes.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace packet_bytes;

namespace {

// A process-wide crash logger for the length of a test.
class TScopedCrashLogger {
public:
  TScopedCrashLogger() { SetCrashLogger(std::make_unique<TCrashLogger>()); }
  // Runs also when an ASSERT leaves the test early, so the next test doesn't inherit this logger.
  ~TScopedCrashLogger() { SetCrashLogger(nullptr); }
  TCrashLogger& operator*() const { return *GetCrashLogger(); }
  TCrashLogger* operator->() const { return GetCrashLogger(); }
};

// Field 1 carries the message type and field 10 the log bytes.
std::string LogDataPacket(const std::string& data) {
  return Packet(Map({{1, Int(0x20000)}, {10, Bytes(data)}}));
}

// The log bytes of a packet as the collector would rebuild them.
std::string LogData(const std::string& packet) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(packet);
  stream->SetPosition(0);
  // Both release() calls give up ownership here; the packet takes over the stream and the message
  // the packet, each told so by its true argument.
  TQGN_Message_SendLogData message(TQGN_Packet::CreateFromStream(stream.release(), true).release(),
                                   true);
  return std::string(message.GetData().begin(), message.GetData().end());
}

// Returns 0 when nothing is raised. Exceptions of other types are not caught and fail the test.
int RaisedCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQGNException& e) {
    return e.GetCode();
  }
  return 0;
}

}  // namespace

TEST(CrashLoggerStream_Network, EachWriteIsOneLogDataPacket) {
  TLogCollector collector;
  {
    // The inner scope destroys the sink, which ends the connection before the test waits for the
    // collector's end.
    TCrashLoggerStream_Network sink("127.0.0.1", collector.GetPort());
    EXPECT_TRUE(sink.IsConnected());
    const uint8_t record[] = {0x01, 0x10, 0x2A, 0x00, 0x00, 0x00};
    sink.Write(record, sizeof record);
    // A write of no bytes is not dropped: it sends a packet with an empty field 10.
    sink.Write(record, 0);
  }
  const std::vector<std::string> packets = collector.WaitForEnd();
  ASSERT_EQ(packets.size(), 2u);
  // The third group of bytes is the total length: 27 bytes of framing and 6 of data make 33, or
  // 0x21. The sign 0x82AB and the version 19 stand before it, low byte first.
  EXPECT_EQ(Hex(packets[0]),
            "AB 82 13 00 21 00 00 00 06 02 00 00 00 01 00 01 00 00 02 00 0A 00 04 06 00 00 00 "
            "01 10 2A 00 00 00");
  EXPECT_EQ(packets[1].size(), 27u);
  EXPECT_EQ(packets[1], LogDataPacket(""));
}

TEST(CrashLoggerStream_Network, AnUnreachableCollectorOrAWrongGreetingCreatesNoSink) {
  EXPECT_EQ(RaisedCode([] { TCrashLoggerStream_Network("127.0.0.1", UnusedLoopbackPort()); }), 19);
  TLoopbackServer wrong([](int socket) {
    SendAll(socket, CollectorGreeting(18));
    // Keeps the socket open until the client leaves, so that the constructor fails over the
    // greeting and not over a lost connection.
    WaitForClose(socket);
  });
  EXPECT_EQ(RaisedCode([&] { TCrashLoggerStream_Network("127.0.0.1", wrong.GetPort()); }), 25);
}

TEST(CrashLoggerStream_Network, AFailedSendAddsOneWarningAndEndsTheConnection) {
  TScopedCrashLogger logger;
  // This collector takes one packet and then closes, which leaves the sink with a dead connection.
  TLogCollector collector(1, 1);
  auto sink = std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", collector.GetPort());
  // The logger owns the sink after the move; this pointer is good only as long as the logger keeps
  // that stream.
  TCrashLoggerStream_Network* network = sink.get();
  logger->SetStream(std::move(sink));
  logger->AddWarning("first", 4096, false, 5, false);
  ASSERT_EQ(collector.WaitForEnd().size(), 1u);
  // Writes go on until the collector's close shows; the failure is logged through the same
  // logger, which writes it to this sink again.
  for (int i = 0; i < 1000 && network->IsConnected(); ++i) logger->WriteTimerMark();
  EXPECT_FALSE(network->IsConnected());
  EXPECT_FALSE(logger->IsStreamConnected());
  // The warning "first" was sent but not kept in the list, so the one entry is the sink's own. Its
  // records go to the failed sink again, and those writes must not add a further warning.
  ASSERT_EQ(logger->GetWarningCount(), 1);
  const TCrashLoggerWarning warning = logger->GetWarning(0);
  EXPECT_EQ(warning.Category, 4100);
  EXPECT_EQ(warning.Level, 3);
  // Tests the beginning only, as the rest of the text varies with the failure.
  EXPECT_EQ(warning.Text.rfind("connection lost (", 0), 0u) << warning.Text;
  // Writes to a lost connection are dropped without a warning: the count below rises from 1 to 2
  // through "later" alone.
  for (int i = 0; i < 5; ++i) network->Write("x", 1);
  logger->AddWarning("later", 4096, true, 3, true);
  EXPECT_EQ(logger->GetWarningCount(), 2);
  // Closing a sink whose client is gone adds nothing.
  logger->CloseStream();
  EXPECT_EQ(logger->GetWarningCount(), 2);
}

TEST(CrashLoggerStream_Network, ClosingAConnectedSinkAddsItsWarningOnce) {
  TScopedCrashLogger logger;
  TLogCollector collector;
  logger->SetStream(std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", collector.GetPort()));
  EXPECT_TRUE(logger->IsStreamConnected());
  logger->CloseStream();
  EXPECT_FALSE(logger->IsStreamConnected());
  // The second call finds no connection left to close; the count of 1 covers both calls.
  logger->CloseStream();
  ASSERT_EQ(logger->GetWarningCount(), 1);
  EXPECT_EQ(logger->GetWarning(0).Text, "crash logging disabled...");
  EXPECT_EQ(logger->GetWarning(0).Category, 4100);
  EXPECT_EQ(logger->GetWarning(0).Level, 4);
  logger->SetStream(nullptr);
  // Nothing of the warning reached the collector: the client was gone before it was added.
  EXPECT_TRUE(collector.WaitForEnd().empty());
}

// No process-wide logger is installed here, so the sink has nowhere to report the lost connection
// and must cope with that.
TEST(CrashLoggerStream_Network, ASinkWithoutALoggerFailsQuietly) {
  TLogCollector collector(1, 0);
  TCrashLoggerStream_Network sink("127.0.0.1", collector.GetPort());
  collector.WaitForEnd();
  // TCP may accept a few sends after the other side has closed, and only a later one fails. The
  // bound of 1000 turns a sink that never notices into a failed check instead of an endless loop.
  for (int i = 0; i < 1000 && sink.IsConnected(); ++i) sink.Write("abcdef", 6);
  EXPECT_FALSE(sink.IsConnected());
  sink.Close();
}

TEST(QGN_Message_SendLogData, RegisteredOnceAndReadBackFromField10) {
  const TQGN_MessageClass* found = QGNMessageClassRegistrator().Find(0x20000);
  // Has to stop the test, because found and later lookups of the same type are dereferenced.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->MessageType, 0x20000);
  EXPECT_EQ(found->CreateFromPacket, TQGN_Message_SendLogData::Class().CreateFromPacket);
  EXPECT_EQ(QGNMessageClassRegistrator().Find(0x20001), nullptr);
  EXPECT_EQ(RaisedCode([] { QGNMessageClassRegistrator().Register(TQGN_Message_SendLogData::Class()); }),
            10);

  auto read = [](const std::string& bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteString(bytes);
    stream->SetPosition(0);
    return QGNMessageClassRegistrator().Find(0x20000)->CreateFromPacket(
        TQGN_Packet::CreateFromStream(stream.release(), true).release(), true);
  };
  // A missing field 10 and a field 10 of the wrong type, here an integer, raise different codes.
  EXPECT_EQ(RaisedCode([&] { read(Packet(Map({{1, Int(0x20000)}}))); }), 12);
  EXPECT_EQ(RaisedCode([&] { read(Packet(Map({{1, Int(0x20000)}, {10, Int(5)}}))); }), 13);
  const auto message = read(LogDataPacket("log bytes"));
  EXPECT_EQ(message->GetMessageType(), 0x20000);
  const auto& data = static_cast<TQGN_Message_SendLogData&>(*message).GetData();
  EXPECT_EQ(std::string(data.begin(), data.end()), "log bytes");
  EXPECT_EQ(LogData(LogDataPacket("")), "");
  // A negative size counts as no data; converted to an unsigned size it would be huge.
  EXPECT_TRUE(TQGN_Message_SendLogData("x", -1).GetData().empty());
}

// Workers log at once through the process-wide logger: its lock keeps each record in one
// packet, and every text arrives whole right after its head.
TEST(CrashLoggerStream_Network, FourWorkersLoggingAtOnceSendEveryRecordWhole) {
  constexpr int Workers = 4;
  constexpr int PerWorker = 50;
  // Per warning: begin mark, timer, text head, text, end mark.
  constexpr size_t PacketsPerWarning = 5;
  TScopedCrashLogger logger;
  TLogCollector collector;
  logger->SetStream(std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", collector.GetPort()));
  std::vector<std::thread> workers;
  for (int w = 0; w < Workers; ++w)
    workers.emplace_back([w] {
      // Record i ends in i dots, so the texts differ in length and a head paired with the wrong
      // text would show.
      for (int i = 0; i < PerWorker; ++i)
        GetCrashLogger()->AddWarning("worker " + std::to_string(w) + " record " +
                                         std::to_string(i) + std::string(static_cast<size_t>(i), '.'),
                                     4096, false, 5, true);
    });
  // The workers must be done before the stream is taken away, or their records would be missing
  // from the count.
  for (std::thread& worker : workers) worker.join();
  logger->SetStream(nullptr);
  const std::vector<std::string> packets = collector.WaitForEnd();
  // 4 workers with 50 warnings of 5 packets each make 1000 packets.
  ASSERT_EQ(packets.size(), Workers * PerWorker * PacketsPerWarning);
  std::map<std::string, int> texts;
  std::string previous;
  for (const std::string& packet : packets) {
    const std::string data = LogData(packet);
    if (data.rfind("worker ", 0) == 0) {
      ++texts[data];
      // A text must directly follow its head of 6 bytes: the kind -4 as 16 bits, then the text's
      // length as 32 bits. For "worker 2 record 7" with its 7 dots that length is 24. A record of
      // another thread in between would break the pair.
      ASSERT_EQ(previous.size(), 6u);
      EXPECT_EQ(static_cast<int16_t>(GetUInt16(reinterpret_cast<const uint8_t*>(previous.data()))), -4);
      EXPECT_EQ(GetInt32(reinterpret_cast<const uint8_t*>(previous.data()) + 2),
                static_cast<int32_t>(data.size()));
    } else {
      EXPECT_EQ(data.size(), 6u);
    }
    previous = data;
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(Workers * PerWorker));
  for (const auto& [text, count] : texts) EXPECT_EQ(count, 1) << text;
}

namespace {

// Keeps the kind of every record head the crash logger writes.
class TKindSink : public TCrashLoggerStream {
public:
  explicit TKindSink(std::vector<int16_t>& kinds) : Kinds(kinds) {}
  TCrashLoggerClock::time_point GetStartTime() override { return {}; }
  void Write(const void* buffer, std::size_t count) override {
    // Six bytes are a head only if no text is due. A six-letter text after a -4 head is skipped,
    // and Text then falls back to false. Kinds.back() below is reached only after a push, so the
    // vector is not empty there.
    if (count == 6 && !Text)
      Kinds.push_back(static_cast<int16_t>(GetUInt16(static_cast<const uint8_t*>(buffer))));
    // A text head (-4) is followed by the text in a write of its own.
    Text = count == 6 && !Text && Kinds.back() == -4;
  }
  bool IsConnected() override { return true; }
  void Close() override {}

private:
  std::vector<int16_t>& Kinds;
  bool Text = false;
};

}  // namespace

// The sink's warnings carry a timer mark: a logger writing to another sink shows it.
TEST(CrashLoggerStream_Network, TheSinksWarningsComeWithATimerMark) {
  TScopedCrashLogger logger;
  std::vector<int16_t> kinds;
  logger->SetStream(std::make_unique<TKindSink>(kinds));
  // Begin mark with the category, timer, text head and end mark. The text itself is a fifth write,
  // which the sink leaves out.
  const std::vector<int16_t> warningKinds = {4100, -2, -4, -1};

  TLogCollector collector;
  TCrashLoggerStream_Network closing("127.0.0.1", collector.GetPort());
  closing.Close();
  EXPECT_EQ(kinds, warningKinds);

  // Without this the records of the closing sink would stand before those of the failing one.
  kinds.clear();
  TLogCollector vanishing(1, 0);
  TCrashLoggerStream_Network failing("127.0.0.1", vanishing.GetPort());
  vanishing.WaitForEnd();
  for (int i = 0; i < 1000 && failing.IsConnected(); ++i) failing.Write("abcdef", 6);
  EXPECT_EQ(kinds, warningKinds);
  EXPECT_EQ(logger->GetWarningCount(), 2);
}
