// Downloading the parts of a web part list.
#include "workspace/WebPartList.h"

#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/FileImportList.h"
#include "network/HttpClient.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <algorithm>
#include <map>
#include <span>
#include <sstream>

namespace {

// Turns a web part list into an import list: AddWebPartsToScene runs Download, which fetches the
// XML, walks its "download" elements, saves each mesh to a temporary file and adds an entry with
// its copies, colour, placement and textures. Network data comes in through Fetch, which charges
// it to one byte budget per Download. A part that breaks a limit or fails to load is logged and
// left out, whereas an element without its address or name ends the operation and removes the
// files written so far. Log, Files and TotalBytes start afresh with each Download.
std::string Lower(std::string text) {
  // Only ASCII letters change, so the result does not depend on the locale and the bytes of UTF-8
  // names stay intact.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The extension of a file name without folder, lower case and without the dot.
std::string ExtensionOf(const std::string& name) {
  // The folder is cut off first so that a dot in it is not taken for an extension: "v1.2/gear"
  // gives an empty string, "v1.2/Gear.STL" gives "stl".
  const size_t slash = name.find_last_of("/\\");
  const std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = bare.rfind('.');
  return dot == std::string::npos ? std::string() : Lower(bare.substr(dot + 1));
}

bool IsHttpAddress(const std::string& address) {
  const std::string lower = Lower(address.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Whole numbers and decimals as the lists write them, independent of the locale.
bool ParseNumber(const std::string& text, double& value) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && *begin == ' ') ++begin;
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (begin < end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be a number: "1.5mm" stops at the "m" and fails. The value has already
  // become 1.5 by then, so callers must not use it after a false result.
  return ec == std::errc() && ptr == end;
}

// A new file, created exclusively (0600) in the private temporary folder, holding the data.
std::string WriteTemporaryFile(const std::string& extension, const std::string& data) {
  std::string pattern = GetTempFolder() + "webpart-XXXXXX." + extension;
  // The suffix length counts the dot, so "stl" passes 4. mkstemps replaces the X's in place, which
  // makes the pattern the real file name from here on.
  const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size() + 1));
  if (fd < 0) throw EKorvane("cannot create a temporary file for " + extension);
  size_t written = 0;
  // A write may take only part of the data, so the loop continues from the bytes already written.
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n <= 0) {
      ::close(fd);
      ::unlink(pattern.c_str());
      throw EKorvane("cannot write the temporary file " + pattern);
    }
    written += static_cast<size_t>(n);
  }
  // Closing can still report a failed write; the file is then removed, so no incomplete mesh is
  // left for the import.
  if (::close(fd) != 0) {
    ::unlink(pattern.c_str());
    throw EKorvane("cannot write the temporary file " + pattern);
  }
  return pattern;
}

}  // namespace

bool TWebPartDownloader::IsImportableExtension(const std::string& extension) {
  static const char* const Importable[] = {"stl", "obj", "ply", "3ds", "wrl", "amf",
                                           "3mf", "gts", "qcm", "x3d", "x3db"};
  for (const char* known : Importable)
    if (Lower(extension) == known) return true;
  return false;
}

std::string TWebPartDownloader::MD5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw EKorvane("MD5 digest failed");
  static const char* const Hex = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3F becomes "3F".
    text += Hex[digest[i] >> 4];
    text += Hex[digest[i] & 15];
  }
  return text;
}

void TWebPartDownloader::Write(const std::string& text, int32_t category, int32_t level) {
  // The line is kept for GetLog even when there is no crash logger.
  Log.push_back(text);
  if (TCrashLogger* logger = GetCrashLogger()) logger->AddWarning(text, category, level < 6, level, false);
}

