// The report personalisation of the maker: read from the signed data file "KorvaneCustom.dat"
// in the program folder when the first report is printed.
#pragma once

#include "scene/DataFile.h"
#include "shell/PrintJob.h"

#include <memory>
#include <string>

// The key the maker signs the personalisation file with.
const TEd25519Key& ReportPersonalisationPublicKey();
// The pass phrase the file is enciphered with: the setting "reports" / "personalisationpassphrase",
// by default the program's own.
std::string ReportPersonalisationPassPhrase();
// GetProgramDataFolder() + "KorvaneCustom.dat".
std::string ReportPersonalisationFileName();

// The personalisation of the program folder's file checked with the maker's key; none when the
// file is missing or cannot be read (the error goes to the log).
std::unique_ptr<TReportPersonalisation> LoadProgramReportPersonalisation();
