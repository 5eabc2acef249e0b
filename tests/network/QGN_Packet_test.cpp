/*
 * Checks the packet format in both directions: packets built in memory are compared with expected
 * bytes, and handmade bytes are read back or must raise a given code. A packet is an 8-byte header
 * (sign, version, total length) followed by a root map whose fields may be lists or maps in turn.
 * The helpers Read, Written and ReadCode carry most tests from bytes to packet and back. Two
 * artificial streams let the size limits be tested without holding 100 million bytes in memory.
 * The texts of the exception codes are checked here too, since ReadCode compares each raised text
 * with that table.
 */
#include "network/QGN_Packet.h"

#include "foundation/LittleEndian.h"
#include "foundation/NumberText.h"
#include "network/QGN_Exception.h"
#include "network/SubStream.h"
#include "tests/RaisedMessage.h"
#include "tests/network/PacketBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

using namespace packet_bytes;

namespace {

// Writing leaves the position at the end, so it is set back to 0 before the packet reads.
// release() gives the stream away along with the flag `true`; this function no longer frees it.
std::unique_ptr<TQGN_Packet> Read(const std::string& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(bytes);
  stream->SetPosition(0);
  return TQGN_Packet::CreateFromStream(stream.release(), true);
}

// Gives the packet's complete bytes, with the length in the header already filled in.
std::string Written(TQGN_Packet& packet) {
  TMemoryStream stream;
  packet.WriteToStream(stream);
  return stream.ToString();
}

// The code of the EQGNException that reading raises, with its text checked against the
// table; 0 when reading succeeds, -1 for any other exception.
int ReadCode(const std::string& bytes) {
  try {
    Read(bytes);
  } catch (const EQGNException& e) {
    // Reading involves no system error, so the text is looked up with error number 0 and the
    // exception must carry 0 as well.
    EXPECT_EQ(std::string(e.what()), GetQGNExceptionText(e.GetCode(), 0));
    EXPECT_EQ(e.GetErrorNumber(), 0);
    return e.GetCode();
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

// Codes start at 1, so 0 can stand for "nothing raised". Exceptions of other types pass through
// and fail the test.
int RaisedCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQGNException& e) {
    return e.GetCode();
  }
  return 0;
}

// Lists nested `levels` deep below the root map, the innermost empty.
std::string Nested(int levels) {
  // Builds from the inside out: each turn puts a list header with count 1 in front. Nested(3) is
  // an empty list inside two others, and the root map makes it four levels in the packet.
  std::string inner = Type(5) + I32(0);
  for (int i = 1; i < levels; ++i) inner = Type(5) + I32(1) + inner;
  return Map({{1, inner}});
}

// These two have exactly the greatest length allowed for a string and for a stream; adding one
// character gives the first length that is refused.
const std::string Million(1000000, 's');
const std::string TenMillion(10000000, 'b');

}  // namespace

// The bytes are the sign 0x82AB with its low byte first, version 19 (13 hex), length 13 (0D), then
// type 6 for the root map and a count of 0 in four bytes.
TEST(QGN_Packet, TheEmptyPacketIsThirteenBytesAndReadsBackEmpty) {
  const auto packet = TQGN_Packet::CreateEmpty();
  const std::string bytes = Written(*packet);
  EXPECT_EQ(Hex(bytes), "AB 82 13 00 0D 00 00 00 06 00 00 00 00");
  EXPECT_EQ(Read(bytes)->GetRoot().Count(), 0);
}

TEST(QGN_Packet, MapEntriesKeepTheOrderInWhichTheyWereAdded) {
  auto packet = TQGN_Packet::CreateEmpty();
  // The ids are neither ascending nor descending, so a map that sorted its entries in either
  // direction would fail.
  for (const int16_t id : {5, 1, 3}) packet->AddInteger(id, id * 10);
  const std::string bytes = Written(*packet);
  EXPECT_EQ(bytes, Packet(Map({{5, Int(50)}, {1, Int(10)}, {3, Int(30)}})));
  const auto back = Read(bytes);
  // Stops the test on a wrong count, because the loop below fetches fields by index.
  ASSERT_EQ(back->GetRoot().Count(), 3);
  const std::array<int16_t, 3> ids = {5, 1, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back->GetRoot().GetField(i)->ID, ids[i]);
    EXPECT_EQ(back->GetRoot().GetField(i)->GetInteger(), ids[i] * 10);
  }
  EXPECT_EQ(back->GetRoot().FindField(1, true)->GetInteger(), 10);
  // The second argument decides what a missing id does: false gives null, true raises 12.
  EXPECT_EQ(back->GetRoot().FindField(2, false), nullptr);
  EXPECT_EQ(RaisedCode([&] { back->GetRoot().FindField(2, true); }), 12);
}

