// The text a user reads about a file that could not be imported, opened or saved.
#include "shell/FileFailure.h"

#include "foundation/StringResources.h"
#include "tests/common/FileAccess.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

// FileFailureText looks at the file on disk before it blames the format: a missing path, a folder
// and an empty file have reasons of their own, and what is left is called damaged, with the type
// taken from the extension in capitals. The reader's message follows in brackets, and an empty
// message leaves the brackets out.
TEST(FileFailure, NamesTheFileSaysWhatIsWrongAndEndsWithTheReadersMessage) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TScratchFolder scratch;
  // Two bytes are enough to keep the file from counting as empty, so the row reaches the reason
  // that names the 3MF format.
  std::ofstream(scratch.File("part.3mf")) << "PK";
  std::ofstream(scratch.File("empty.obj"));
  std::ofstream(scratch.File("noextension")) << "x";
  std::ofstream(scratch.File("part.")) << "x";
  // The name looks like that of a model file, so just the state on disk can show that this is a
  // folder.
  std::filesystem::create_directory(scratch.File("folder.stl"));
  struct Case {
    std::string File;
    std::string Message;
    std::string Text;
  };
  const Case cases[] = {
      {scratch.File("part.3mf"), "3mf error 0x80004005: 203B",
       "Could not open the file " + scratch.File("part.3mf") +
           ": the file is damaged or is not in the 3MF format (3mf error 0x80004005: 203B)"},
      {scratch.File("gone.stl"), "file not found",
       "Could not open the file " + scratch.File("gone.stl") +
           ": the file does not exist (file not found)"},
      {scratch.File("empty.obj"), "unexpected end of file",
       "Could not open the file " + scratch.File("empty.obj") +
           ": the file is empty (unexpected end of file)"},
      {scratch.File("folder.stl"), "is a directory",
       "Could not open the file " + scratch.File("folder.stl") +
           ": it is a folder, not a file (is a directory)"},
      {scratch.File("noextension"), "",
       "Could not open the file " + scratch.File("noextension") +
           ": the file is damaged or of a kind korvane cannot read"},
      // A dot with nothing after it names no type.
      {scratch.File("part."), "",
       "Could not open the file " + scratch.File("part.") +
           ": the file is damaged or of a kind korvane cannot read"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileFailureText(c.File, c.Message), c.Text) << c.File;
}

// A missing file or a folder is reported as such ahead of its type: gone.xyz has a type korvane
// does not read as well, yet its reason is that it does not exist.
TEST(FileFailure, AFileNothingReadsIsNamedWithItsTypeOrWhyItIsNoFile) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TScratchFolder scratch;
  std::ofstream(scratch.File("notes.xyz")) << "x";
  std::ofstream(scratch.File("empty.netproject"));
  std::ofstream(scratch.File("README")) << "x";
  // A leading dot starts the name and not an extension, as std::filesystem has it too, so this
  // counts as a name without a type.
  std::ofstream(scratch.File(".hidden")) << "x";
  std::ofstream(scratch.File("part.")) << "x";
  std::filesystem::create_directory(scratch.File("folder.stl"));
  struct Case {
    std::string File;
    std::string Reason;
  };
  const Case cases[] = {
      {scratch.File("notes.xyz"), "korvane does not read files of the type XYZ"},
      // The type is the reason, whatever the file holds.
      {scratch.File("empty.netproject"), "korvane does not read files of the type NETPROJECT"},
      {scratch.File("README"), "the file name has no extension that tells korvane its type"},
      {scratch.File(".hidden"), "the file name has no extension that tells korvane its type"},
      {scratch.File("part."), "the file name has no extension that tells korvane its type"},
      {scratch.File("gone.xyz"), "the file does not exist"},
      {scratch.File("folder.stl"), "it is a folder, not a file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileNotReadText(c.File), "Could not open the file " + c.File + ": " + c.Reason)
        << c.File;
}

TEST(FileFailure, ASaveNamesTheFileAndTheSystemsReasonInPlainWords) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TOpenScratchFolder folder;
  const std::string file = folder.File("plate.morlproject");
  struct Case {
    int Code;
    std::string Reason;
  };
  // The system's code picks the reason, and codes can share one: ENOSPC and EDQUOT both read as a
  // full disk. EIO gets the same general text as 0, which stands for no code.
  const Case cases[] = {
      {ENOSPC, "the disk is full"},
      {EDQUOT, "the disk is full"},
      {EFBIG, "the file would grow beyond the size allowed"},
      {EACCES, "you have no permission to write there"},
      {EPERM, "you have no permission to write there"},
      {EROFS, "the disk is read-only"},
      {EIO, "the file could not be written"},
      {0, "the file could not be written"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileSaveFailureText(file, c.Code, "Stream write error"),
              "Could not save the file " + file + ": " + c.Reason + " (Stream write error)")
        << c.Code;
  // Without the system's code, a folder the user cannot write in is the reason.
  TScopedUnprivilegedUser user;
  // The same path with code 0 gave the general reason in the table; now that the user may not
  // write in the folder, the permission is named. The user changes after the loop because that row
  // needs a folder that can be written in.
  EXPECT_EQ(FileSaveFailureText(file, 0, ""),
            "Could not save the file " + file + ": you have no permission to write there");
}

}  // namespace
