// The length unit of the display (geometry itself is always millimetres) with its factors and
// translated unit words, and the helpers that reach the desktop: the user's folders, the
// administrator test and opening a document or web address.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// A displayed value is the value in millimetres (mm², mm³) divided by the factor. The "Cm"
// factors belong to cm² and cm³; in inch mode both kinds give square and cubic inches.
// Written by SetLengthUnit on the main thread, read by any thread.
extern std::atomic<int> LengthUnit;  // 2 inch, any other value millimetre
extern std::atomic<float> LengthUnitFactor;
extern std::atomic<float> AreaUnitFactor;
extern std::atomic<float> AreaUnitFactorCm;
extern std::atomic<float> VolumeUnitFactor;
extern std::atomic<float> VolumeUnitFactorCm;

void SetLengthUnit(int unit);

// Translations of "GENERAL_INCH…" when the unit is 2, else of the millimetre words.
std::string GetLengthUnitName();
std::string GetAreaUnitName();
std::string GetAreaUnitNameCm();
std::string GetVolumeUnitName();
std::string GetVolumeUnitNameCm();

// The effective user is root.
bool IsUserAdministrator();

// Folder numbers of GetSpecialFolderPath and GetShellFolder.
constexpr int CSIDL_PERSONAL = 5;  // the user's documents
constexpr int CSIDL_APPDATA = 26;  // per-user application data

// The folders follow the XDG base directory rules: an absolute path from the variable, else
// the default under $HOME. No delimiter at the end; empty when there is no home folder.
// CSIDL_APPDATA: $XDG_DATA_HOME or ~/.local/share. CSIDL_PERSONAL: XDG_DOCUMENTS_DIR (from the
// environment or $XDG_CONFIG_HOME/user-dirs.dirs), else $HOME. Other numbers: empty.
std::string GetSpecialFolderPath(int folder);
// The special folder; the value name of the Windows registry fallback has no meaning here.
std::string GetShellFolder(int folder, const std::string& valueName);
std::string GetAppDataFolder();
std::string GetPersonalFolder();
// korvane's own data folder: "korvane/" under the application-data folder, with delimiter;
// empty when that folder is unknown.
std::string GetProgramDataFolder();
// $XDG_CONFIG_HOME or ~/.config, and $XDG_CACHE_HOME or ~/.cache.
std::string GetConfigFolder();
std::string GetCacheFolder();

// Opening a document or address is the GUI's work (it allows only known schemes); nothing is
// ever run through a shell here. Until the GUI installs its handler every open reports false.
using TShellOpenHandler = std::function<bool(const std::string& file,
                                             const std::string& parameters,
                                             const std::string& directory, bool hidden)>;
// An empty handler restores the default.
void SetShellOpenHandler(TShellOpenHandler handler);

// False for an empty file; otherwise the installed handler's answer.
bool ShellExecuteOpenW(const std::string& file, const std::string& parameters,
                       const std::string& directory, bool hidden);
bool ShellExecuteOpen(const std::string& file);
// A file or an address ("https:…", "mailto:…"); false for the empty text.
bool ShellOpenDocument(const std::string& document);
