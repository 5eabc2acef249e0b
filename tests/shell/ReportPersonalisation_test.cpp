#include "shell/ReportPersonalisation.h"

#include "foundation/FileStreams.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

const TEd25519Key TestKey = [] {
  TEd25519Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
  return key;
}();

TDataFileVerifier TestVerifier() { return TDataFileVerifier(DataFilePublicKey(TestKey)); }

// A JPEG of the given size in two colours, made with libjpeg.
std::string MakeJpeg(int width, int height, uint8_t red) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(width * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = x < width / 2 ? red : 0;
    row[x * 3 + 2] = x < width / 2 ? 0 : 255;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string file(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return file;
}

TRGBBitmap Decoded(const std::string& jpeg) {
  TMemoryStream stream;
  stream.WriteString(jpeg);
  stream.SetPosition(0);
  TJPEGWrapper wrapper;
  wrapper.LoadFromStream(stream);
  TRGBBitmap bitmap;
  wrapper.AssignTo(bitmap);
  return bitmap;
}

struct TContent {
  std::string Heading = "Acme";
  std::string Address = "L1\nL2";
  bool BorderAsString = false;
  bool WithReports = true;
  std::string Logo = MakeJpeg(40, 20, 255);
  std::string Watermark = MakeJpeg(16, 32, 128);
};

std::string Payload(const TContent& content, uint32_t& count) {
  TDataKey root("root");
  TDataKey& reports =
      root.AddChild(std::make_unique<TDataKey>(content.WithReports ? "Reports" : "Reprots"));
  reports.AddChild(std::make_unique<TStringDataKey>("Heading", content.Heading));
  reports.AddChild(std::make_unique<TStringDataKey>("Address", content.Address));
  if (content.BorderAsString)
    reports.AddChild(std::make_unique<TStringDataKey>("BorderColor", "red"));
  else
    reports.AddChild(std::make_unique<TIntegerDataKey>("BorderColor", 0x00332211));
  reports.AddChild(std::make_unique<TStreamDataKey>("LogoJPEG", content.Logo.data(), content.Logo.size()));
  reports.AddChild(
      std::make_unique<TStreamDataKey>("WatermarkJPEG", content.Watermark.data(), content.Watermark.size()));
  return WriteDataFilePayload(root, count);
}

class ReportPersonalisation : public ::testing::Test {
protected:
  std::string Write(const std::string& bytes) {
    const std::string name = Folder.File("KorvaneCustom.dat");
    TUniCodeFileStream file(name, fmCreate);
    file.WriteString(bytes);
    file.finish();
    return name;
  }
  std::string WriteSigned(const TContent& content, const std::string& passPhrase,
                          const TDataFileSealOptions& options = {}) {
    uint32_t count = 0;
    const std::string payload = Payload(content, count);
    return Write(SealDataFile(payload, count, passPhrase, TestKey, options));
  }
  std::string Create(const std::string& fileName) {
    return RaisedMessage([&] { TReportPersonalisation::Create(fileName, TestVerifier()); });
  }

  TScratchFolder Folder;
  const std::string PassPhrase = ReportPersonalisationPassPhrase();
};

}  // namespace

TEST_F(ReportPersonalisation, TheFiveValuesReadBackExactly) {
  const TContent content;
  const auto read = TReportPersonalisation::Create(WriteSigned(content, PassPhrase), TestVerifier());
  EXPECT_EQ(read->Heading, "Acme");
  EXPECT_EQ(read->Address, "L1\nL2");
  EXPECT_EQ(read->BorderColor, 0x00332211);
  for (const auto& [jpeg, source] : {std::pair{&read->Logo, &content.Logo}, {&read->Watermark, &content.Watermark}}) {
    TRGBBitmap got, expected = Decoded(*source);
    jpeg->AssignTo(got);
    EXPECT_EQ(got.Width, expected.Width);
    EXPECT_EQ(got.Height, expected.Height);
    EXPECT_EQ(got.Pixels, expected.Pixels);
  }
  EXPECT_EQ(read->Logo.GetWidth(), 40);
  EXPECT_EQ(read->Watermark.GetHeight(), 32);
}

TEST_F(ReportPersonalisation, AnEmptyAddressIsAccepted) {
  TContent content;
  content.Address = "";
  EXPECT_EQ(TReportPersonalisation::Create(WriteSigned(content, PassPhrase), TestVerifier())->Address, "");
}

TEST_F(ReportPersonalisation, FilesWithoutTheMakersSignatureAreRejected) {
  TDataFileSealOptions unsigned_;
  unsigned_.Sign = false;
  EXPECT_EQ(Create(WriteSigned({}, PassPhrase, unsigned_)), "invalid personalisation signature");
  // Signed with another key: the program's own key rejects a file the test key signed.
  const std::string name = WriteSigned({}, PassPhrase);
  EXPECT_EQ(RaisedMessage([&] {
              TReportPersonalisation::Create(name, TDataFileVerifier(ReportPersonalisationPublicKey()));
            }),
            "invalid personalisation signature");
  std::string bytes;
  {
    TUniCodeFileStream file(name, fmOpenRead);
    bytes.resize(static_cast<size_t>(file.GetSize()));
    file.ReadBuffer(bytes.data(), file.GetSize());
  }
  bytes[200] = static_cast<char>(bytes[200] ^ 1);
  EXPECT_EQ(Create(Write(bytes)), "invalid personalisation signature");
}

