// The signed data file: signature first, then the payload deciphered, checked and parsed.
#include "scene/DataFile.h"

#include "foundation/FileStreams.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace {

// Reads and writes a tree of typed keys as a file made of a header, an AES-256-GCM ciphertext with
// its tag, and an Ed25519 signature at the end. Writing flattens the tree into fixed-size records
// followed by their data, enciphers that payload, fills in the header and signs last. Reading goes
// the other way: signature, header bounds, deciphering, checksum, and only then the records. Both
// directions share the offsets and number helpers here, so a layout change has to be made on both
// sides. Failures are reported by exceptions.
constexpr char Magic[4] = {'K', 'D', 'A', 'T'};
constexpr uint32_t FormatVersion = 1;
// The digest fills bytes 24 to 55 and the nonce 56 to 67. The signature's position and length, at
// 68 and 72, lie between the nonce and the salt, so no field can grow without moving its
// neighbours.
constexpr size_t DigestOffset = 24;
constexpr size_t NonceOffset = 56;
constexpr size_t NonceSize = 12;
constexpr size_t SaltOffset = 76;
constexpr size_t SaltSize = 16;
constexpr size_t TagSize = 16;
constexpr size_t KeySize = 32;
constexpr size_t NameSize = 32;
// Deeper trees than this are not made by the writer and would only test the stack.
constexpr int MaxDepth = 64;

// Lowest byte first on any machine: 01 02 00 00 reads as 513. Each byte is widened before the
// shift, since shifting a high byte by 24 as a signed int could overflow. PutU32 is the inverse.
uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void AppendU32(std::string& text, uint32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, value);
  text.append(reinterpret_cast<const char*>(bytes), 4);
}

// One deleter with an overload for each OpenSSL type, so every early return or throw frees what
// was allocated.
struct TCipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::array<uint8_t, 32> Sha256(const uint8_t* data, size_t size) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
    throw EDataFileError("checksum error");
  return digest;
}

// The same pass phrase and salt must give the same key on both sides. Changing the iteration count
// or the hash would make existing files undecipherable.
std::array<uint8_t, KeySize> DeriveKey(const std::string& passPhrase, const uint8_t* salt) {
  std::array<uint8_t, KeySize> key{};
  if (PKCS5_PBKDF2_HMAC(passPhrase.data(), static_cast<int>(passPhrase.size()), salt,
                        static_cast<int>(SaltSize), TDataFile::KeyIterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1)
    throw EDataFileError("encryption error");
  return key;
}

// AES-256-GCM; false when the tag does not match (wrong key or altered bytes).
bool Decipher(const std::array<uint8_t, KeySize>& key, const uint8_t* nonce, const uint8_t* cipher,
              size_t size, const uint8_t* tag, std::vector<uint8_t>& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> context(EVP_CIPHER_CTX_new());
  if (!context) return false;
  // The spare 16 bytes keep the output pointer non-null for an empty payload; with GCM, OpenSSL
  // takes a null output to mean additional authenticated data.
  plain.assign(size + 16, 0);
  int length = 0, last = 0;
  // The order matters: the cipher is chosen first, then the nonce length, then key and nonce. The
  // expected tag has to be set before the final call, because that call does the comparison.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher, static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize,
                          const_cast<uint8_t*>(tag)) != 1 ||
      EVP_DecryptFinal_ex(context.get(), plain.data() + length, &last) != 1) {
    // The update step has already written plain bytes that failed authentication, so they are
    // dropped before returning.
    plain.clear();
    return false;
  }
  plain.resize(static_cast<size_t>(length + last));
  return true;
}

std::string Encipher(const std::array<uint8_t, KeySize>& key, const uint8_t* nonce,
                     const std::string& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> context(EVP_CIPHER_CTX_new());
  std::string cipher(plain.size() + 16 + TagSize, '\0');
  auto* out = reinterpret_cast<uint8_t*>(cipher.data());
  int length = 0, last = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &length,
                        reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + length, &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize,
                          out + length + last) != 1)
    throw EDataFileError("encryption error");
  // The tag follows the ciphertext directly, where the reader looks for it. GCM keeps the length,
  // so a payload of 100 bytes returns 116.
  cipher.resize(static_cast<size_t>(length + last) + TagSize);
  return cipher;
}

