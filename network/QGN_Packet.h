// Packets of the protocol spoken with the local log collector: an 8-byte header (sign 0x82AB,
// version 19, total length) and one tree of typed fields whose root is a map from 16-bit ids to
// fields. All integers are little-endian; nothing is padded.
#pragma once

#include "foundation/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TQGN_Packet;

inline constexpr uint16_t QGN_PACKET_SIGN = 0x82AB;
inline constexpr uint16_t QGN_PACKET_VERSION = 19;
inline constexpr int32_t QGN_HEADER_SIZE = 8;
inline constexpr int64_t QGN_MAX_PACKET_SIZE = 100000000;
inline constexpr int32_t QGN_MAX_STRING_LENGTH = 1000000;
inline constexpr int32_t QGN_MAX_STREAM_LENGTH = 10000000;
inline constexpr int32_t QGN_MAX_FIELD_COUNT = 1000000;
inline constexpr int16_t QGN_MAX_FIELD_ID = 32000;
// Lists and maps nest at most this deep, the root map being the first level: a reader that
// followed any nesting would run out of stack on a hostile packet.
inline constexpr int32_t QGN_MAX_NESTING = 64;

struct TQGN_PacketHeader {
  uint16_t Sign;
  uint16_t Version;
  int32_t Length;
};

// A zeroed header with the sign and version.
void InitQGNPacketHeader(TQGN_PacketHeader& header);

class TQGN_PacketField {
public:
  explicit TQGN_PacketField(TQGN_Packet* packet) : Packet(packet) {}
  virtual ~TQGN_PacketField() = default;
  TQGN_PacketField(const TQGN_PacketField&) = delete;
  TQGN_PacketField& operator=(const TQGN_PacketField&) = delete;

  // Writes the type byte, then the payload.
  virtual void WriteToStream(TStream& stream) = 0;
  virtual uint8_t GetTypeID() const = 0;
  // Each raises code 13 unless the field's class gives the value (see the classes).
  virtual int32_t GetInteger();
  virtual std::string GetString();
  virtual double GetFloat();
  virtual TStream* GetStream();

  // Reads a type byte from the packet's stream and the field of that type; a type outside 1 to
  // 6 raises code 9. level is the nesting level of a list or map read here.
  static std::unique_ptr<TQGN_PacketField> ReadField(TQGN_Packet& packet, int32_t level);

  TQGN_Packet* Packet;  // not owned
  int16_t ID = 0;       // set when the field is added to a map
};

// Builds a field of one type from the packet's stream (the type byte is consumed already).
using TQGN_PacketFieldClass = std::unique_ptr<TQGN_PacketField> (*)(TQGN_Packet& packet,
                                                                   int32_t level);
// The reader of a type byte 1 to 6; null for any other value.
TQGN_PacketFieldClass FieldClassOfType(uint8_t type);

class TQGN_PacketIntField : public TQGN_PacketField {
public:
  TQGN_PacketIntField(TQGN_Packet* packet, int32_t value) : TQGN_PacketField(packet), Value(value) {}
  static constexpr uint8_t TypeID = 1;
  void WriteToStream(TStream& stream) override;
  uint8_t GetTypeID() const override { return TypeID; }
  int32_t GetInteger() override { return Value; }
  std::string GetString() override;
  double GetFloat() override { return Value; }

  int32_t Value;
};

class TQGN_PacketFloatField : public TQGN_PacketField {
public:
  TQGN_PacketFloatField(TQGN_Packet* packet, double value) : TQGN_PacketField(packet), Value(value) {}
  static constexpr uint8_t TypeID = 2;
  void WriteToStream(TStream& stream) override;
  uint8_t GetTypeID() const override { return TypeID; }
  std::string GetString() override;
  double GetFloat() override { return Value; }

  double Value;
};

// The text is taken byte for byte, never converted.
class TQGN_PacketStringField : public TQGN_PacketField {
public:
  TQGN_PacketStringField(TQGN_Packet* packet, std::string value)
      : TQGN_PacketField(packet), Value(std::move(value)) {}
  static constexpr uint8_t TypeID = 3;
  void WriteToStream(TStream& stream) override;
  uint8_t GetTypeID() const override { return TypeID; }
  // The text as a number; a text that is not one raises EConvertError.
  int32_t GetInteger() override;
  std::string GetString() override { return Value; }
  double GetFloat() override;

  std::string Value;
};

