// Parts named in a web part list: an XML document whose "download" elements give the address
// and name of a mesh file, the number of copies, colour, level of detail, placement, target
// identifier, expected MD5 digest and textures. Each file is downloaded once into the private
// temporary folder and becomes an entry of an import list that the workspace imports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFileImportList;

// Bounds on what a list can make the program fetch and store.
struct TWebPartLimits {
  int64_t MaxListBytes = 4 * 1024 * 1024;
  int64_t MaxFileBytes = 1024LL * 1024 * 1024;
  int64_t MaxTotalBytes = 4LL * 1024 * 1024 * 1024;
  int32_t MaxEntries = 1000;
  int32_t MaxCopies = 1000;
  int32_t MaxTexturesPerPart = 64;
  int32_t TimeoutMs = 120000;
};

class TWebPartDownloader {
public:
  explicit TWebPartDownloader(const TWebPartLimits& limits = TWebPartLimits()) : Limits(limits) {}

  // The import list of the parts the list names. A list that cannot be fetched (no reply, a
  // status other than 2xx, not http or https) gives an empty list; one without "url" or "name"
  // in an element raises, and no file stays behind.
  std::unique_ptr<TFileImportList> Download(const std::string& address);

  // Every line logged by the last Download, in order.
  const std::vector<std::string>& GetLog() const { return Log; }
  // Files written by the last Download.
  const std::vector<std::string>& GetFiles() const { return Files; }

  // The MD5 digest as 32 upper-case hexadecimal digits.
  static std::string MD5Hex(const std::string& data);
  // Extensions (lower case, no dot) that name a mesh format the workspace imports.
  static bool IsImportableExtension(const std::string& extension);

private:
  void Write(const std::string& text, int32_t category, int32_t level);
  // The body of a 2xx reply from an http or https address (also after redirects), at most
  // maxBytes long; raises with the reason otherwise.
  std::string Fetch(const std::string& address, int64_t maxBytes);

  TWebPartLimits Limits;
  std::vector<std::string> Log;
  std::vector<std::string> Files;
  int64_t TotalBytes = 0;
};

// The handler of "korvane_addtoscene": downloads the list's parts and queues "addfiles" with
// them (also when none came).
void AddWebPartsToScene(const std::string& address);
