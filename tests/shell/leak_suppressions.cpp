// Fontconfig keeps caches for the life of the process; leak checking counts
// them when Qt's fonts load. Ours are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