class TQGN_PacketStreamField : public TQGN_PacketField {
public:
  // The field owns the stream. A stream above 10,000,000 bytes raises code 5 (and is freed).
  TQGN_PacketStreamField(TQGN_Packet* packet, std::unique_ptr<TStream> stream);
  // The field only reads the stream, which must outlive it; the same limit.
  TQGN_PacketStreamField(TQGN_Packet* packet, TStream& stream);
  static constexpr uint8_t TypeID = 4;
  void WriteToStream(TStream& stream) override;
  uint8_t GetTypeID() const override { return TypeID; }
  TStream* GetStream() override { return Stream; }

  bool GetOwnsStream() const { return static_cast<bool>(OwnedStream); }

private:
  std::unique_ptr<TStream> OwnedStream;
  TStream* Stream;
};

class TQGN_PacketFieldList : public TQGN_PacketField {
public:
  using TQGN_PacketField::TQGN_PacketField;
  static constexpr uint8_t TypeID = 5;
  void WriteToStream(TStream& stream) override;
  uint8_t GetTypeID() const override { return TypeID; }

  void Add(std::unique_ptr<TQGN_PacketField> field) { Fields.push_back(std::move(field)); }
  int32_t Count() const { return static_cast<int32_t>(Fields.size()); }
  TQGN_PacketField* GetField(int32_t index) const { return Fields.at(index).get(); }

private:
  std::vector<std::unique_ptr<TQGN_PacketField>> Fields;
};

// Entries keep the order in which they were added; the id look-up is only an index.
class TQGN_PacketFieldMap : public TQGN_PacketField {
public:
  using TQGN_PacketField::TQGN_PacketField;
  static constexpr uint8_t TypeID = 6;
  void WriteToStream(TStream& stream) override;
  uint8_t GetTypeID() const override { return TypeID; }

  // An id outside 0 to 32000 raises code 14, an id already present code 11; the field is freed
  // then.
  TQGN_PacketField* AddField(int16_t id, std::unique_ptr<TQGN_PacketField> field);
  TQGN_PacketIntField* AddInteger(int16_t id, int32_t value);
  TQGN_PacketStreamField* AddStream(int16_t id, std::unique_ptr<TStream> stream);
  TQGN_PacketStreamField* AddStream(int16_t id, TStream& stream);
  // Null for an absent id, or with required code 12.
  TQGN_PacketField* FindField(int16_t id, bool required) const;
  // The stream of a stream field: a missing id raises 12, a field of another type 13.
  TStream* GetStream(int16_t id) const;
  int32_t Count() const { return static_cast<int32_t>(Fields.size()); }
  // By insertion order.
  TQGN_PacketField* GetField(int32_t index) const { return Fields.at(index).get(); }

private:
  std::vector<std::unique_ptr<TQGN_PacketField>> Fields;
  std::unordered_map<int16_t, TQGN_PacketField*> ByID;
};

class TQGN_Packet {
public:
  // An empty root and no stream.
  static std::unique_ptr<TQGN_Packet> CreateEmpty();
  // Reads one packet from the stream's position. With ownsStream the packet takes the stream at
  // once: when reading raises, the stream is freed with the failed packet.
  static std::unique_ptr<TQGN_Packet> CreateFromStream(TStream* stream, bool ownsStream);
  ~TQGN_Packet();
  TQGN_Packet(const TQGN_Packet&) = delete;
  TQGN_Packet& operator=(const TQGN_Packet&) = delete;

  // Writes the header with length 0, the root, then patches the length; a packet that grew
  // beyond 100,000,000 bytes raises code 27, its bytes left in the stream. Ends at the
  // stream's end.
  void WriteToStream(TStream& stream);

  TQGN_PacketIntField* AddInteger(int16_t id, int32_t value) { return Root->AddInteger(id, value); }
  TQGN_PacketStreamField* AddStream(int16_t id, std::unique_ptr<TStream> stream) {
    return Root->AddStream(id, std::move(stream));
  }
  TStream* GetStream(int16_t id) const { return Root->GetStream(id); }

  TQGN_PacketFieldMap& GetRoot() const { return *Root; }
  // The stream the packet was read from; null for a packet built in memory.
  TStream* GetPacketStream() const { return Stream; }
  // What reading may still consume: the bytes from the stream's position to its end.
  int64_t BytesLeft() const;

private:
  TQGN_Packet() = default;

  TStream* Stream = nullptr;
  bool OwnsStream = false;
  int64_t StreamSize = 0;
  std::unique_ptr<TQGN_PacketFieldMap> Root;
};