// Reads one record and its subtree; next is the index of the record to read.
class TKeyTreeReader {
public:
  // The record area must fit in the payload, or DataSize would wrap around; ReadKeyTree checks
  // this first. The payload is only borrowed and has to outlive the reader.
  TKeyTreeReader(const uint8_t* payload, size_t size, uint32_t recordCount)
      : Records(payload), RecordCount(recordCount), Data(payload + recordCount * TDataFile::RecordSize),
        DataSize(size - recordCount * TDataFile::RecordSize) {}

  // Records lie in depth-first order, parent before children, so one running index is enough. A
  // root with children A and B, where A has a child A1, is stored as root, A, A1, B with child
  // counts 2, 1, 0, 0. When a child returns, Next already stands on its sibling.
  std::unique_ptr<TDataKey> ReadKey(int depth) {
    if (Next >= RecordCount || depth > MaxDepth) throw EDataFileError("Invalid file format");
    const uint8_t* record = Records + static_cast<size_t>(Next++) * TDataFile::RecordSize;
    // A name that fills all 32 bytes has no terminating zero, so the search is bounded by the
    // field.
    const std::string name(reinterpret_cast<const char*>(record),
                           strnlen(reinterpret_cast<const char*>(record), NameSize));
    const uint32_t type = GetU32(record + 32);
    const uint32_t children = GetU32(record + 36);
    const uint32_t offset = GetU32(record + 40);
    const uint32_t size = GetU32(record + 44);
    if (type > 4) throw EDataFileError("Invalid data type");
    // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and pass.
    // Keys of type 0 carry no data, so their offset is not looked at.
    if (type != 0 && static_cast<uint64_t>(offset) + size > DataSize)
      throw EDataFileError("Invalid file format");
    const uint8_t* value = type == 0 ? nullptr : Data + offset;
    std::unique_ptr<TDataKey> key;
    switch (type) {
      case 0: key = std::make_unique<TDataKey>(name); break;
      case 1:
        // A string is stored with its terminating zero, which is required here and left out of the
        // value: "abc" takes 4 bytes. The size test comes first, as size - 1 would wrap for 0.
        if (size == 0 || value[size - 1] != 0) throw EDataFileError("Invalid file format");
        key = std::make_unique<TStringDataKey>(
            name, std::string(reinterpret_cast<const char*>(value), size - 1));
        break;
      case 2:
        if (size != 4) throw EDataFileError("Invalid file format");
        key = std::make_unique<TIntegerDataKey>(name, static_cast<int32_t>(GetU32(value)));
        break;
      case 3: {
        if (size != 8) throw EDataFileError("Invalid file format");
        double number = 0;
        // Copied because the data area gives no alignment for a double. The bytes are in the
        // machine's own order, just as TFloatDataKey writes them.
        std::memcpy(&number, value, 8);
        key = std::make_unique<TFloatDataKey>(name, number);
        break;
      }
      // Only type 4 gets here, since larger numbers were refused above. A new type needs both that
      // limit raised and a case of its own.
      default: key = std::make_unique<TStreamDataKey>(name, value, size); break;
    }
    // Every child takes a record of its own: more children than records left cannot be.
    if (children > RecordCount - Next) throw EDataFileError("Invalid file format");
    for (uint32_t i = 0; i < children; ++i) key->AddChild(ReadKey(depth + 1));
    return key;
  }

private:
  const uint8_t* Records;
  uint32_t RecordCount;
  const uint8_t* Data;
  size_t DataSize;
  uint32_t Next = 0;
};

