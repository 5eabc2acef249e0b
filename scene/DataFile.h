// The signed data file: a small tree of named, typed values (the report personalisation is the
// one the program reads), enciphered with a key made from a pass phrase and signed with the
// maker's Ed25519 key. The program only reads such files; the writer half below serves the
// signing tool (tools/) and the tests.
//
// Layout, integers unsigned 32-bit little-endian:
//   header, 132 bytes, plain:
//     0  "KDAT", format version 1, 4 zero bytes
//     12 132 + enciphered size (the payload's cipher text and its 16-byte tag)
//     16 132 + payload size
//     20 number of key records
//     24 SHA-256 of the payload (32 bytes)
//     56 AES-GCM nonce (12 bytes)
//     68 position of the signature, 72 its length (64)
//     76 PBKDF2 salt (16 bytes), then zeros
//   the enciphered payload (AES-256-GCM, key by PBKDF2-HMAC-SHA256 of the pass phrase)
//   the Ed25519 signature over every byte before it, last in the file.
// The payload holds 48-byte key records in depth-first pre-order (name of up to 32 bytes, type
// id, child count, value offset and size in the data area), then the data area.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EDataFileError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// The file carries no valid signature of the expected key; nothing of it was deciphered.
class EDataFileSignatureError : public EDataFileError {
public:
  using EDataFileError::EDataFileError;
};

using TEd25519Key = std::array<uint8_t, 32>;

// A key without a value: the container of child keys.
class TDataKey {
public:
  explicit TDataKey(std::string name) : Name(std::move(name)) {}
  virtual ~TDataKey() = default;
  TDataKey(const TDataKey&) = delete;
  TDataKey& operator=(const TDataKey&) = delete;

  // Each raises "There is no … value!" unless the key holds a value of that type.
  virtual std::string GetString() const;
  virtual int32_t GetInteger() const;
  virtual double GetFloat() const;
  // Positioned at 0.
  virtual TMemoryStream& GetStream();
  virtual uint32_t GetDataSize() const { return 0; }
  virtual uint32_t GetTypeID() const { return 0; }
  // Exactly GetDataSize bytes.
  virtual void WriteData(TStream&) const {}

  const std::string& GetName() const { return Name; }
  int32_t GetChildCount() const { return static_cast<int32_t>(Children.size()); }
  TDataKey& GetChildAt(int32_t index) const { return *Children[index]; }
  // Letter case (ASCII, whatever the locale) and surrounding blanks and control characters do
  // not count. Raises "key does not exist: <name>".
  TDataKey& GetChild(const std::string& name) const;
  std::string GetChildString(const std::string& name) const { return GetChild(name).GetString(); }
  int32_t GetChildInteger(const std::string& name) const { return GetChild(name).GetInteger(); }
  TMemoryStream& GetChildStream(const std::string& name) const { return GetChild(name).GetStream(); }
  // Appended; a later child of the same normalised name hides the earlier one from GetChild.
  TDataKey& AddChild(std::unique_ptr<TDataKey> key);

  // Upper case of ASCII letters, trimmed of characters up to the blank at both ends.
  static std::string NormalizeName(const std::string& name);

private:
  std::string Name;
  std::vector<std::unique_ptr<TDataKey>> Children;
  std::map<std::string, TDataKey*> Index;
};

class TStringDataKey : public TDataKey {
public:
  TStringDataKey(std::string name, std::string value) : TDataKey(std::move(name)), Value(std::move(value)) {}
  std::string GetString() const override { return Value; }
  uint32_t GetDataSize() const override { return static_cast<uint32_t>(Value.size() + 1); }
  uint32_t GetTypeID() const override { return 1; }
  // The text and a zero byte.
  void WriteData(TStream& stream) const override;

private:
  std::string Value;
};

class TIntegerDataKey : public TDataKey {
public:
  TIntegerDataKey(std::string name, int32_t value) : TDataKey(std::move(name)), Value(value) {}
  int32_t GetInteger() const override { return Value; }
  uint32_t GetDataSize() const override { return 4; }
  uint32_t GetTypeID() const override { return 2; }
  void WriteData(TStream& stream) const override;

private:
  int32_t Value;
};

