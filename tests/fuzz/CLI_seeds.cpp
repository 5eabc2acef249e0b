// Writes the seed corpus of CLI_fuzz: two layers with contours and hatches in each of the
// three export types.
// Usage: build/fuzz/tests/fuzz/CLI_seeds tests/fuzz/corpus/CLI
#include "foundation/Stream.h"
#include "slices/QGS_CLI.h"
#include "slices/QGS_Slice.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";
  TQGS_Slice slice;
  TQGS_SliceContour* contour = slice.AddContour();
  // The first corner is repeated at the end, so three corners take four points to close the
  // contour.
  for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 0.f}})
    slice.AddPoint(contour, nullptr, x, y);
  slice.AddHatch(nullptr, 0, 0.5f, 1, 0.5f);
  const std::pair<TQGS_CLIExportType, const char*> types[] = {
      {CLI_EXPORT_ASCII, "ascii.cli"},
      {CLI_EXPORT_BINARY_SHORT, "short.cli"},
      {CLI_EXPORT_BINARY_LONG, "long.cli"}};
  for (const auto& [type, name] : types) {
    // Each type needs its own stream and writer, while the one slice serves all six layers.
    TMemoryStream stream;
    TQGS_SliceExporter_CLI writer(&stream, false, 2, 0.01f, 0, type, true);
    for (float z : {0.1f, 0.2f}) {
      writer.WriteLayerStart(z);
      writer.WriteSlice(slice);
    }
    writer.Finish(nullptr);
    // The bytes are taken after Finish, so they include whatever the writer adds there. Binary
    // mode keeps line ends and binary records unchanged.
    std::ofstream(folder + name, std::ios::binary) << stream.ToString();
  }
  return 0;
}
