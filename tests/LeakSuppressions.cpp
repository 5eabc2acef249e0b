// Leaks inside system libraries that the tests cannot free: caches they keep for the life of
// the process. LeakSanitizer reads this list from every test program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
