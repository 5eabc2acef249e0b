/*
 * Checks that a tree of named, typed values survives being written, enciphered, signed and read
 * back, and that a bad file raises the expected error. Trees go through Seal, which turns them
 * into a payload and seals it, while hand-made payloads go through SealRaw; Read then opens the
 * bytes with the maker's public key. The expected messages fix an order: the size is judged before
 * the signature, and the signature before the header and the deciphering. A test aimed at a later
 * check therefore needs a file that passes the earlier ones.
 */
#include "scene/DataFile.h"

#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <locale>
#include <memory>
#include <string>

namespace {

const std::string PassPhrase = "the test pass phrase, not the program's own.";

// Fills the key from the seed so that runs repeat exactly. With seed 1 the bytes start 31, 38, 45
// and wrap modulo 256; seed 2 gives 62, 69, 76, so the two keys differ in their bytes.
TEd25519Key KeyOf(uint8_t seed) {
  TEd25519Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return key;
}

const TEd25519Key MakerKey = KeyOf(1);

// Holds just the public half of MakerKey, so a file signed with another key, such as KeyOf(2),
// fails in Read.
TDataFileVerifier MakerVerifier() { return TDataFileVerifier(DataFilePublicKey(MakerKey)); }

std::unique_ptr<TDataFile> Read(const std::string& file, const std::string& passPhrase = PassPhrase) {
  TMemoryStream stream;
  stream.WriteString(file);
  // Writing moves the position on, so the stream is rewound for the reader to start at the first
  // byte.
  stream.SetPosition(0);
  return TDataFile::CreateFromStream(stream, passPhrase, MakerVerifier());
}

std::string Seal(const TDataKey& root, const TDataFileSealOptions& options = {}) {
  uint32_t count = 0;
  // The writer reports the number of key records through count, and sealing needs that number
  // beside the payload.
  const std::string payload = WriteDataFilePayload(root, count);
  return SealDataFile(payload, count, PassPhrase, MakerKey, options);
}

// A root with a "Reports" container of one value of each kind.
std::unique_ptr<TDataKey> SampleTree() {
  auto root = std::make_unique<TDataKey>("root");
  // AddChild takes over the child and returns a reference to it, which stays usable while root
  // owns the node.
  TDataKey& reports = root->AddChild(std::make_unique<TDataKey>("Reports"));
  reports.AddChild(std::make_unique<TStringDataKey>("Heading", "Acme"));
  reports.AddChild(std::make_unique<TStringDataKey>("Address", "L1\nL2"));
  reports.AddChild(std::make_unique<TStringDataKey>("Empty", ""));
  reports.AddChild(std::make_unique<TIntegerDataKey>("BorderColor", 0x00332211));
  reports.AddChild(std::make_unique<TFloatDataKey>("Scale", -2.5));
  // Without a string literal there is no hidden terminator, so sizeof gives 4. The leading zero
  // byte and 0xFF show that stream data is not handled as text.
  const char bytes[] = {'\0', '\1', '\xFF', 'x'};
  reports.AddChild(std::make_unique<TStreamDataKey>("Blob", bytes, sizeof bytes));
  reports.AddChild(std::make_unique<TStringDataKey>(std::string(32, 'N'), "long name"));
  return root;
}

// A payload of hand-made records and data, sealed correctly.
std::string SealRaw(const std::string& records, const std::string& data, uint32_t count) {
  // The count is passed on unchecked, so a test can state one that disagrees with the records
  // while the signature and checksum still hold.
  return SealDataFile(records + data, count, PassPhrase, MakerKey);
}

}  // namespace

TEST(DataFile, ATreeReadsBackExactly) {
  // The tree belongs to file, so file must outlive the references taken from it below.
  const auto file = Read(Seal(*SampleTree()));
  TDataKey& reports = file->GetRoot().GetChild("Reports");
  EXPECT_EQ(file->GetRoot().GetName(), "root");
  EXPECT_EQ(reports.GetChildString("Heading"), "Acme");
  EXPECT_EQ(reports.GetChildString("Address"), "L1\nL2");
  EXPECT_EQ(reports.GetChildString("Empty"), "");
  EXPECT_EQ(reports.GetChildInteger("BorderColor"), 0x00332211);
  EXPECT_EQ(reports.GetChild("Scale").GetFloat(), -2.5);
  TMemoryStream& blob = reports.GetChildStream("Blob");
  EXPECT_EQ(blob.GetPosition(), 0);
  // The explicit length 4 is needed because the literal starts with a zero byte and would
  // otherwise give an empty string.
  EXPECT_EQ(blob.ToString(), std::string("\0\1\xFFx", 4));
  EXPECT_EQ(reports.GetChildString(std::string(32, 'N')), "long name");
  // The seventh child added comes back at index 6, its 32-character name uncut.
  EXPECT_EQ(reports.GetChildAt(6).GetName(), std::string(32, 'N'));
  EXPECT_EQ(reports.GetChildCount(), 7);
}

