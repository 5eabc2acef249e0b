// The file-extension registry and the desktop file associations.
#include "shell/ExtensionHandler.h"

#include "foundation/StringIntMapRBTree.h"
#include "foundation/StringObjMapRBTree.h"
#include "foundation/StringResources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Keeps the list of known file types and their groups, builds file dialog filters from it, and
// registers types with the Linux desktop. Types and groups are owned by vectors, which keep the
// order of registration, while string maps index the same objects by name. An association consists
// of two files, a mime package that ties the extension to a mime type and a desktop entry that
// ties this type to the program; after a change the desktop's cache tools are run. Groups and
// types have to be registered before a filter that uses them is built.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// With mask 10 (bits 1 and 3), kind 1 gives 2 & 10 and passes, while kind 2 gives 4 & 10 = 0 and
// fails. The kind must be below 32 for the shift to be defined.
bool PassesMask(uint8_t kind, uint32_t mask) { return mask == 0 || (mask & (1u << kind)) != 0; }

// Extensions become parts of file names and of a mime type: only plain characters pass.
bool IsSafeExtension(const std::string& extension) {
  if (extension.empty() || extension == "." || extension == "..") return false;
  for (char c : extension) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '+' || c == '.';
    // Turning away "/" keeps the name inside its folder, and turning away quotes, ";" and line
    // breaks keeps the text of both association files intact. Compound extensions such as "tar.gz"
    // pass.
    if (!plain) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  // Only ASCII letters change, whatever the locale.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string MimeType(const std::string& extension) {
  // The type is lower-case but the file names keep the registered case, so "STL" and "stl" share
  // one mime type and have separate files.
  return "application/x-korvane-" + Lower(extension);
}

fs::path DesktopFile(bool allUsers, const std::string& extension) {
  return fs::path(AssociationDataFolder(allUsers)) / "applications" /
         ("korvane-" + extension + ".desktop");
}

fs::path MimePackage(bool allUsers, const std::string& extension) {
  return fs::path(AssociationDataFolder(allUsers)) / "mime" / "packages" /
         ("korvane-" + extension + ".xml");
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file reads as empty, which the association checks treat as not ours.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file only once it is completely written; false when the folder cannot be made
// or the write fails.
bool WriteFileAtomically(const fs::path& path, const std::string& content) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return false;
  // The temporary file sits in the target's own folder, because rename replaces a file in one step
  // only within one file system.
  std::string pattern = (path.parent_path() / ".korvane-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  // A short write counts as a failure, so a truncated file does not replace the old one.
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // mkstemp creates the file for its owner alone; 0644 lets other users' desktops read it. Here
  // and at the close the call stands before "&& ok", so it runs even after an earlier failure.
  ok = ::fchmod(fd, 0644) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(pattern.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(pattern.c_str());
  return ok;
}

std::string EscapeXml(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
      // Working character by character in one pass keeps the "&" of an inserted entity from being
      // escaped again.
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      default: result += c;
    }
  }
  return result;
}

// A desktop-entry value on one line, with its own escapes.
std::string DesktopValue(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\\') result += "\\\\";
    else if (c == '\n') result += "\\n";
    else if (c == '\r') result += "\\r";
    else result += c;
  }
  return result;
}

// The executable as a double-quoted Exec argument: inside the quotes ", `, $ and \ take a
// backslash, % doubles; then the value escape doubles every backslash again.
std::string QuotedExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    // A path /opt/a$b becomes "/opt/a\$b" in quotes, and DesktopValue then makes it "/opt/a\\$b".
    // One backslash in the path ends up as four.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return DesktopValue(quoted);
}

