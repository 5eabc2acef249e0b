// What korvane's command line asks for: the IPC-server mode of the update check, a hidden
// start, and the files to import once the window is up.
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
  // "/ipcserver=<name>" (the name may be empty; the switch is case-sensitive): the update check
  // then reports the online version as the program's own (SuppressUpdateCheck).
  bool IPCServer = false;
  std::string IPCServerName;
  // "/minimized": the window stays hidden until "bringkorvanetofront".
  bool Minimized = false;
  // Every argument that names an existing file, absolute paths included; no switch is one.
  std::vector<std::string> Files;
};

// The arguments after the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