TEST(DataFile, NamesAreFoundWhateverTheirCaseAndSurroundingBlanks) {
  const auto file = Read(Seal(*SampleTree()));
  for (const char* name : {"Reports", " reports ", "REPORTS", "\treports\n"})
    EXPECT_EQ(file->GetRoot().GetChild(name).GetName(), "Reports") << name;
  // The message repeats the name as the caller gave it. A mere prefix does not match, and neither
  // does a name with a blank inside, since blanks are dropped at the ends alone.
  EXPECT_EQ(RaisedMessage([&] { file->GetRoot().GetChild("Report"); }), "key does not exist: Report");
  EXPECT_EQ(RaisedMessage([&] { file->GetRoot().GetChild("Re ports"); }),
            "key does not exist: Re ports");
}

TEST(DataFile, UpperCasingIgnoresTheLocale) {
  // Under a Turkish locale the upper case of "i" is not "I"; names must still match.
  TScopedLocale turkish("tr_TR.UTF-8");
  // The C++ global locale is switched as well as the C one, as upper-casing could consult either.
  // Constructing std::locale throws on a system without this locale.
  TScopedGlobalLocale turkishStreams{std::locale("tr_TR.UTF-8")};
  TDataKey root("root");
  root.AddChild(std::make_unique<TStringDataKey>("Heading", "x"));
  EXPECT_EQ(root.GetChildString("HEADING"), "x");
  EXPECT_EQ(root.GetChildString("heading"), "x");
  // The trailing control character goes the same way as the leading blank.
  EXPECT_EQ(TDataKey::NormalizeName(" Heading\x01"), "HEADING");
}

TEST(DataFile, OfTwoEqualNamesTheLaterIsFound) {
  TDataKey root("root");
  root.AddChild(std::make_unique<TStringDataKey>("Heading", "first"));
  // The trailing blank and the capitals normalise away, so both keys answer to HEADING. Neither
  // replaces the other: the count stays 2 and the lookup prefers the later one.
  root.AddChild(std::make_unique<TStringDataKey>("HEADING ", "second"));
  const auto file = Read(Seal(root));
  EXPECT_EQ(file->GetRoot().GetChildCount(), 2);
  EXPECT_EQ(file->GetRoot().GetChildString("heading"), "second");
}

TEST(DataFile, ValuesOfTheWrongTypeRaise) {
  const auto file = Read(Seal(*SampleTree()));
  TDataKey& reports = file->GetRoot().GetChild("Reports");
  EXPECT_EQ(RaisedMessage([&] { reports.GetChildInteger("Heading"); }), "There is no Integer value!");
  EXPECT_EQ(RaisedMessage([&] { reports.GetChildString("BorderColor"); }), "There is no string value!");
  EXPECT_EQ(RaisedMessage([&] { reports.GetChild("Heading").GetFloat(); }), "There is no float value!");
  EXPECT_EQ(RaisedMessage([&] { reports.GetChildStream("Heading"); }), "There is no stream value!");
  // A container key has no value of its own, so asking it for a string raises just as a wrong type
  // does.
  EXPECT_EQ(RaisedMessage([&] { reports.GetString(); }), "There is no string value!");
}

TEST(DataFile, AStringOfSizeOneIsEmpty) {
  std::string records;
  // Type 1 is a string, whose stored size includes the zero byte at its end. Size 1 is therefore
  // the smallest valid string, with no characters.
  AppendDataFileRecord(records, "root", 1, 0, 0, 1);
  EXPECT_EQ(Read(SealRaw(records, std::string(1, '\0'), 1))->GetRoot().GetString(), "");
}