std::string TWebPartDownloader::Fetch(const std::string& address, int64_t maxBytes) {
  // Only web addresses: a "file:" or other scheme would read local files or reach other
  // services. The client refuses other schemes on redirects as well.
  if (!IsHttpAddress(address)) throw EKorvane("not an http or https address: " + address);
  THttpRequest request;
  request.Url = address;
  request.TimeoutMs = Limits.TimeoutMs;
  request.AllowPlainHttp = true;
  // The smaller of the file's own bound and what is left of the total: with the default limits,
  // after 3.5 GiB a mesh may bring only 0.5 GiB instead of 1 GiB.
  request.MaxReplyBytes = std::min(maxBytes, Limits.MaxTotalBytes - TotalBytes);
  if (request.MaxReplyBytes < 0) request.MaxReplyBytes = 0;
  THttpReply reply = PerformHttpRequest(request);
  // An error page is no mesh: only a successful reply counts.
  if (reply.Status < 200 || reply.Status > 299)
    throw EKorvane("HTTP status " + std::to_string(reply.Status) + " from " + address);
  TotalBytes += static_cast<int64_t>(reply.Body.size());
  // Body is a member of a local, so without the move the return would copy the whole download.
  return std::move(reply.Body);
}

std::unique_ptr<TFileImportList> TWebPartDownloader::Download(const std::string& address) {
  Log.clear();
  Files.clear();
  TotalBytes = 0;
  auto list = std::make_unique<TFileImportList>();
  std::string text;
  try {
    text = Fetch(address, Limits.MaxListBytes);
  } catch (const std::exception& e) {
    Write(std::string("web part list not loaded: ") + e.what(), 4104, 3);
    return list;
  }
  TMemoryStream stream;
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  stream.Seek(0, TSeekOrigin::soBeginning);
  // This stands outside the try below because no file has been written yet: if parsing raises,
  // there is nothing to remove.
  TXMLFile document(stream, stream.GetSize(), true, true);
  // Address to the file it was saved in, for this list only.
  std::map<std::string, std::string> downloaded;
  int32_t entries = 0;
  try {
    for (int i = 0; i < document.Root->GetChildCount(); ++i) {
      const TXMLNode& element = *document.Root->GetChild(i);
      if (element.Name != "download") continue;
      // ReadValue raises when the attribute is missing, which leads to the outer catch and ends
      // the whole list; the attributes read with a default below are optional.
      const std::string url = element.ReadValue("url");
      const std::string name = element.ReadValue("name");
      const int32_t count = element.ReadIntegerDefault("count", 1);
      const int32_t color = element.ReadIntegerDefault("color", -1);
      double lod = 1.0;
      const std::string lodText = element.ReadString("lod", "");
      // A failed parse may have changed lod, so it is set back to 1.0. Values above 1 are lowered
      // to 1, and zero or less leaves the entry's own level untouched further down.
      if (!lodText.empty() && !ParseNumber(lodText, lod)) lod = 1.0;
      const std::string matrix = element.ReadString("matrix", "");
      const std::string uuid = element.ReadString("uuid", "");
      const std::string md5 = element.ReadString("md5", "");
      Write("loading " + url, 21, 5);
      if (lod > 1.0) lod = 1.0;
      if (count <= 0) continue;
      if (count > Limits.MaxCopies) {
        Write("refused " + url + ": " + std::to_string(count) + " copies are more than " +
                  std::to_string(Limits.MaxCopies),
              4104, 3);
        continue;
      }
      // Only entries really added count, so refused parts use up no place. At the limit the rest
      // of the list is dropped, but the parts gathered so far are kept.
      if (entries >= Limits.MaxEntries) {
        Write("refused " + url + ": the list has more than " + std::to_string(Limits.MaxEntries) +
                  " parts",
              4104, 3);
        break;
      }
      Write("Cache GET: " + url, 4104, 5);
      std::string fileName;
      // A repeated address reuses the saved file without new traffic, yet still gets an entry of
      // its own. Failed addresses are not remembered, so a later element with the same one tries
      // again.
      if (const auto known = downloaded.find(url); known != downloaded.end()) {
        fileName = known->second;
        Write("found: " + fileName, 4104, 5);
      } else {
        Write("Downloading: " + url, 4104, 5);
        try {
          // The extension comes from the name, not the address, and is checked before fetching, so
          // a refused format costs no traffic.
          const std::string extension = ExtensionOf(name);
          if (!IsImportableExtension(extension))
            throw EKorvane("\"" + name + "\" does not name an importable mesh format");
          const std::string data = Fetch(url, Limits.MaxFileBytes);
          const std::string digest = MD5Hex(data);
          Write("Downloaded MD5: " + digest, 4104, 5);
          // A digest given by the list must match: a damaged or replaced file is refused.
          if (!md5.empty() && Lower(md5) != Lower(digest))
            throw EKorvane("MD5 " + digest + " differs from the list's " + md5);
          fileName = WriteTemporaryFile(extension, data);
          Files.push_back(fileName);
          downloaded[url] = fileName;
        } catch (const std::exception& e) {
          Write("refused " + url + ": " + e.what(), 4104, 3);
          continue;
        }
      }
      Write("desired MD5 sum: " + md5, 4104, 5);
      Write("temp filename: " + fileName, 4104, 5);
      TFileImportEntry* entry = list->Add(fileName);
      ++entries;
      entry->SetNameFromFileName(name);
      entry->Count = count;
      // -1 stands for no colour given; the entry then keeps its own.
      if (color >= 0) entry->Color = color;
      if (lod > 0) entry->LevelOfDetail = static_cast<float>(lod);
      if (!uuid.empty()) {
        try {
          entry->SetTargetUUID(uuid);
        } catch (const std::exception& e) {
          Write(std::string("bad uuid: ") + e.what(), 4096, 3);
        }
      }
      if (!matrix.empty()) {
        std::istringstream numbers(matrix);
        std::vector<float> values;
        std::string word;
        double value = 0;
        bool good = true;
        while (numbers >> word) {
          if (!ParseNumber(word, value)) good = false;
          values.push_back(static_cast<float>(value));
        }
        // Exactly 16 numbers are needed. With 15, or with one unreadable word, the part is still
        // imported, but with the entry's own placement.
        if (good && values.size() == 16) {
          // Column by column, as the lists give it.
          entry->Matrix.SetFromArray(std::span<const float, 16>(values.data(), 16));
        } else {
          Write("bad matrix: " + matrix, 4096, 3);
        }
      }
      int32_t textures = 0;
      for (int t = 0; t < element.GetChildCount(); ++t) {
        const TXMLNode& texture = *element.GetChild(t);
        if (texture.Name != "texture") continue;
        try {
          // Attempts are counted, including failed ones; with the default limit the 65th texture
          // raises before it is fetched. The inner catch also takes a missing name or address, so
          // a bad texture costs only itself and not the part.
          if (++textures > Limits.MaxTexturesPerPart) throw EKorvane("too many textures");
          const std::string textureName = texture.ReadValue("name");
          const std::string data = Fetch(texture.ReadValue("url"), Limits.MaxFileBytes);
          TMemoryStream image;
          image.Write(data.data(), static_cast<int64_t>(data.size()));
          image.Seek(0, TSeekOrigin::soBeginning);
          TQGM_TextureStream* stream = TQGM_TextureStreamManager::AddTextureStream(
              image, GetTextureKindFromExtension(ExtensionOf(textureName)), textureName);
          entry->AddCustomTexture(textureName, *stream);
        } catch (const std::exception& e) {
          Write(std::string("texture not loaded: ") + e.what(), 4353, 3);
        }
      }
    }
  } catch (...) {
    // A list that names no file or address ends the whole operation: nothing stays behind.
    for (const std::string& file : Files) ::unlink(file.c_str());
    // GetFiles must not name files that were just deleted.
    Files.clear();
    throw;
  }
  return list;
}

void AddWebPartsToScene(const std::string& address) {
  TWebPartDownloader downloader;
  std::unique_ptr<TObject> payload = downloader.Download(address);
  // Queued also when the list is empty, but not when Download raises. The downloader does not
  // delete its files when it goes out of scope, so they are still there when the queued event is
  // handled.
  ModuleEventHandler().QueueNotifyOwned("addfiles", payload);
}
