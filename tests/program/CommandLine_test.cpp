/*
 * Runs ParseCommandLine over a table of argument lists and compares the fields of the result: the
 * IPC server switch and its name, the minimized switch and the files to import.
 */
#include "program/CommandLine.h"

#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(CommandLine, SwitchesAreCaseSensitiveAndOnlyExistingFilesAreImported) {
  TScratchFolder scratch;
  // Has to be on disk to be kept: of an empty argument, a missing file, the scratch folder and
  // this file, only this one is imported.
  const std::string part = scratch.File("box.stl");
  { std::ofstream(part) << "solid box\nendsolid box\n"; }
  struct Case {
    std::vector<std::string> arguments;
    bool ipcServer;
    std::string ipcServerName;
    bool minimized;
    std::vector<std::string> files;
  };
  // What follows the equals sign is the server's name; "/ipcserver=" alone still turns the server
  // on, with an empty name.
  const Case cases[] = {
      {{"/ipcserver="}, true, "", false, {}},
      {{"/ipcserver=peer"}, true, "peer", false, {}},
      {{"/IPCSERVER=x"}, false, "", false, {}},
      {{"/minimized"}, false, "", true, {}},
      {{"/Minimized"}, false, "", false, {}},
      // No switch is ever imported, not even one the program does not know.
      {{"/nodeveloperwarning", part}, false, "", false, {part}},
      {{"", scratch.File("missing.stl"), scratch.GetPath(), part}, false, "", false, {part}},
      {{}, false, "", false, {}},
  };
  for (const auto& c : cases) {
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.IPCServer, c.ipcServer) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.IPCServerName, c.ipcServerName) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.Minimized, c.minimized) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.Files, c.files) << testing::PrintToString(c.arguments);
  }
}

}  // namespace