class TFloatDataKey : public TDataKey {
public:
  TFloatDataKey(std::string name, double value) : TDataKey(std::move(name)), Value(value) {}
  double GetFloat() const override { return Value; }
  uint32_t GetDataSize() const override { return 8; }
  uint32_t GetTypeID() const override { return 3; }
  void WriteData(TStream& stream) const override;

private:
  double Value;
};

class TStreamDataKey : public TDataKey {
public:
  TStreamDataKey(std::string name, const void* data, size_t size);
  TMemoryStream& GetStream() override;
  uint32_t GetDataSize() const override { return static_cast<uint32_t>(Bytes.size()); }
  uint32_t GetTypeID() const override { return 4; }
  void WriteData(TStream& stream) const override;

private:
  std::string Bytes;
  TMemoryStream Value;
};

// Checks a file's signature with one Ed25519 public key.
class TDataFileVerifier {
public:
  explicit TDataFileVerifier(const TEd25519Key& publicKey) : PublicKey(publicKey) {}
  bool Verify(const uint8_t* data, size_t size, const uint8_t* signature,
              size_t signatureSize) const;

private:
  TEd25519Key PublicKey;
};

class TDataFile {
public:
  static constexpr int64_t HeaderSize = 132;
  static constexpr int64_t RecordSize = 48;
  static constexpr int64_t SignatureSize = 64;
  static constexpr int64_t MaxFileSize = 32 << 20;
  static constexpr int32_t KeyIterations = 100000;

  // An empty tree: a root named "root".
  TDataFile();

  // Reads the file from the stream's position to its end. The signature is checked before
  // anything else ("invalid signature" as EDataFileSignatureError); then the payload is
  // deciphered ("encryption error" for a wrong pass phrase or a damaged payload), its digest
  // checked ("checksum error") and the key tree built.
  static std::unique_ptr<TDataFile> CreateFromStream(TStream& stream, const std::string& passPhrase,
                                                     const TDataFileVerifier& verifier);
  static std::unique_ptr<TDataFile> CreateFromFile(const std::string& fileName,
                                                   const std::string& passPhrase,
                                                   const TDataFileVerifier& verifier);
  // The key tree of a deciphered payload: recordCount records, then the data area. Raises
  // "Invalid data type" for an unknown type id and "Invalid file format" for records or values
  // that do not fit the payload.
  static std::unique_ptr<TDataKey> ReadKeyTree(const uint8_t* payload, size_t size,
                                               uint32_t recordCount);

  TDataKey& GetRoot() const { return *Root; }
  const std::array<uint8_t, 32>& GetDigest() const { return Digest; }

private:
  std::unique_ptr<TDataKey> Root;
  std::array<uint8_t, 32> Digest{};
};

// --- writing (the signing tool and the tests) ---------------------------------------------

// Appends one key record to a payload's record area.
void AppendDataFileRecord(std::string& records, const std::string& name, uint32_t typeID,
                          uint32_t childCount, uint32_t offset, uint32_t size);

// The payload of a key tree (records, then the data area), with its number of records.
std::string WriteDataFilePayload(const TDataKey& root, uint32_t& recordCount);

struct TDataFileSealOptions {
  bool Sign = true;
  // A digest that does not match the payload, signed all the same.
  bool WrongChecksum = false;
};

// The whole file for a payload: header, enciphered payload and signature by the private key
// (the 32-byte Ed25519 seed). Salt and nonce are fresh for every call.
std::string SealDataFile(const std::string& payload, uint32_t recordCount,
                         const std::string& passPhrase, const TEd25519Key& privateKey,
                         const TDataFileSealOptions& options = {});

// Signs a file without signature (header and enciphered payload): sets the header's signature
// fields and appends the signature over every byte before it.
std::string SignDataFile(std::string file, const TEd25519Key& privateKey);

// The public key of a private one.
TEd25519Key DataFilePublicKey(const TEd25519Key& privateKey);