// Appends the key's record, then its data, then its children, which is the order ReadKey expects.
// GetDataSize must match what WriteData appends, or the record would describe the wrong bytes.
// Offsets count from the start of the data area, because the length of the record area is unknown
// until the walk ends.
void WriteKey(const TDataKey& key, std::string& records, TMemoryStream& data, uint32_t& count) {
  const uint32_t size = key.GetDataSize();
  const uint32_t offset = static_cast<uint32_t>(data.GetSize());
  AppendDataFileRecord(records, key.GetName(), key.GetTypeID(),
                       static_cast<uint32_t>(key.GetChildCount()), size == 0 ? 0 : offset, size);
  key.WriteData(data);
  ++count;
  for (int32_t i = 0; i < key.GetChildCount(); ++i) WriteKey(key.GetChildAt(i), records, data, count);
}

}  // namespace

// --- keys ---------------------------------------------------------------------------------

std::string TDataKey::GetString() const { throw EDataFileError("There is no string value!"); }
int32_t TDataKey::GetInteger() const { throw EDataFileError("There is no Integer value!"); }
double TDataKey::GetFloat() const { throw EDataFileError("There is no float value!"); }
TMemoryStream& TDataKey::GetStream() { throw EDataFileError("There is no stream value!"); }

// Gives the form under which children are indexed: blanks and control characters are trimmed at
// both ends and letters raised, so " Part\t" becomes "PART". The unsigned casts keep bytes from
// 0x80 up from counting as negative and being trimmed; a name of blanks becomes empty.
std::string TDataKey::NormalizeName(const std::string& name) {
  size_t begin = 0, end = name.size();
  while (begin < end && static_cast<unsigned char>(name[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(name[end - 1]) <= ' ') --end;
  std::string normal = name.substr(begin, end - begin);
  // Only a to z are raised, independent of the locale, so the bytes of other characters stay as
  // they are.
  for (char& c : normal)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return normal;
}

// The lookup ignores case and surrounding blanks. The result is a reference to a child this key
// owns, valid only while the key lives.
TDataKey& TDataKey::GetChild(const std::string& name) const {
  const auto found = Index.find(NormalizeName(name));
  if (found == Index.end()) throw EDataFileError("key does not exist: " + name);
  return *found->second;
}

// Takes ownership; the key must not be null. The returned reference stays valid as Children grows,
// because the vector moves pointers and not the keys. If a normalized name repeats, lookup finds
// the last one added, while both stay in the list and are written.
TDataKey& TDataKey::AddChild(std::unique_ptr<TDataKey> key) {
  TDataKey& added = *key;
  Children.push_back(std::move(key));
  Index[NormalizeName(added.GetName())] = &added;
  return added;
}

void TStringDataKey::WriteData(TStream& stream) const {
  stream.WriteBuffer(Value.c_str(), static_cast<int64_t>(Value.size() + 1));
}

void TIntegerDataKey::WriteData(TStream& stream) const {
  uint8_t bytes[4];
  PutU32(bytes, static_cast<uint32_t>(Value));
  stream.WriteBuffer(bytes, 4);
}

void TFloatDataKey::WriteData(TStream& stream) const { stream.WriteBuffer(&Value, 8); }

// Keeps the bytes twice: Bytes is what WriteData saves, Value is the stream handed to readers.
// Writing through that stream therefore does not change what is saved. The rewind is needed
// because filling Value leaves its position at the end.
TStreamDataKey::TStreamDataKey(std::string name, const void* data, size_t size)
    : TDataKey(std::move(name)), Bytes(static_cast<const char*>(data), size) {
  Value.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Value.SetPosition(0);
}

// Every call rewinds the one shared stream, so a second call also moves the position for a reader
// still using the first result.
TMemoryStream& TStreamDataKey::GetStream() {
  Value.SetPosition(0);
  return Value;
}

void TStreamDataKey::WriteData(TStream& stream) const {
  stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

// --- reading ------------------------------------------------------------------------------

bool TDataFileVerifier::Verify(const uint8_t* data, size_t size, const uint8_t* signature,
                               size_t signatureSize) const {
  if (signatureSize != static_cast<size_t>(TDataFile::SignatureSize)) return false;
  std::unique_ptr<EVP_PKEY, TCipherFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, PublicKey.data(), PublicKey.size()));
  std::unique_ptr<EVP_MD_CTX, TCipherFree> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 hashes internally, so no digest is named and the data goes in as one piece. Comparing
  // with 1 counts OpenSSL's error codes as a failed check too.
  return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature, signatureSize, data, size) == 1;
}