// Each packet of bytes with the code reading it raises (0: it reads).
TEST(QGN_Packet, EveryLimitAndMalformationRaisesItsCode) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // Limits come in pairs, the last accepted value and the first refused one. In "list count a byte
  // short" two fields need 10 bytes but 9 follow; in the map row two entries need 14 but 13
  // follow. A stream running past the data has its own code 4, while a string doing so ends in a
  // plain read error, shown as -1. Nested(63) adds 63 lists to the root and gives the 64 levels
  // still allowed.
  const Case cases[] = {
      {"id 32000", Packet(Map({{32000, Int(1)}})), 0},
      {"id 32001", Packet(Map({{32001, Int(1)}})), 14},
      {"id -1", Packet(Map({{-1, Int(1)}})), 14},
      {"id 11 twice", Packet(Map({{11, Int(1)}, {11, Int(2)}})), 11},
      {"string of 1,000,000", Packet(Map({{1, Str(Million)}})), 0},
      {"string of 1,000,001", Packet(Map({{1, Str(Million + "s")}})), 3},
      {"string of -1", Packet(Map({{1, Type(3) + I32(-1)}})), 3},
      {"stream of 10,000,000", Packet(Map({{1, Bytes(TenMillion)}})), 0},
      {"stream of 10,000,001", Packet(Map({{1, Bytes(TenMillion + "b")}})), 5},
      {"stream of -1", Packet(Map({{1, Type(4) + I32(-1)}})), 6},
      {"stream past the data", Packet(Map({{1, Type(4) + I32(4) + "abc"}})), 4},
      {"list of 1,000,001", Packet(Map({{1, Type(5) + I32(1000001)}})), 7},
      {"list of -1", Packet(Map({{1, Type(5) + I32(-1)}})), 7},
      {"map of 1,000,001", Packet(Map({{1, Type(6) + I32(1000001)}})), 8},
      {"map of -1", Packet(Map({{1, Type(6) + I32(-1)}})), 8},
      {"root map of 1,000,001", Packet(Type(6) + I32(1000001)), 8},
      // A count the remaining bytes cannot hold is refused before anything is read for it.
      {"list count past the data", Packet(Map({{1, Type(5) + I32(1000) + Int(1)}})), 7},
      {"map count past the data", Packet(Map({{1, Type(6) + I32(1000) + I16(1) + Int(1)}})), 8},
      {"root count past the data", Packet(Type(6) + I32(2) + I16(1) + Int(1)), 8},
      // A field takes at least 5 bytes, a map entry 7.
      {"list count a byte short", Packet(Map({{1, Type(5) + I32(2) + Int(1) + Type(1) + "abc"}})), 7},
      {"map count a byte short",
       Packet(Map({{1, Type(6) + I32(2) + I16(1) + Int(1) + I16(2) + Type(1) + "abc"}})), 8},
      {"list filling the packet", Packet(Map({{1, List({Int(1), Int(2), Int(3)})}})), 0},
      {"map filling the packet", Packet(Map({{1, Map({{2, Int(1)}, {3, Int(2)}})}})), 0},
      {"type byte 0", Packet(Map({{1, Type(0) + I32(0)}})), 9},
      {"type byte 7", Packet(Map({{1, Type(7) + I32(0)}})), 9},
      {"all six types", Packet(Map({{1, Int(1)}, {2, Float(2.5)}, {3, Str("x")},
                                    {4, Bytes("y")}, {5, List({})}, {6, Map({})}})), 0},
      {"root of type 5", Packet(List({})), 30},
      {"wrong sign", Packet(Map({}), 0x82AC), 24},
      {"version 18", Packet(Map({}), 0x82AB, 18), 25},
      {"version 20", Packet(Map({}), 0x82AB, 20), 25},
      {"64 levels", Packet(Nested(63)), 0},
      {"65 levels", Packet(Nested(64)), 30},
      {"header only", Packet(""), -1},
      {"string past the data", Packet(Map({{1, Type(3) + I32(10) + "abc"}})), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCode(c.bytes), c.code) << c.name;
}