TEST(DataFile, TamperedOrUnsignedFilesAreRejectedBeforeDeciphering) {
  const std::string good = Seal(*SampleTree());
  ASSERT_NO_THROW(Read(good));
  // The signature is the last SignatureSize bytes, so this is both its offset and the length of
  // what it covers.
  const size_t signatureAt = good.size() - TDataFile::SignatureSize;

  // Another payload sealed with the right pass phrase, carrying the first file's signature.
  TDataKey other("root");
  other.AddChild(std::make_unique<TStringDataKey>("Heading", "Evil"));
  std::string resealed = Seal(other);
  resealed = resealed.substr(0, resealed.size() - TDataFile::SignatureSize) + good.substr(signatureAt);

  TDataFileSealOptions unsigned_;
  unsigned_.Sign = false;
  struct Case {
    const char* what;
    std::string file;
  };
  std::vector<Case> cases = {{"re-enciphered, not re-signed", resealed},
                             {"no signature", Seal(*SampleTree(), unsigned_)},
                             {"signed by another key", SealDataFile(good.substr(0, 0), 0, PassPhrase, KeyOf(2))},
                             {"signature cut off", good.substr(0, signatureAt)},
                             {"appended byte", good + "x"}};
  // The offsets cover the header, the bytes after it, the last signed byte (signatureAt - 1) and
  // the signature itself (signatureAt + 5). Flipping one bit with 0x40 is sure to change the byte.
  for (size_t at : {size_t{0}, size_t{13}, size_t{70}, size_t{140}, signatureAt - 1, signatureAt + 5}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
    cases.push_back({"byte flipped", flipped});
  }
  for (const Case& c : cases) {
    // A wrong pass phrase shows that nothing was deciphered: the signature fails first.
    EXPECT_EQ(RaisedMessageOf<EDataFileSignatureError>([&] { Read(c.file, "wrong"); }),
              "invalid signature")
        << c.what;
  }
}

TEST(DataFile, SignedFilesThatDoNotDecipherOrCheckRaise) {
  // The signature covers the enciphered bytes, so it still holds here and the wrong pass phrase
  // shows up at the deciphering.
  EXPECT_EQ(RaisedMessage([&] { Read(Seal(*SampleTree()), "another pass phrase"); }),
            "encryption error");
  TDataFileSealOptions wrongChecksum;
  wrongChecksum.WrongChecksum = true;
  EXPECT_EQ(RaisedMessage([&] { Read(Seal(*SampleTree(), wrongChecksum)); }), "checksum error");
}

TEST(DataFile, MalformedKeyRecordsRaise) {
  struct Case {
    const char* what;
    std::string records, data;
    uint32_t count;
    const char* message;
  };
  // Builds one key record; offset and size locate its value within the data area that follows the
  // records.
  auto record = [](const std::string& name, uint32_t type, uint32_t children, uint32_t offset,
                   uint32_t size) {
    std::string r;
    AppendDataFileRecord(r, name, type, children, offset, size);
    return r;
  };
  // Limits are tested closely: offset 2 with size 3 ends at 5 in a data area of 4 bytes, and
  // 0xFFFFFFF0 + 0x20 does not fit in 32 bits, where it would wrap to 0x10. A string must end in a
  // zero byte, so "abcd" at size 4 fails and so does size 0; an integer needs exactly 4 bytes.
  const std::vector<Case> cases = {
      {"type 7", record("root", 7, 0, 0, 0), "", 1, "Invalid data type"},
      {"no records", "", "abc", 0, "Invalid file format"},
      {"more records than the payload holds", record("root", 0, 0, 0, 0), "", 2, "Invalid file format"},
      {"a child count past the records", record("root", 0, 2, 0, 0) + record("a", 0, 0, 0, 0), "", 2,
       "Invalid file format"},
      {"a value past the data area", record("root", 4, 0, 2, 3), "abcd", 1, "Invalid file format"},
      {"an offset far past the data area", record("root", 1, 0, 0xFFFFFFF0u, 0x20), "abcd", 1,
       "Invalid file format"},
      {"a string without its zero byte", record("root", 1, 0, 0, 4), "abcd", 1, "Invalid file format"},
      {"a string of size 0", record("root", 1, 0, 0, 0), "abcd", 1, "Invalid file format"},
      {"an integer of 3 bytes", record("root", 2, 0, 0, 3), "abcd", 1, "Invalid file format"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedMessage([&] { Read(SealRaw(c.records, c.data, c.count)); }), c.message) << c.what;
    const std::string payload = c.records + c.data;
    EXPECT_EQ(RaisedMessage([&] {
                // The same payload goes straight to the tree reader, which shows that the error
                // comes from the records and not from the sealing around them.
                TDataFile::ReadKeyTree(reinterpret_cast<const uint8_t*>(payload.data()),
                                       payload.size(), c.count);
              }),
              c.message)
        << c.what;
  }
}

