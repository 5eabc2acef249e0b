// The plain-words text of a file that could not be imported or opened.
#include "shell/FileFailure.h"

#include "foundation/StringResources.h"
#include "shell/MessageDialogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

namespace {

// Turns a failed open, import or save into one translated message for the user. Failures to open
// are explained by looking at the file again afterwards, with a longer chain of checks for a file
// that a reader gave up on than for one that nothing took. Failures to save are explained from an
// errno value, which comes from the caller or, when that is 0, from a probe of the target folder.
// Each reason joins the file name in a translated frame.
std::string PlainReason(const std::string& fileName) {
  namespace fs = std::filesystem;
  const fs::path path(fileName);
  std::error_code error;
  // The error_code overload does not throw. A status that could not be determined counts as not
  // existing below, just like a path that is not there.
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return StringResources().GetString("MESSAGE_FILEFAILURE_MISSING");
  if (fs::is_directory(status)) return StringResources().GetString("MESSAGE_FILEFAILURE_FOLDER");
  // The folder test has to come before this one, since a folder can be readable too.
  if (access(fileName.c_str(), R_OK) != 0)
    return StringResources().GetString("MESSAGE_FILEFAILURE_NOTREADABLE");
  // file_size runs before error is looked at. On failure it returns the largest value, not 0, so
  // an unknown size goes on to the next reasons.
  if (fs::file_size(path, error) == 0 && !error)
    return StringResources().GetString("MESSAGE_FILEFAILURE_EMPTY");
  std::string format = path.extension().string();
  // The extension carries its dot: "body.stl" gives ".stl" and then "STL", while "body." gives "."
  // and then nothing, which ends as the unknown reason.
  if (!format.empty()) format.erase(0, 1);
  for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (format.empty()) return StringResources().GetString("MESSAGE_FILEFAILURE_UNKNOWN");
  return FormatTranslation("MESSAGE_FILEFAILURE_DAMAGED", {format});
}

// Without a reader for its type, a file's content tells nothing.
std::string NotReadReason(const std::string& fileName) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(fileName, error);
  if (!fs::exists(status)) return StringResources().GetString("MESSAGE_FILEFAILURE_MISSING");
  if (fs::is_directory(status)) return StringResources().GetString("MESSAGE_FILEFAILURE_FOLDER");
  std::string type = fs::path(fileName).extension().string();
  // Covers both no extension at all and a lone dot, as in "body.".
  if (type.size() <= 1) return StringResources().GetString("MESSAGE_FILEFAILURE_NOEXTENSION");
  type.erase(0, 1);
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return FormatTranslation("MESSAGE_FILEFAILURE_UNSUPPORTED", {type});
}

// The default also takes 0, which FolderErrorCode returns when the folder can be written in.
const char* SaveReasonKey(int errorCode) {
  switch (errorCode) {
    case ENOSPC:
    case EDQUOT: return "MESSAGE_FILEFAILURE_DISKFULL";
    case EFBIG: return "MESSAGE_FILEFAILURE_TOOLARGE";
    case EACCES:
    case EPERM: return "MESSAGE_FILEFAILURE_NOTWRITABLE";
    case EROFS: return "MESSAGE_FILEFAILURE_READONLYMEDIA";
    default: return "MESSAGE_FILEFAILURE_WRITEFAILED";
  }
}

// A failure without the system's code: the folder the file goes to tells what it can.
int FolderErrorCode(const std::string& fileName) {
  std::string folder = std::filesystem::path(fileName).parent_path().string();
  // A bare name such as "body.stl" has no parent path and is written to the current folder; an
  // empty path would fail the probe with ENOENT.
  if (folder.empty()) folder = ".";
  // AT_EACCESS tests with the effective user, the one a write is checked against. errno is read
  // only after a failure, as success does not reset it.
  return faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

std::string FileSaveFailureText(const std::string& fileName, int errorCode,
                                const std::string& message) {
  std::string reason =
      StringResources().GetString(SaveReasonKey(errorCode != 0 ? errorCode : FolderErrorCode(fileName)));
  if (!message.empty()) reason += " (" + message + ")";
  return FormatTranslation("MESSAGE_FILESAVEFAILED", {fileName, reason});
}

std::string FileFailureText(const std::string& fileName, const std::string& message) {
  std::string reason = PlainReason(fileName);
  if (!message.empty()) reason += " (" + message + ")";
  return FormatTranslation("MESSAGE_FILEOPENFAILED", {fileName, reason});
}

std::string FileNotReadText(const std::string& fileName) {
  return FormatTranslation("MESSAGE_FILEOPENFAILED", {fileName, NotReadReason(fileName)});
}

void ShowFilesNotRead(const std::vector<std::string>& fileNames) {
  if (fileNames.empty()) return;
  std::string text;
  for (const std::string& fileName : fileNames)
    text += (text.empty() ? "" : "\n") + FileNotReadText(fileName);
  ShowMessageDialog(text, mtError, mbOK);
}