TEST(QGN_Packet, BuildingRefusesTheIdsThatReadingRefuses) {
  // Uses a packet built in memory, so the id checks are seen to work when adding, not just when
  // reading.
  auto packet = TQGN_Packet::CreateEmpty();
  EXPECT_NE(packet->AddInteger(32000, 1), nullptr);
  EXPECT_EQ(RaisedCode([&] { packet->AddInteger(32001, 1); }), 14);
  EXPECT_EQ(RaisedCode([&] { packet->AddInteger(-1, 1); }), 14);
  packet->AddInteger(11, 1);
  EXPECT_EQ(RaisedCode([&] { packet->AddInteger(11, 2); }), 11);
  // Just 32000 and 11 are in the map: a refused add leaves nothing behind, and the first value
  // stored under 11 stays.
  EXPECT_EQ(packet->GetRoot().Count(), 2);
  EXPECT_EQ(packet->GetRoot().FindField(11, true)->GetInteger(), 1);
}

TEST(QGN_Packet, GettersGiveTheirValueOrRaiseCode13) {
  const auto packet = Read(Packet(Map({{1, Int(-5)}, {2, Float(2.5)}, {3, Str("12")},
                                       {4, Bytes("abc")}, {5, List({})}, {6, Map({})},
                                       {7, Str("twelve")}})));
  TQGN_PacketFieldMap& root = packet->GetRoot();
  EXPECT_EQ(root.FindField(1, true)->GetInteger(), -5);
  // Numbers and texts convert into each other on request: an integer is given as text or float,
  // and a text is parsed as a number.
  EXPECT_EQ(root.FindField(1, true)->GetString(), "-5");
  EXPECT_EQ(root.FindField(1, true)->GetFloat(), -5.0);
  EXPECT_EQ(root.FindField(2, true)->GetFloat(), 2.5);
  EXPECT_EQ(root.FindField(2, true)->GetString(), "2.5");
  EXPECT_EQ(root.FindField(3, true)->GetInteger(), 12);
  EXPECT_EQ(root.FindField(3, true)->GetFloat(), 12.0);
  EXPECT_EQ(root.FindField(3, true)->GetString(), "12");
  EXPECT_EQ(root.FindField(4, true)->GetStream()->GetSize(), 3);
  // The cast from text to integer is allowed, so a text that is no number fails in the conversion
  // and not with code 13.
  EXPECT_THROW(root.FindField(7, true)->GetInteger(), EConvertError);
  struct Cast {
    int16_t id;
    const char* getter;
    std::function<void(TQGN_PacketField&)> call;
  };
  const std::function<void(TQGN_PacketField&)> integer = [](TQGN_PacketField& f) { f.GetInteger(); };
  const std::function<void(TQGN_PacketField&)> text = [](TQGN_PacketField& f) { f.GetString(); };
  const std::function<void(TQGN_PacketField&)> number = [](TQGN_PacketField& f) { f.GetFloat(); };
  const std::function<void(TQGN_PacketField&)> stream = [](TQGN_PacketField& f) { f.GetStream(); };
  // These fifteen pairs and the nine that succeed above cover the six field types with all four
  // getters. An integer may be read as a float, but a float is refused as an integer, even though
  // both can be read as text.
  const Cast casts[] = {
      {1, "stream", stream}, {2, "integer", integer}, {2, "stream", stream},
      {3, "stream", stream}, {4, "integer", integer}, {4, "string", text},
      {4, "float", number},  {5, "integer", integer}, {5, "string", text},
      {5, "float", number},  {5, "stream", stream},   {6, "integer", integer},
      {6, "string", text},   {6, "float", number},    {6, "stream", stream},
  };
  for (const Cast& c : casts)
    EXPECT_EQ(RaisedCode([&] { c.call(*root.FindField(c.id, true)); }), 13)
        << "field " << c.id << " as " << c.getter;
  // The packet's own GetStream looks in the root map and raises in both cases: 13 for a field of
  // another type, 12 for an id that is absent, never a null result.
  EXPECT_EQ(RaisedCode([&] { packet->GetStream(1); }), 13);
  EXPECT_EQ(RaisedCode([&] { packet->GetStream(99); }), 12);
}

