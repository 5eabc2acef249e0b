// The command line of the program.
#include "program/CommandLine.h"

#include <filesystem>
#include <system_error>

namespace {

bool IsExistingFile(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine commandLine;
  for (const std::string& argument : arguments) {
    if (argument.compare(0, 11, "/ipcserver=") == 0) {
      commandLine.IPCServer = true;
      commandLine.IPCServerName = argument.substr(11);
    }
    if (argument == "/minimized") commandLine.Minimized = true;
    // Switches begin with "/" as absolute paths do on Linux: an argument that names an
    // existing file is a file, any other "/" argument a switch, never imported.
    if (!argument.empty() && IsExistingFile(argument)) commandLine.Files.push_back(argument);
  }
  return commandLine;
}