TDataFile::TDataFile() : Root(std::make_unique<TDataKey>("root")) {}

std::unique_ptr<TDataFile> TDataFile::CreateFromStream(TStream& stream,
                                                       const std::string& passPhrase,
                                                       const TDataFileVerifier& verifier) {
  const int64_t available = stream.GetSize() - stream.GetPosition();
  // Both limits are tested before the buffer is allocated and the header read. A file too short
  // for header and signature is reported as a signature error.
  if (available > MaxFileSize) throw EDataFileError("Invalid file format");
  if (available < HeaderSize + SignatureSize) throw EDataFileSignatureError("invalid signature");
  std::vector<uint8_t> file(static_cast<size_t>(available));
  stream.ReadBuffer(file.data(), available);
  const uint8_t* header = file.data();

  // Nothing but the signature is looked at before the signature holds.
  const uint32_t signaturePosition = GetU32(header + 68);
  // The signature has to end exactly at the end of the file, so every byte before it is covered,
  // including these two header fields.
  const uint32_t signatureLength = GetU32(header + 72);
  if (signatureLength != SignatureSize || signaturePosition < HeaderSize ||
      static_cast<uint64_t>(signaturePosition) + signatureLength != file.size() ||
      !verifier.Verify(file.data(), signaturePosition, file.data() + signaturePosition,
                       signatureLength))
    throw EDataFileSignatureError("invalid signature");

  const uint32_t cipherEnd = GetU32(header + 12);
  const uint32_t plainEnd = GetU32(header + 16);
  const uint32_t recordCount = GetU32(header + 20);
  // These bounds keep the subtraction below from wrapping and the ciphertext and tag inside the
  // signed bytes.
  if (std::memcmp(header, Magic, 4) != 0 || GetU32(header + 4) != FormatVersion ||
      cipherEnd < HeaderSize + TagSize || cipherEnd > signaturePosition)
    throw EDataFileError("Invalid file format");
  const size_t cipherSize = cipherEnd - HeaderSize - TagSize;
  // Both ends are positions in the file. GCM does not change the length, so without the tag they
  // must describe the same size.
  if (plainEnd < HeaderSize || static_cast<size_t>(plainEnd - HeaderSize) != cipherSize)
    throw EDataFileError("encryption error");

  const std::array<uint8_t, KeySize> key = DeriveKey(passPhrase, header + SaltOffset);
  std::vector<uint8_t> payload;
  if (!Decipher(key, header + NonceOffset, file.data() + HeaderSize, cipherSize,
                file.data() + HeaderSize + cipherSize, payload))
    throw EDataFileError("encryption error");

  auto dataFile = std::make_unique<TDataFile>();
  std::memcpy(dataFile->Digest.data(), header + DigestOffset, 32);
  // The digest is of the plain payload and takes no part in the GCM tag, so it can differ even
  // when deciphering succeeded.
  if (Sha256(payload.data(), payload.size()) != dataFile->Digest)
    throw EDataFileError("checksum error");
  dataFile->Root = ReadKeyTree(payload.data(), payload.size(), recordCount);
  return dataFile;
}

std::unique_ptr<TDataFile> TDataFile::CreateFromFile(const std::string& fileName,
                                                     const std::string& passPhrase,
                                                     const TDataFileVerifier& verifier) {
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return CreateFromStream(stream, passPhrase, verifier);
}

std::unique_ptr<TDataKey> TDataFile::ReadKeyTree(const uint8_t* payload, size_t size,
                                                 uint32_t recordCount) {
  // Dividing the size avoids an overflowing product, and at least one record is needed for the
  // root. The reader's constructor relies on this test.
  if (recordCount == 0 || recordCount > size / static_cast<size_t>(RecordSize))
    throw EDataFileError("Invalid file format");
  return TKeyTreeReader(payload, size, recordCount).ReadKey(0);
}

