// A look at a ZIP file's central directory before a library unpacks it: a member whose stated
// unpacked size its packed data cannot give would have the library reserve that size first.
#pragma once

#include <cstdint>
#include <string>

// Deflate packs at most 1032 bytes into one.
inline constexpr uint64_t DeflateMaxRatio = 1032;

// The first member of the ZIP file whose stated sizes its data cannot have: packed data longer
// than the file, or an unpacked size more than the packed data can give (a stored member unpacks
// to its own size, a deflated one to at most DeflateMaxRatio times it), as the central directory
// or the member's own header states them; empty when every member
// passes, and when the file holds no central directory to read (the unpacking library then says
// what is wrong with it).
std::string FindOversizedZipMember(const std::string& fileName);