TEST_F(ReportPersonalisation, SignedFilesWithWrongContentRaiseTheDataFilesErrors) {
  TContent noReports, borderAsString;
  noReports.WithReports = false;
  borderAsString.BorderAsString = true;
  EXPECT_EQ(Create(WriteSigned({}, "another pass phrase")), "encryption error");
  EXPECT_EQ(Create(WriteSigned(noReports, PassPhrase)), "key does not exist: Reports");
  EXPECT_EQ(Create(WriteSigned(borderAsString, PassPhrase)), "There is no Integer value!");
  EXPECT_NE(Create(Folder.File("missing.dat")), "");
}

TEST_F(ReportPersonalisation, ThePassPhraseIsASetting) {
  ConfigHandler().RegisterDefault("reports", "personalisationpassphrase", PassPhrase);
  TScopedSetting setting("reports", "personalisationpassphrase", "a phrase of the maker's own");
  EXPECT_EQ(Create(WriteSigned({}, "a phrase of the maker's own")), "");
  EXPECT_EQ(Create(WriteSigned({}, PassPhrase)), "encryption error");
}

TEST_F(ReportPersonalisation, TheProgramFolderWithoutAGoodFileGivesNone) {
  TScopedVariable data("XDG_DATA_HOME", Folder.GetPath().c_str());
  std::filesystem::create_directories(Folder.File("korvane"));
  ASSERT_EQ(ReportPersonalisationFileName(), Folder.File("korvane/KorvaneCustom.dat"));
  EXPECT_EQ(LoadProgramReportPersonalisation(), nullptr);
  // A file the program's key did not sign is not taken either.
  uint32_t count = 0;
  const std::string payload = Payload({}, count);
  TUniCodeFileStream file(ReportPersonalisationFileName(), fmCreate);
  file.WriteString(SealDataFile(payload, count, PassPhrase, TestKey));
  file.finish();
  EXPECT_EQ(LoadProgramReportPersonalisation(), nullptr);
  // Printing then keeps the empty personalisation.
  SetReportPersonalisation(nullptr);
  EXPECT_EQ(::ReportPersonalisation().Heading, "");
  EXPECT_EQ(::ReportPersonalisation().Logo.GetWidth(), 0);
}

TEST_F(ReportPersonalisation, TheProgramFolderFileSignedByTheMakerIsTaken) {
  // The fixture was written by the signing tool with the maker's key and the program's own
  // pass phrase.
  TScopedVariable data("XDG_DATA_HOME", Folder.GetPath().c_str());
  std::filesystem::create_directories(Folder.File("korvane"));
  std::filesystem::copy_file(std::string(KORVANE_TEST_DATA) + "/personalisation/KorvaneCustom.dat",
                             ReportPersonalisationFileName());
  const auto read = LoadProgramReportPersonalisation();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Heading, "Korvane Test Print");
  EXPECT_EQ(read->Address, "Signed with the maker's key\nfor the tests");
  EXPECT_EQ(read->BorderColor, 0x00804020);
  EXPECT_EQ(read->Logo.GetWidth(), 24);
  EXPECT_EQ(read->Watermark.GetHeight(), 24);
}

TEST_F(ReportPersonalisation, TheSigningToolWritesAFileTheReaderTakes) {
  // A PEM key for the tool: the PKCS#8 form of the test seed.
  const std::string pkcs8Prefix("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
  const std::string der = pkcs8Prefix + std::string(TestKey.begin(), TestKey.end());
  QByteArray pem = "-----BEGIN PRIVATE KEY-----\n" +
                   QByteArray::fromStdString(der).toBase64() + "\n-----END PRIVATE KEY-----\n";
  const std::string keyFile = Folder.File("key.pem");
  {
    TUniCodeFileStream file(keyFile, fmCreate);
    file.WriteString(pem.toStdString());
    file.finish();
  }
  const TContent content;
  {
    TUniCodeFileStream file(Folder.File("logo.jpg"), fmCreate);
    file.WriteString(content.Logo);
    file.finish();
  }
  {
    TUniCodeFileStream file(Folder.File("mark.jpg"), fmCreate);
    file.WriteString(content.Watermark);
    file.finish();
  }
  const std::string out = Folder.File("KorvaneCustom.dat");
  QProcess tool;
  tool.start(KORVANE_PERSONALISATION_WRITER,
             {"--key", QString::fromStdString(keyFile), "--out", QString::fromStdString(out),
              "--heading", "Acme", "--address", "L1\\nL2", "--border-color", "0x00332211", "--logo",
              QString::fromStdString(Folder.File("logo.jpg")), "--watermark",
              QString::fromStdString(Folder.File("mark.jpg"))});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const auto read = TReportPersonalisation::Create(out, TestVerifier());
  EXPECT_EQ(read->Heading, "Acme");
  EXPECT_EQ(read->Address, "L1\nL2");
  EXPECT_EQ(read->BorderColor, 0x00332211);
  EXPECT_EQ(read->Watermark.GetWidth(), 16);
}
