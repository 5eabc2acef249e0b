// Program entry of korvane.
#include <cstdio>

// Counts the arguments after the program name: argc 3 prints 2.
int main(int argc, char** argv) {
  (void)argv;
  std::printf("korvane: the main window is not built yet; %d file(s) named, nothing imported.\n",
              argc > 1 ? argc - 1 : 0);
  return 0;
}
