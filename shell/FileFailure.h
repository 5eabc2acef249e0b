// What the user reads when a file cannot be imported, opened or saved: the file's name, what is
// wrong in plain words, and the message of the part of the program that gave up, after it.
#pragma once

#include "foundation/KorvaneException.h"

#include <string>
#include <vector>

// A file that could not be imported or opened; the message is the whole text for the user.
class EFileFailure : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// "Could not open the file <name>: <plain reason> (<message>)". The reason is found by looking
// at the file: missing, not readable, a folder, empty, or else damaged or not of the format its
// extension names.
std::string FileFailureText(const std::string& fileName, const std::string& message);
// "Could not save the file <name>: <plain reason> (<message>)". The reason comes from the
// system's error code (disk full, file too large, no permission, read-only media); without
// one, a folder the user cannot write in is the reason, or else the write failed.
std::string FileSaveFailureText(const std::string& fileName, int errorCode,
                                const std::string& message);
// "Could not open the file <name>: <plain reason>" for a file that nothing in the program took:
// missing, a folder, or of a type korvane does not read (named by its extension).
std::string FileNotReadText(const std::string& fileName);
// Tells the user in one error message, one line a file, which files were not read and why;
// nothing when there are none.
void ShowFilesNotRead(const std::vector<std::string>& fileNames);
