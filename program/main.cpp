// Program entry of korvane.
#include "program/form_Viewer.h"

int main(int argc, char** argv) { return RunKorvane(argc, argv); }