TEST(DataFile, ChildrenFollowTheirParentDepthFirst) {
  // A record gives its number of direct children, and these follow it at once. Root claims 2, so A
  // is read with its own child A1 before B is taken as root's second.
  std::string records;
  AppendDataFileRecord(records, "root", 0, 2, 0, 0);
  AppendDataFileRecord(records, "A", 0, 1, 0, 0);
  AppendDataFileRecord(records, "A1", 2, 0, 0, 4);
  AppendDataFileRecord(records, "B", 2, 0, 4, 4);
  // Two little-endian integers, 1 at offset 0 for A1 and 2 at offset 4 for B. The length 8 keeps
  // the zero bytes.
  const std::string data("\x01\0\0\0\x02\0\0\0", 8);
  const auto file = Read(SealRaw(records, data, 4));
  EXPECT_EQ(file->GetRoot().GetChild("A").GetChildInteger("A1"), 1);
  EXPECT_EQ(file->GetRoot().GetChildInteger("B"), 2);
  // A lookup covers direct children, so the grandchild A1 is not found from the root.
  EXPECT_EQ(RaisedMessage([&] { file->GetRoot().GetChild("A1"); }), "key does not exist: A1");
}

TEST(DataFile, TheWriterWritesEachKeysDataSize) {
  struct Case {
    std::unique_ptr<TDataKey> key;
    uint32_t type, size;
  };
  const char bytes[3] = {1, 2, 3};
  // Strings count their zero byte: "abc" takes 4 bytes and the empty string 1. A container writes
  // nothing.
  Case cases[] = {{std::make_unique<TDataKey>("k"), 0, 0},
                  {std::make_unique<TStringDataKey>("k", "abc"), 1, 4},
                  {std::make_unique<TStringDataKey>("k", ""), 1, 1},
                  {std::make_unique<TIntegerDataKey>("k", 5), 2, 4},
                  {std::make_unique<TFloatDataKey>("k", 1.0), 3, 8},
                  {std::make_unique<TStreamDataKey>("k", bytes, 3), 4, 3}};
  for (const Case& c : cases) {
    TMemoryStream out;
    c.key->WriteData(out);
    EXPECT_EQ(c.key->GetTypeID(), c.type);
    EXPECT_EQ(c.key->GetDataSize(), c.size);
    // The announced size must match the bytes written, since a reader finds values by offset and
    // size.
    EXPECT_EQ(out.GetSize(), c.size);
  }
}

TEST(DataFile, AnOversizedFileIsRefusedUnread) {
  std::string big(TDataFile::MaxFileSize + 1, '\0');
  EXPECT_EQ(RaisedMessage([&] { Read(big); }), "Invalid file format");
  // One byte less is exactly MaxFileSize, which is still accepted for reading and so gets as far
  // as the signature check.
  big.pop_back();
  EXPECT_EQ(RaisedMessage([&] { Read(big); }), "invalid signature");
}

TEST(DataFile, ASignedHeaderThatDoesNotFitRaises) {
  TDataFileSealOptions unsigned_;
  unsigned_.Sign = false;
  // Left unsigned so that the header can be patched first and signed afterwards.
  const std::string plain = Seal(*SampleTree(), unsigned_);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"foreign magic", 0, 0x5441444Cu, "Invalid file format"},
      {"another format version", 4, 2, "Invalid file format"},
      {"payload end past the signature", 12, static_cast<uint32_t>(plain.size() + 1), "Invalid file format"},
      {"payload end inside the header", 12, 140, "Invalid file format"},
      {"payload size of another length", 16, static_cast<uint32_t>(plain.size() - 17), "encryption error"},
  };
  for (const Case& c : cases) {
    std::string file = plain;
    // Writes the value with its low byte first: 140 becomes 8C 00 00 00 at the field's offset.
    for (int i = 0; i < 4; ++i) file[c.at + i] = static_cast<char>(c.value >> (8 * i));
    // Signing after the patch gives a valid signature, so the error comes from the field itself.
    EXPECT_EQ(RaisedMessage([&] { Read(SignDataFile(file, MakerKey)); }), c.message) << c.what;
  }
  // The unpatched file reads well once signed, so the failures above are due to the patches alone.
  EXPECT_NO_THROW(Read(SignDataFile(plain, MakerKey)));
}