TEST(QGN_Packet, NestedFieldsAndTextsComeBackByteForByte) {
  // The length is passed explicitly because the text starts with a zero byte, at which a plain C
  // string would end.
  const std::string text("\x00\xFF\xC3\xA4 raw", 7);
  const std::string bytes =
      Packet(Map({{0, List({Int(INT32_MIN), Float(-0.125), Map({{32000, Str(text)}}),
                            Bytes(std::string("\x00\x01", 2))})}}));
  const auto packet = Read(bytes);
  // GetField takes an index, not an id. The cast is unchecked and relies on the packet above
  // having a list as its first entry.
  auto* list = static_cast<TQGN_PacketFieldList*>(packet->GetRoot().GetField(0));
  ASSERT_EQ(list->Count(), 4);
  EXPECT_EQ(list->GetField(0)->GetInteger(), INT32_MIN);
  // -0.125 is exact in binary, so it can be compared for equality without a tolerance.
  EXPECT_EQ(list->GetField(1)->GetFloat(), -0.125);
  auto* inner = static_cast<TQGN_PacketFieldMap*>(list->GetField(2));
  EXPECT_EQ(inner->FindField(32000, true)->GetString(), text);
  // Writing what was read must reproduce the input, which also covers field order, the nested
  // counts and the header length.
  EXPECT_EQ(Written(*packet), bytes);
}

TEST(QGN_Packet, AStreamFieldIsAReadOnlyWindowOnThePacket) {
  const auto packet = Read(Packet(Map({{4, Bytes("abcdef")}, {5, Int(7)}})));
  TStream* stream = packet->GetStream(4);
  EXPECT_EQ(stream->GetSize(), 6);
  EXPECT_EQ(stream->GetPosition(), 0);
  char buffer[10] = {};
  EXPECT_EQ(stream->Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Ten bytes are asked for and two are left in the window. The packet goes on with the next
  // entry, but reading stops at the window's end.
  EXPECT_EQ(stream->Read(buffer, 10), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(stream->Read(buffer, 10), 0);
  // A negative count reads nothing and raises nothing.
  EXPECT_EQ(stream->Read(buffer, -3), 0);
  EXPECT_EQ(RaisedMessage([&] { stream->Write("x", 1); }), "substream is read only");
  EXPECT_EQ(RaisedMessage([&] { stream->SetSize(2); }), "substream is read only");
  struct SeekCase {
    int64_t offset;
    TSeekOrigin origin;
    int64_t position;
  };
  stream->SetPosition(3);
  // Every row starts where the one before ended. From 5, moving on by 5 stops at the size 6, and
  // from 6 going back by 9 stops at 0. The last offset gives 1, its low 32 bits, and not the 6
  // that stopping at the end would give.
  const SeekCase seeks[] = {
      {2, TSeekOrigin::soBeginning, 2}, {3, TSeekOrigin::soCurrent, 5},
      {-1, TSeekOrigin::soEnd, 5},      {5, TSeekOrigin::soCurrent, 6},
      {-9, TSeekOrigin::soCurrent, 0},  {7, TSeekOrigin::soBeginning, 6},
      {-6, TSeekOrigin::soEnd, 0},      {0x100000001LL, TSeekOrigin::soBeginning, 1},
  };
  for (const SeekCase& s : seeks) EXPECT_EQ(stream->Seek(s.offset, s.origin), s.position) << s.offset;
  // After all the seeking, a read must still begin at the position set: 1 gives "bc".
  stream->SetPosition(1);
  EXPECT_EQ(stream->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
}

TEST(QGN_Packet, ASubStreamMustLieInsideItsParent) {
  TMemoryStream parent;
  parent.WriteString("0123456789");
  // The arguments are size, then offset: 5 bytes from offset 6 would end at 11, one past the
  // parent's 10. The 4 bytes from offset 6 below end exactly at 10 and are accepted.
  EXPECT_EQ(RaisedMessage([&] { TSubStream(&parent, 5, 6); }), "substream exceeds parent stream!");
  TSubStream window(&parent, 4, 6);
  char buffer[8] = {};
  // The parent's position is at its end after writing, so the window has to move it before
  // reading; otherwise nothing would come back.
  EXPECT_EQ(window.Read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
}

namespace {

// Counts what is written without keeping it, apart from the first bytes; seeking back into them
// and writing again patches them.
class TCountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    // Copies just the part of each write that falls on the first 16 positions, enough for the
    // 8-byte header that the test inspects.
    for (int64_t i = 0; i < count && Position + i < 16; ++i)
      Head[Position + i] = static_cast<const uint8_t*>(buffer)[i];
    Position += count;
    // Keeps the greatest end reached, so going back to patch the header does not make the stream
    // look shorter.
    Size = std::max(Size, Position);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) Position = offset;
    if (origin == TSeekOrigin::soCurrent) Position += offset;
    if (origin == TSeekOrigin::soEnd) Position = Size + offset;
    return Position;
  }
  uint8_t Head[16] = {};
  int64_t Position = 0;
  int64_t Size = 0;
};

// size bytes of zeros, produced as they are read.
class TZeroStream : public TStream {
public:
  explicit TZeroStream(int64_t size) : Size(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Seek here accepts any position, even beyond the size. The lower bound of 0 then makes a read
    // return nothing instead of passing a negative length to memset.
    const int64_t n = std::max<int64_t>(std::min(count, Size - Position), 0);
    std::memset(buffer, 0, static_cast<size_t>(n));
    Position += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) Position = offset;
    if (origin == TSeekOrigin::soCurrent) Position += offset;
    if (origin == TSeekOrigin::soEnd) Position = Size + offset;
    return Position;
  }

private:
  int64_t Size;
  int64_t Position = 0;
};

// A packet of nine stream fields of 10,000,000 bytes and one of `last` bytes:
// 13 + 10 * 7 + 90,000,000 + last bytes.
std::unique_ptr<TQGN_Packet> LargePacket(int64_t last) {
  auto packet = TQGN_Packet::CreateEmpty();
  // Ids 0 to 8 take the full-size streams, which leaves 9 free for the last one.
  for (int16_t id = 0; id < 9; ++id)
    packet->AddStream(id, std::make_unique<TZeroStream>(QGN_MAX_STREAM_LENGTH));
  packet->AddStream(9, std::make_unique<TZeroStream>(last));
  return packet;
}

}  // namespace

