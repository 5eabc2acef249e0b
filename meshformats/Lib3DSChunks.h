// The chunks of a 3DS file that the reader takes from lib3ds, checked and written out again
// before lib3ds parses them: lib3ds trusts every size, count and index it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Walks the whole chunk tree of a 3DS file and returns a file of its own with only the chunks
// the reader needs (triangle meshes: points, texels, mesh matrix, faces and their material
// groups; materials: name, ambient and diffuse colours, first texture map's name), each with
// exact sizes and counts that fit. Everything else (keyframer, cameras, lights, settings) is
// left out. Of several point, texel, matrix or face chunks of one mesh the last is kept, as
// lib3ds keeps it. A file cut short is read as far as its chunks go; a chunk running past a
// parent that ends before the file does is malformed.
// Raises "invalid point index!" for a face corner at or past its mesh's point count or a point
// or face count its chunk cannot hold, and "invalid 3DS File: " + fileName for any other
// malformed chunk.
std::vector<uint8_t> CheckedLib3DSChunks(const uint8_t* data, size_t size,
                                         const std::string& fileName);
