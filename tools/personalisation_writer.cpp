// Writes the signed report-personalisation file "KorvaneCustom.dat" from a heading, an address,
// a border colour and two JPEG pictures, signed with the maker's Ed25519 private key (a PEM file
// kept outside the sources). Usage:
//   korvane_personalisation_writer --key KEY.pem --out KorvaneCustom.dat --heading TEXT
//       --address TEXT --border-color 0x00BBGGRR --logo LOGO.jpg --watermark MARK.jpg
//       [--pass-phrase TEXT]
//   korvane_personalisation_writer --key KEY.pem --public-key
// The address takes "\n" for a line break. Without --pass-phrase the program's own is used.
#include "foundation/FileStreams.h"
#include "scene/DataFile.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr const char* ProgramPassPhrase = "korvane.reports,carry,the.makers.own.heading,too";

// Returns the raw bytes of the key. File and key object are both released before the check can
// throw, so no path leaks them; EVP_PKEY_free accepts null.
TEd25519Key ReadPrivateKey(const std::string& fileName) {
  FILE* file = std::fopen(fileName.c_str(), "r");
  if (file == nullptr) throw EKorvane("cannot open the key file " + fileName);
  // With no callback given, OpenSSL asks for the pass phrase on the terminal if the PEM file is
  // encrypted.
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  TEd25519Key seed{};
  size_t length = seed.size();
  // The length goes in as the size of the buffer and comes back as the number of bytes written.
  // Key types without a raw form, such as RSA, fail here.
  const bool ok = key != nullptr && EVP_PKEY_get_raw_private_key(key, seed.data(), &length) == 1 &&
                  length == seed.size();
  EVP_PKEY_free(key);
  if (!ok) throw EKorvane("the key file holds no Ed25519 private key: " + fileName);
  return seed;
}

// Binary mode matters for the JPEG pictures, whose bytes must not be altered.
std::string ReadWhole(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw EKorvane("cannot open " + fileName);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Turns a backslash followed by "n" into one line break. Any other backslash is copied as it is,
// including one at the very end, which the length check keeps from reading past the text.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Returns 0 on success and 2 for wrong arguments; other failures leave as exceptions.
int Run(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--public-key") {
      options[name] = "1";
    } else if (name.rfind("--", 0) == 0 && i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like. An option given twice
      // keeps its last value, and one at the end without a value is reported as unknown.
      options[name] = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!options.count("--key")) {
    std::fprintf(stderr, "usage: see the head of tools/personalisation_writer.cpp\n");
    return 2;
  }
  const TEd25519Key privateKey = ReadPrivateKey(options["--key"]);
  // Handled before the other options are checked, so printing the public key needs nothing but
  // --key.
  if (options.count("--public-key")) {
    for (uint8_t byte : DataFilePublicKey(privateKey)) std::printf("0x%02x, ", byte);
    std::printf("\n");
    return 0;
  }
  for (const char* needed : {"--out", "--heading", "--address", "--border-color", "--logo", "--watermark"})
    if (!options.count(needed)) {
      std::fprintf(stderr, "missing %s\n", needed);
      return 2;
    }
  TDataKey root("root");
  TDataKey& reports = root.AddChild(std::make_unique<TDataKey>("Reports"));
  reports.AddChild(std::make_unique<TStringDataKey>("Heading", options["--heading"]));
  reports.AddChild(std::make_unique<TStringDataKey>("Address", Unescape(options["--address"])));
  // Base 0 accepts 0x00FF0000 as well as the decimal 16711680. Text that is no number makes stoul
  // throw.
  reports.AddChild(std::make_unique<TIntegerDataKey>(
      "BorderColor", static_cast<int32_t>(std::stoul(options["--border-color"], nullptr, 0))));
  for (const auto& [key, option] : {std::pair{"LogoJPEG", "--logo"}, {"WatermarkJPEG", "--watermark"}}) {
    const std::string bytes = ReadWhole(options[option]);
    reports.AddChild(std::make_unique<TStreamDataKey>(key, bytes.data(), bytes.size()));
  }
  uint32_t count = 0;
  // The payload has to be built first, because it also delivers the count that the sealing step
  // needs.
  const std::string payload = WriteDataFilePayload(root, count);
  const std::string passPhrase =
      options.count("--pass-phrase") ? options["--pass-phrase"] : ProgramPassPhrase;
  const std::string file = SealDataFile(payload, count, passPhrase, privateKey);
  // Opened only now, so an unreadable picture or a bad colour ends the run before the output is
  // touched.
  TReplacingFileStream out(options["--out"]);
  out.WriteString(file);
  out.finish();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
