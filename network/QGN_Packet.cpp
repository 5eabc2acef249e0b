// Writing and reading the packets of the log-collector protocol.
#include "network/QGN_Packet.h"

#include "foundation/LittleEndian.h"
#include "foundation/NumberText.h"
#include "network/QGN_Exception.h"
#include "network/SubStream.h"

#include <utility>

namespace {

// The fewest bytes a field can take on the wire (type byte and the smallest payload, 4 bytes)
// and a map entry (id and field): a count that the remaining bytes cannot hold is refused
// before anything is read for it.
constexpr int64_t MIN_FIELD_BYTES = 5;
// An entry takes at least 7 bytes, so a count of 10 needs 70 remaining bytes.
constexpr int64_t MIN_ENTRY_BYTES = 2 + MIN_FIELD_BYTES;

void WriteUInt8(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

// The cast keeps the bit pattern of a negative value, and ReadInt16 reverses it.
void WriteInt16(TStream& stream, int16_t value) {
  uint8_t bytes[2];
  PutUInt16(bytes, static_cast<uint16_t>(value));
  stream.WriteBuffer(bytes, 2);
}

void WriteInt32(TStream& stream, int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  stream.WriteBuffer(bytes, 4);
}

// The sign lies at offset 0, the version at 2 and the length at 4; ReceivePacket and
// CreateFromStream read the header by the same offsets.
void WriteHeader(TStream& stream, const TQGN_PacketHeader& header) {
  uint8_t bytes[QGN_HEADER_SIZE];
  PutUInt16(bytes, header.Sign);
  PutUInt16(bytes + 2, header.Version);
  PutInt32(bytes + 4, header.Length);
  stream.WriteBuffer(bytes, QGN_HEADER_SIZE);
}

uint8_t ReadUInt8(TStream& stream) {
  uint8_t value;
  stream.ReadBuffer(&value, 1);
  return value;
}

int16_t ReadInt16(TStream& stream) {
  uint8_t bytes[2];
  stream.ReadBuffer(bytes, 2);
  return static_cast<int16_t>(GetUInt16(bytes));
}

int32_t ReadInt32(TStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  return GetInt32(bytes);
}

// The field readers share this stream and its position, so each must leave it just behind its own
// field for the next one.
TStream& PacketStream(TQGN_Packet& packet) { return *packet.GetPacketStream(); }

// The nesting level is unused here but belongs to the signature that the reader table requires.
std::unique_ptr<TQGN_PacketField> ReadIntField(TQGN_Packet& packet, int32_t) {
  return std::make_unique<TQGN_PacketIntField>(&packet, ReadInt32(PacketStream(packet)));
}

std::unique_ptr<TQGN_PacketField> ReadFloatField(TQGN_Packet& packet, int32_t) {
  uint8_t bytes[8];
  PacketStream(packet).ReadBuffer(bytes, 8);
  // The eight bytes are taken over as the bits of the double, with no conversion that could round.
  return std::make_unique<TQGN_PacketFloatField>(&packet,
                                                 std::bit_cast<double>(GetLE(bytes, 8)));
}

std::unique_ptr<TQGN_PacketField> ReadStringField(TQGN_Packet& packet, int32_t) {
  TStream& stream = PacketStream(packet);
  const int32_t length = ReadInt32(stream);
  if (length < 0 || length > QGN_MAX_STRING_LENGTH) throw EQGNException(3);
  // A length past the data ends the stream before the text: refused before the text is made.
  if (length > packet.BytesLeft()) throw EReadError("Stream read error");
  std::string text(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(text.data(), length);
  return std::make_unique<TQGN_PacketStringField>(&packet, std::move(text));
}

// The payload is not copied: the field gets a window onto the packet's stream, which therefore has
// to outlive the field.
std::unique_ptr<TQGN_PacketField> ReadStreamField(TQGN_Packet& packet, int32_t) {
  TStream& stream = PacketStream(packet);
  const int32_t length = ReadInt32(stream);
  if (length < 0) throw EQGNException(6);
  if (length > QGN_MAX_STREAM_LENGTH) throw EQGNException(5);
  if (length > packet.BytesLeft()) throw EQGNException(4);
  const int64_t start = stream.GetPosition();
  auto window = std::make_unique<TSubStream>(&stream, length, start);
  // Skips the payload, so that the next read starts at the following field: with start 20 and
  // length 100 that is position 120.
  stream.SetPosition(start + length);
  return std::make_unique<TQGN_PacketStreamField>(&packet, std::move(window));
}

// Bounds the recursion between ReadField and the list and map readers, so that deeply nested input
// cannot exhaust the stack. The root map is level 1.
void CheckLevel(int32_t level) {
  if (level > QGN_MAX_NESTING) throw EQGNException(30);
}

std::unique_ptr<TQGN_PacketField> ReadListField(TQGN_Packet& packet, int32_t level) {
  CheckLevel(level);
  const int32_t count = ReadInt32(PacketStream(packet));
  if (count < 0 || count > QGN_MAX_FIELD_COUNT) throw EQGNException(7);
  // The product is computed in 64 bits. A count of 100 needs at least 500 bytes, so with 300 left
  // it is refused before the list is created.
  if (count * MIN_FIELD_BYTES > packet.BytesLeft()) throw EQGNException(7);
  auto list = std::make_unique<TQGN_PacketFieldList>(&packet);
  for (int32_t i = 0; i < count; ++i) list->Add(TQGN_PacketField::ReadField(packet, level + 1));
  return list;
}

std::unique_ptr<TQGN_PacketFieldMap> ReadMap(TQGN_Packet& packet, int32_t level) {
  CheckLevel(level);
  TStream& stream = PacketStream(packet);
  const int32_t count = ReadInt32(stream);
  if (count < 0 || count > QGN_MAX_FIELD_COUNT) throw EQGNException(8);
  if (count * MIN_ENTRY_BYTES > packet.BytesLeft()) throw EQGNException(8);
  auto map = std::make_unique<TQGN_PacketFieldMap>(&packet);
  for (int32_t i = 0; i < count; ++i) {
    const int16_t id = ReadInt16(stream);
    // AddField refuses a negative, too large or repeated id, which ends the reading of the whole
    // packet.
    map->AddField(id, TQGN_PacketField::ReadField(packet, level + 1));
  }
  return map;
}

// Adapts ReadMap to the table's signature; CreateFromStream calls ReadMap directly because the
// root must have the map type.
std::unique_ptr<TQGN_PacketField> ReadMapField(TQGN_Packet& packet, int32_t level) {
  return ReadMap(packet, level);
}

// The index is the wire type minus 1, so the order is part of the format: a moved entry would read
// fields with the wrong reader.
constexpr TQGN_PacketFieldClass FIELD_CLASSES[] = {
    &ReadIntField,    // 1
    &ReadFloatField,  // 2
    &ReadStringField, // 3
    &ReadStreamField, // 4
    &ReadListField,   // 5
    &ReadMapField,    // 6
};

// Applies the limit ReadStreamField enforces, so an oversized stream is refused when its field is
// made.
void CheckStreamSize(TStream& stream) {
  if (stream.GetSize() > QGN_MAX_STREAM_LENGTH) throw EQGNException(5);
}

}  // namespace

void InitQGNPacketHeader(TQGN_PacketHeader& header) {
  header = {};
  header.Sign = QGN_PACKET_SIGN;
  header.Version = QGN_PACKET_VERSION;
}

// Null stands for an unknown type; ReadField turns it into code 9.
TQGN_PacketFieldClass FieldClassOfType(uint8_t type) {
  if (type < 1 || type > 6) return nullptr;
  return FIELD_CLASSES[type - 1];
}

// The default for a field type without the requested conversion is code 13; field types override
// just the accessors they support. A string field, for instance, parses its text for GetInteger
// and GetFloat.
int32_t TQGN_PacketField::GetInteger() { throw EQGNException(13); }
std::string TQGN_PacketField::GetString() { throw EQGNException(13); }
double TQGN_PacketField::GetFloat() { throw EQGNException(13); }
TStream* TQGN_PacketField::GetStream() { throw EQGNException(13); }

std::unique_ptr<TQGN_PacketField> TQGN_PacketField::ReadField(TQGN_Packet& packet, int32_t level) {
  const TQGN_PacketFieldClass fieldClass = FieldClassOfType(ReadUInt8(PacketStream(packet)));
  if (fieldClass == nullptr) throw EQGNException(9);
  return fieldClass(packet, level);
}

void TQGN_PacketIntField::WriteToStream(TStream& stream) {
  WriteUInt8(stream, TypeID);
  WriteInt32(stream, Value);
}

std::string TQGN_PacketIntField::GetString() { return IntToStr(Value); }

void TQGN_PacketFloatField::WriteToStream(TStream& stream) {
  WriteUInt8(stream, TypeID);
  uint8_t bytes[8];
  PutLE(bytes, std::bit_cast<uint64_t>(Value), 8);
  stream.WriteBuffer(bytes, 8);
}

std::string TQGN_PacketFloatField::GetString() { return FloatToStr(Value); }

void TQGN_PacketStringField::WriteToStream(TStream& stream) {
  WriteUInt8(stream, TypeID);
  // The length counts bytes, not characters.
  WriteInt32(stream, static_cast<int32_t>(Value.size()));
  stream.WriteString(Value);
}

int32_t TQGN_PacketStringField::GetInteger() { return StrToInt(Value); }

double TQGN_PacketStringField::GetFloat() { return StrToFloat(Value); }

// Stream is set from OwnedStream, so OwnedStream must be declared first in the class. If the size
// check raises, the stream is already held by a member and is freed.
TQGN_PacketStreamField::TQGN_PacketStreamField(TQGN_Packet* packet, std::unique_ptr<TStream> stream)
    : TQGN_PacketField(packet), OwnedStream(std::move(stream)), Stream(OwnedStream.get()) {
  CheckStreamSize(*Stream);
}

// Only the address is kept: the caller's stream must live until the field is last used.
TQGN_PacketStreamField::TQGN_PacketStreamField(TQGN_Packet* packet, TStream& stream)
    : TQGN_PacketField(packet), Stream(&stream) {
  CheckStreamSize(*Stream);
}

void TQGN_PacketStreamField::WriteToStream(TStream& stream) {
  WriteUInt8(stream, TypeID);
  // The whole stream is written wherever its position stood; the caller's position is not
  // restored.
  Stream->SetPosition(0);
  const int64_t size = Stream->GetSize();
  WriteInt32(stream, static_cast<int32_t>(size));
  if (size > 0) stream.CopyFrom(*Stream, size);
}

void TQGN_PacketFieldList::WriteToStream(TStream& stream) {
  WriteUInt8(stream, TypeID);
  WriteInt32(stream, Count());
  for (const auto& field : Fields) field->WriteToStream(stream);
}

// Entries go out in the order they were added, each with its id before the field's type byte. An
// integer entry takes 2 + 1 + 4 = 7 bytes.
void TQGN_PacketFieldMap::WriteToStream(TStream& stream) {
  WriteUInt8(stream, TypeID);
  WriteInt32(stream, Count());
  for (const auto& field : Fields) {
    WriteInt16(stream, field->ID);
    field->WriteToStream(stream);
  }
}

// Both checks come before any change, so a refused field leaves the map as it was. Fields owns the
// objects and ByID only points to them; the pointers stay valid when the vector grows, because the
// objects themselves do not move.
TQGN_PacketField* TQGN_PacketFieldMap::AddField(int16_t id, std::unique_ptr<TQGN_PacketField> field) {
  if (id < 0 || id > QGN_MAX_FIELD_ID) throw EQGNException(14);
  if (ByID.contains(id)) throw EQGNException(11);
  field->ID = id;
  TQGN_PacketField* added = field.get();
  ByID.emplace(id, added);
  Fields.push_back(std::move(field));
  return added;
}

TQGN_PacketIntField* TQGN_PacketFieldMap::AddInteger(int16_t id, int32_t value) {
  // The cast is valid because AddField returns the very object passed to it.
  return static_cast<TQGN_PacketIntField*>(
      AddField(id, std::make_unique<TQGN_PacketIntField>(Packet, value)));
}

TQGN_PacketStreamField* TQGN_PacketFieldMap::AddStream(int16_t id, std::unique_ptr<TStream> stream) {
  return static_cast<TQGN_PacketStreamField*>(
      AddField(id, std::make_unique<TQGN_PacketStreamField>(Packet, std::move(stream))));
}

TQGN_PacketStreamField* TQGN_PacketFieldMap::AddStream(int16_t id, TStream& stream) {
  return static_cast<TQGN_PacketStreamField*>(
      AddField(id, std::make_unique<TQGN_PacketStreamField>(Packet, stream)));
}

TQGN_PacketField* TQGN_PacketFieldMap::FindField(int16_t id, bool required) const {
  const auto found = ByID.find(id);
  if (found != ByID.end()) return found->second;
  if (required) throw EQGNException(12);
  return nullptr;
}

// A missing field raises code 12 here, so the result of FindField is never null.
TStream* TQGN_PacketFieldMap::GetStream(int16_t id) const { return FindField(id, true)->GetStream(); }

std::unique_ptr<TQGN_Packet> TQGN_Packet::CreateEmpty() {
  std::unique_ptr<TQGN_Packet> packet(new TQGN_Packet());
  packet->Root = std::make_unique<TQGN_PacketFieldMap>(packet.get());
  return packet;
}

std::unique_ptr<TQGN_Packet> TQGN_Packet::CreateFromStream(TStream* stream, bool ownsStream) {
  // The packet holds the stream before anything is read, so that a failure frees it once.
  std::unique_ptr<TQGN_Packet> packet(new TQGN_Packet());
  packet->Stream = stream;
  packet->OwnsStream = ownsStream;
  packet->StreamSize = stream->GetSize();
  uint8_t header[QGN_HEADER_SIZE];
  stream->ReadBuffer(header, QGN_HEADER_SIZE);
  if (GetUInt16(header) != QGN_PACKET_SIGN) throw EQGNException(24);
  if (GetUInt16(header + 2) != QGN_PACKET_VERSION) throw EQGNException(25);
  // The type byte is consumed here because ReadMap starts at the count; a root of another type is
  // refused.
  if (ReadUInt8(*stream) != TQGN_PacketFieldMap::TypeID) throw EQGNException(30);
  packet->Root = ReadMap(*packet, 1);
  return packet;
}

TQGN_Packet::~TQGN_Packet() {
  // The fields go first, since stream fields of a received packet hold windows onto the stream
  // deleted next.
  Root.reset();
  if (OwnsStream) delete Stream;
}

int64_t TQGN_Packet::BytesLeft() const { return StreamSize - Stream->GetPosition(); }

// The length is known only after the fields are written, so the header is written twice: first to
// reserve its place, then with the length filled in. The target must therefore allow seeking. A
// root map with one integer entry takes 8 + 1 + 4 + 7 = 20 bytes, header included.
void TQGN_Packet::WriteToStream(TStream& stream) {
  const int64_t start = stream.GetPosition();
  TQGN_PacketHeader header;
  InitQGNPacketHeader(header);
  WriteHeader(stream, header);
  Root->WriteToStream(stream);
  const int64_t length = stream.GetPosition() - start;
  // Checked after writing, so when this raises the target already holds the fields behind an
  // unfinished header.
  if (length > QGN_MAX_PACKET_SIZE) throw EQGNException(27);
  header.Length = static_cast<int32_t>(length);
  stream.SetPosition(start);
  WriteHeader(stream, header);
  stream.Seek(0, TSeekOrigin::soEnd);
}
