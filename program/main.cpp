// Program entry of korvane.
#include "foundation/ProcessMemory.h"
#include "program/form_Viewer.h"

int main(int argc, char** argv) {
  SetProcessMemoryPolicy();
  return RunKorvane(argc, argv);
}
