// The resources compiled into the program: a table that the build generates from the files
// under resources/ (see cmake/EmbedResources.cmake). Only the program resource list reads it.
#pragma once

#include <cstddef>

struct TEmbeddedResource {
  const char* Name;
  const char* Kind;
  const unsigned char* Data;
  size_t Size;
};

// kEmbeddedResourceCount entries, followed by one entry of null pointers.
extern const TEmbeddedResource kEmbeddedResources[];
extern const int kEmbeddedResourceCount;