// --- writing ------------------------------------------------------------------------------

void AppendDataFileRecord(std::string& records, const std::string& name, uint32_t typeID,
                          uint32_t childCount, uint32_t offset, uint32_t size) {
  // Longer names are cut to 32 bytes and shorter ones padded with zeros. With four numbers of 4
  // bytes a record has 48 bytes, which must agree with TDataFile::RecordSize.
  std::string field = name.substr(0, NameSize);
  field.resize(NameSize, '\0');
  records += field;
  AppendU32(records, typeID);
  AppendU32(records, childCount);
  AppendU32(records, offset);
  AppendU32(records, size);
}

std::string WriteDataFilePayload(const TDataKey& root, uint32_t& recordCount) {
  std::string records;
  TMemoryStream data;
  recordCount = 0;
  WriteKey(root, records, data, recordCount);
  return records + data.ToString();
}

std::string SealDataFile(const std::string& payload, uint32_t recordCount,
                         const std::string& passPhrase, const TEd25519Key& privateKey,
                         const TDataFileSealOptions& options) {
  std::string header(TDataFile::HeaderSize, '\0');
  auto* h = reinterpret_cast<uint8_t*>(header.data());
  std::memcpy(h, Magic, 4);
  PutU32(h + 4, FormatVersion);
  // Drawn afresh for each file, so equal payloads and pass phrases still give different
  // ciphertexts. The salt must be in place before the key is derived from it.
  if (RAND_bytes(h + SaltOffset, SaltSize) != 1 || RAND_bytes(h + NonceOffset, NonceSize) != 1)
    throw EDataFileError("encryption error");
  const std::string cipher =
      Encipher(DeriveKey(passPhrase, h + SaltOffset), h + NonceOffset, payload);
  PutU32(h + 12, static_cast<uint32_t>(TDataFile::HeaderSize + cipher.size()));
  PutU32(h + 16, static_cast<uint32_t>(TDataFile::HeaderSize + payload.size()));
  PutU32(h + 20, recordCount);
  std::array<uint8_t, 32> digest =
      Sha256(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  // Flipping one byte after enciphering yields a file that can pass the signature and the tag but
  // fails the checksum.
  if (options.WrongChecksum) digest[0] ^= 0xFF;
  std::memcpy(h + DigestOffset, digest.data(), digest.size());
  std::string file = header + cipher;
  // Signing comes last because the signature covers the finished header. Left unsigned, the length
  // field stays 0 and CreateFromStream refuses the file.
  return options.Sign ? SignDataFile(file, privateKey) : file;
}

std::string SignDataFile(std::string file, const TEd25519Key& privateKey) {
  if (file.size() < static_cast<size_t>(TDataFile::HeaderSize))
    throw EDataFileError("the data file could not be signed");
  auto* h = reinterpret_cast<uint8_t*>(file.data());
  // Position and length are written before signing, as they are part of the signed bytes. The
  // present size is where the signature will start.
  PutU32(h + 68, static_cast<uint32_t>(file.size()));
  PutU32(h + 72, TDataFile::SignatureSize);
  std::unique_ptr<EVP_PKEY, TCipherFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()));
  std::unique_ptr<EVP_MD_CTX, TCipherFree> context(EVP_MD_CTX_new());
  std::string signature(TDataFile::SignatureSize, '\0');
  size_t length = signature.size();
  if (!key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<uint8_t*>(signature.data()), &length,
                     reinterpret_cast<const uint8_t*>(file.data()), file.size()) != 1 ||
      length != static_cast<size_t>(TDataFile::SignatureSize))
    throw EDataFileError("the data file could not be signed");
  return file + signature;
}

// Derives the public half that a verifier needs to accept files signed with this private key.
TEd25519Key DataFilePublicKey(const TEd25519Key& privateKey) {
  std::unique_ptr<EVP_PKEY, TCipherFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()));
  TEd25519Key publicKey{};
  size_t length = publicKey.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length) != 1 ||
      length != publicKey.size())
    throw EDataFileError("not an Ed25519 key");
  return publicKey;
}
