// The sweep of the private temporary folders that killed processes left behind; the folders
// themselves are made by GetTempFolder (FileStreams.h), which runs the sweep over its base.
#pragma once

#include <string>

// Removes the private temporary folders under base (named "korvane-" and six characters, as
// GetTempFolder makes them) that processes left when they were killed, with their owner files
// (the folder's name and ".owner", beside it): only this user's folders whose owner file, this
// user's too, names a process of this host that no longer runs (or another process now runs
// under its id) and whose lock nobody holds. A folder without a readable owner file stays.
void RemoveDeadProcessesTempFolders(const std::string& base);
