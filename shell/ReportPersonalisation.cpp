// Reading the report personalisation from its signed data file.
#include "shell/ReportPersonalisation.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/UnitsAndShell.h"

#include <filesystem>

namespace {

// The maker's Ed25519 public key; the private key is kept by the maker, never in the sources.
constexpr TEd25519Key MakerPublicKey = {
    0x85, 0x2f, 0xd4, 0xec, 0x96, 0x0c, 0x95, 0x80, 0x6a, 0x56, 0xaf, 0xdf, 0xc6, 0xf6, 0x5e, 0x2c,
    0xb8, 0xa1, 0x24, 0x09, 0x64, 0x1f, 0x23, 0xe2, 0xd4, 0x45, 0xa7, 0xb7, 0x38, 0xfd, 0x96, 0x95};

constexpr int32_t WarningCategoryGeneral = 4096;
constexpr int32_t WarningLevel = 3;

constexpr const char* DefaultPassPhrase = "korvane.reports,carry,the.makers.own.heading,too";

}  // namespace

const TEd25519Key& ReportPersonalisationPublicKey() { return MakerPublicKey; }

std::string ReportPersonalisationPassPhrase() {
  return ConfigHandler().GetStringDefault("reports", "personalisationpassphrase", DefaultPassPhrase);
}

// The parts are joined without a separator, so the folder must end in one. An empty folder would
// yield a bare file name, looked up in the current directory.
std::string ReportPersonalisationFileName() { return GetProgramDataFolder() + "KorvaneCustom.dat"; }

// Fills a local object and hands it over at the end, so an error halfway leaves the caller with no
// partly read personalisation.
std::unique_ptr<TReportPersonalisation> TReportPersonalisation::Create(
    const std::string& fileName, const TDataFileVerifier& verifier) {
  std::unique_ptr<TDataFile> file;
  try {
    file = TDataFile::CreateFromFile(fileName, ReportPersonalisationPassPhrase(), verifier);
  } catch (const EDataFileSignatureError&) {
    // Keeps the exception type and changes only the message. Other errors from opening the file
    // pass through as they are.
    throw EDataFileSignatureError("invalid personalisation signature");
  }
  // This reference points into the data file, so file must stay alive until the last value is
  // read.
  const TDataKey& reports = file->GetRoot().GetChild("Reports");
  auto personalisation = std::make_unique<TReportPersonalisation>();
  personalisation->Heading = reports.GetChildString("Heading");
  personalisation->Address = reports.GetChildString("Address");
  personalisation->BorderColor = reports.GetChildInteger("BorderColor");
  personalisation->Logo.LoadFromStream(reports.GetChildStream("LogoJPEG"));
  personalisation->Watermark.LoadFromStream(reports.GetChildStream("WatermarkJPEG"));
  return personalisation;
}

std::unique_ptr<TReportPersonalisation> LoadProgramReportPersonalisation() {
  const std::string fileName = ReportPersonalisationFileName();
  std::error_code error;
  // A missing file is a normal case and returns null without a log entry. The error_code overload
  // makes a failed file system query count as missing instead of throwing.
  if (GetProgramDataFolder().empty() || !std::filesystem::is_regular_file(fileName, error))
    return nullptr;
  try {
    return TReportPersonalisation::Create(fileName,
                                          TDataFileVerifier(ReportPersonalisationPublicKey()));
  } catch (const std::exception& e) {
    // A file that exists but fails to load is logged, and the caller gets the same null as for a
    // missing one, so printing can go on.
    LogException(e, WarningCategoryGeneral, WarningLevel);
    return nullptr;
  }
}