TEST(QGN_Packet, APacketUpTo100MillionBytesIsWrittenAndALargerOneRaises27) {
  TCountingStream fits;
  // 13 + 70 + 90,000,000 + 9,999,917 is exactly 100,000,000, the greatest size allowed.
  LargePacket(9999917)->WriteToStream(fits);
  EXPECT_EQ(fits.Size, 100000000);
  // Filling in the length means seeking back to the header; afterwards the position must be at the
  // end again.
  EXPECT_EQ(fits.Position, fits.Size);
  EXPECT_EQ(GetInt32(fits.Head + 4), 100000000);

  TCountingStream tooLarge;
  // One byte more gives 100,000,001. The limit is tested once the fields are written, so the
  // caller's stream has received everything by the time 27 is raised.
  EXPECT_EQ(RaisedCode([&] { LargePacket(9999918)->WriteToStream(tooLarge); }), 27);
  // The bytes stay, with the length of the header still 0.
  EXPECT_EQ(tooLarge.Size, 100000001);
  EXPECT_EQ(GetInt32(tooLarge.Head + 4), 0);
  EXPECT_EQ(GetUInt16(tooLarge.Head), 0x82AB);
}

TEST(QGN_Packet, AStreamOfMoreThan10MillionBytesIsRefusedWhenAdded) {
  auto packet = TQGN_Packet::CreateEmpty();
  EXPECT_NE(packet->AddStream(1, std::make_unique<TZeroStream>(QGN_MAX_STREAM_LENGTH)), nullptr);
  EXPECT_EQ(RaisedCode([&] {
              packet->AddStream(2, std::make_unique<TZeroStream>(QGN_MAX_STREAM_LENGTH + 1));
            }),
            5);
  // The refused stream must not leave an entry behind. The limit applies when a stream is added,
  // so code 5 comes before any writing.
  EXPECT_EQ(packet->GetRoot().Count(), 1);
}

