// Leaks inside system libraries that the tests cannot free: caches they keep for the life of
// the process, lib3ds, which drops what it has read so far when a file is cut short, and
// the zip sources that lib3mf opens a package with. LeakSanitizer reads this list from every test program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:lib3ds-1.so\n"
         "leak:libzip.so\n";
}