std::string ExecutablePath() {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// Runs a cache tool with an argument list, no shell, output discarded; a missing tool or a
// failure is skipped quietly.
void RunTool(const char* tool, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv takes writable strings, hence the local copies, which must live until the spawn call is
  // done.
  std::string toolName = tool;
  std::string argument = folder;
  char* argv[] = {toolName.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child is reaped; the caller
    // blocks until the tool has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

bool MayWrite(bool allUsers) { return !allUsers || geteuid() == 0; }

}  // namespace

std::string AssociationDataFolder(bool allUsers) {
  if (allUsers) return "/usr/local/share";
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one, since it would depend on the working
  // directory.
  if (dataHome != nullptr && dataHome[0] == '/') return dataHome;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

TExtension::TExtension(std::string extension)
    : Extension(std::move(extension)), Groups(std::make_unique<TStringIntMapRBTree>()) {}

// Defined here, where the map type is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
TExtension::~TExtension() = default;

void TExtension::AddGroup(const std::string& groupName) {
  // The map serves as a set: only the presence of the name counts, and the stored 0 is not used.
  if (!IsInGroup(groupName)) Groups->Put(groupName, 0);
}

bool TExtension::IsInGroup(const std::string& groupName) const {
  int32_t value = 0;
  return Groups->TryGet(groupName, value);
}

bool TExtension::IsAssociated(bool allUsers) const {
  if (!IsSafeExtension(Extension)) return false;
  const std::string package = ReadWholeFile(MimePackage(allUsers, Extension));
  // The closing quote here and the ";" below end the match, so a type "stl" is not found in the
  // files of "stlx". Which executable the entry starts is not compared.
  if (package.find("type=\"" + MimeType(Extension) + "\"") == std::string::npos) return false;
  const std::string entry = ReadWholeFile(DesktopFile(allUsers, Extension));
  return entry.find("MimeType=" + MimeType(Extension) + ";") != std::string::npos;
}

void TExtension::Associate(bool allUsers) const {
  // Both refusals are silent, so a caller who needs the outcome has to ask IsAssociated
  // afterwards.
  if (!IsSafeExtension(Extension) || !MayWrite(allUsers)) return;
  const std::string description = StringResources().GetString(DescriptionKey);
  const std::string package =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + MimeType(Extension) + "\">\n"
      "    <comment>" + EscapeXml(description) + "</comment>\n"
      "    <glob pattern=\"*." + EscapeXml(Extension) + "\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  const std::string entry = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=" + DesktopValue(description) + "\n"
                            "Exec=" + QuotedExecArgument(ExecutablePath()) + " %f\n"
                            "Icon=korvane\n"
                            "MimeType=" + MimeType(Extension) + ";\n"
                            "NoDisplay=true\n";
  const bool wroteEntry = WriteFileAtomically(DesktopFile(allUsers, Extension), entry);
  const bool wrotePackage = WriteFileAtomically(MimePackage(allUsers, Extension), package);
  const std::string folder = AssociationDataFolder(allUsers);
  // Each cache is refreshed only if its own file was written, and the tool gets the "mime" folder,
  // not the "packages" folder below it.
  if (wrotePackage) RunTool("update-mime-database", folder + "/mime");
  if (wroteEntry) RunTool("update-desktop-database", folder + "/applications");
}

void TExtension::RemoveAssociation(bool allUsers) const {
  if (!IsSafeExtension(Extension) || !MayWrite(allUsers)) return;
  std::error_code error;
  // A missing file and a failed removal both give false, so no cache is refreshed for them and no
  // error is reported.
  const bool removedEntry = fs::remove(DesktopFile(allUsers, Extension), error);
  // A package that another program put under this name stays.
  const fs::path package = MimePackage(allUsers, Extension);
  bool removedPackage = false;
  if (ReadWholeFile(package).find("type=\"" + MimeType(Extension) + "\"") != std::string::npos)
    removedPackage = fs::remove(package, error);
  const std::string folder = AssociationDataFolder(allUsers);
  if (removedPackage) RunTool("update-mime-database", folder + "/mime");
  if (removedEntry) RunTool("update-desktop-database", folder + "/applications");
}

TExtensionHandler::TExtensionHandler()
    : GroupMap(std::make_unique<TStringObjMapRBTree>()),
      ExtensionMap(std::make_unique<TStringObjMapRBTree>()) {}

TExtensionHandler::~TExtensionHandler() = default;

TExtensionGroup* TExtensionHandler::AddGroup(const std::string& name,
                                             const std::string& titleKey) {
  TExtensionGroup* group = FindGroup(name);
  if (group == nullptr) {
    Groups.push_back(std::make_unique<TExtensionGroup>(name, titleKey));
    // The vector holds pointers, so the group keeps its address as the vector grows, and both the
    // map and callers may hold on to it.
    group = Groups.back().get();
    GroupMap->Put(name, group);
  }
  group->TitleKey = titleKey;
  return group;
}

TExtensionGroup* TExtensionHandler::FindGroup(const std::string& name) const {
  TObject* found = nullptr;
  GroupMap->TryGet(name, found);
  // The cast holds because AddGroup puts nothing but groups into this map; FindExtension relies on
  // the same rule for its own map.
  return static_cast<TExtensionGroup*>(found);
}

TExtension* TExtensionHandler::AddExtension(const std::string& extension,
                                            const std::string& filterCaptionKey,
                                            const std::string& filterPattern,
                                            const std::string& moduleName,
                                            const std::string& descriptionKey, uint8_t kind) {
  TExtension* result = FindExtension(extension);
  if (result == nullptr) {
    Extensions.push_back(std::make_unique<TExtension>(extension));
    result = Extensions.back().get();
    ExtensionMap->Put(extension, result);
  }
  // Registering a known extension again overwrites these fields but keeps the object, its place in
  // the list and its groups.
  result->FilterPattern = filterPattern;
  result->FilterCaptionKey = filterCaptionKey;
  result->DescriptionKey = descriptionKey;
  result->ModuleName = moduleName;
  result->Kind = kind;
  return result;
}

TExtension* TExtensionHandler::FindExtension(const std::string& extension) const {
  TObject* found = nullptr;
  ExtensionMap->TryGet(extension, found);
  return static_cast<TExtension*>(found);
}

TExtension* TExtensionHandler::GetExtension(int32_t index) const {
  // A negative index turns into a huge one in the cast, so at() throws for it just as for one past
  // the end.
  return Extensions.at(static_cast<size_t>(index)).get();
}

void TExtensionHandler::GetGroupFilter(const std::string& groupName, uint32_t kindMask,
                                       std::string& filter) const {
  // The result is cleared before the name is looked up, so filter must not be the same string as
  // groupName.
  filter.clear();
  const TExtensionGroup* group = FindGroup(groupName);
  if (group == nullptr) return;
  filter = StringResources().GetString(group->TitleKey) + "|";
  bool first = true;
  for (const auto& extension : Extensions) {
    if (!extension->IsInGroup(groupName) || !PassesMask(extension->Kind, kindMask)) continue;
    // A flag is needed because filter already holds the title. Title "Meshes" with two matching
    // types gives "Meshes|*.stl;*.obj"; without a match "Meshes|" remains.
    if (!first) filter += ";";
    filter += extension->FilterPattern;
    first = false;
  }
}

void TExtensionHandler::GetGroupFilterList(const std::string& groupName, uint32_t kindMask,
                                           std::string& filter) const {
  filter.clear();
  if (FindGroup(groupName) == nullptr) return;
  for (const auto& extension : Extensions) {
    if (!extension->IsInGroup(groupName) || !PassesMask(extension->Kind, kindMask)) continue;
    // Testing for empty is enough here, as an added entry contains at least its "|".
    if (!filter.empty()) filter += "|";
    filter += StringResources().GetString(extension->FilterCaptionKey) + "|" +
              extension->FilterPattern;
  }
}

void TExtensionHandler::GetExtensionFilter(const std::string& extension,
                                           std::string& filter) const {
  filter.clear();
  const TExtension* found = FindExtension(extension);
  if (found == nullptr) return;
  // Kind is not consulted, so this also gives a filter for a type that is neither opened nor
  // written.
  filter = StringResources().GetString(found->FilterCaptionKey) + "|" + found->FilterPattern;
}

TExtensionHandler& ExtensionHandler() {
  // Built on the first call, which makes it usable from other static initialisers; C++ guarantees
  // a single construction even when threads race for it.
  static TExtensionHandler handler;
  return handler;
}
