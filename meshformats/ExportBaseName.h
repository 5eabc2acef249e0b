// The name that writers which save files beside their output (material libraries, texture
// images) derive those files' names from.
#pragma once

#include <string>

class TStream;

// The output file's name without folder and extension when the stream is a file stream, else
// the given name; every blank becomes '_'.
std::string ExportBaseName(TStream& stream, const std::string& name);
