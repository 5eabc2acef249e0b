/* A run-time library with one export, loaded by the library manager's tests. */
int korvane_testlib_answer(void) { return 42; }