TEST(QGN_Packet, APacketWrittenInsideAStreamPatchesItsOwnHeader) {
  auto packet = TQGN_Packet::CreateEmpty();
  packet->AddInteger(1, 0x20000);
  TMemoryStream stream;
  stream.WriteString("prefix");
  // The packet starts at position 6, so its length belongs at 10. A writer that patched position 4
  // of the whole stream would damage the prefix.
  packet->WriteToStream(stream);
  stream.WriteString("after");
  const std::string bytes = stream.ToString();
  EXPECT_EQ(bytes.substr(0, 6), "prefix");
  // The 11 taken off are the 6 bytes of "prefix" and the 5 of "after". That "after" follows
  // directly shows the writer returned to its end.
  EXPECT_EQ(bytes.substr(6, bytes.size() - 11), Packet(Map({{1, Int(0x20000)}})));
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "after");
}

TEST(QGN_Exception, EveryCodeHasItsText) {
  // Code n has its text at index n - 1, so the order is part of the check. The number in
  // parentheses appears just for codes whose text carries an error number.
  const char* const texts[] = {
      "netcode parse error", "string length exceeds maximum!", "invalid string length",
      "invalid packet stream size", "stream length exceeds maximum!", "invalid stream length",
      "invalid list fieldcount", "invalid map fieldcount", "invalid field type",
      "message class already registered", "field id already registered", "field id not found",
      "invalid field cast", "invalid field id", "invalid message type",
      "received invalid message", "could not create socket (-7)", "server not found (-7)",
      "could not connect (-7)", "server closed connection (-7)",
      "server does not respond (-7)", "general server error", "connection lost (-7)",
      "invalid server sign", "invalid server version", "not connected",
      "packet exceeding max size", "Bind Failed (-7)", "Listen Failed (-7)", "invalid packet",
      "connection timed out", "message class handler already registered",
      "invalid message id (-7)", "result message differs from specification", "login failed",
      "entry not found",
  };
  for (int code = 1; code <= 36; ++code) {
    const EQGNException error(static_cast<uint8_t>(code), -7);
    EXPECT_EQ(std::string(error.what()), texts[code - 1]) << code;
    EXPECT_EQ(error.GetCode(), code);
    // The error number is kept even when the text does not show it.
    EXPECT_EQ(error.GetErrorNumber(), -7);
  }
  // 0 and 37 lie directly outside the table on either side and must give the fallback text, not
  // read beyond it.
  EXPECT_EQ(std::string(EQGNException(0).what()), "unknown netcode exception");
  EXPECT_EQ(std::string(EQGNException(37).what()), "unknown netcode exception");
  EXPECT_EQ(std::string(EQGNException(19, 111).what()), "could not connect (111)");
}

TEST(QGN_Packet, FieldClassesAndTheHeaderOfANewPacket) {
  // Goes through all 256 values a type byte can have, so no value outside 1 to 6 can slip in as a
  // field type.
  for (int type = 0; type < 256; ++type)
    EXPECT_EQ(FieldClassOfType(static_cast<uint8_t>(type)) != nullptr, type >= 1 && type <= 6)
        << type;
  // Starts with values that are all wrong, so a member that the call left untouched would show.
  // The length is 0 until a packet is written.
  TQGN_PacketHeader header{1, 2, 3};
  InitQGNPacketHeader(header);
  EXPECT_EQ(header.Sign, 0x82AB);
  EXPECT_EQ(header.Version, 19);
  EXPECT_EQ(header.Length, 0);
}

TEST(QGN_Packet, EveryTruncationOfAValidPacketRaises) {
  const std::string bytes =
      Packet(Map({{1, Int(0x20000)}, {2, Float(1.5)}, {3, Str("text")}, {10, Bytes("log")},
                  {4, List({Int(1), Map({{5, Str("")}})})}, {6, Map({})}}));
  // Makes sure the uncut packet reads; otherwise the loop below would pass for any input.
  ASSERT_EQ(ReadCode(bytes), 0);
  // Cuts at each position, including 0 for no bytes at all. A code and a plain read error both
  // count; what must not happen is a shortened packet being accepted.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_NE(ReadCode(bytes.substr(0, cut)), 0) << cut;
}
