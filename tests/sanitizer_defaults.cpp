// Sanitizer settings every test binary carries, so that no test depends on
// the environment ctest gives it. Only read in sanitizer builds.

extern "C" const char* __asan_default_options();
extern "C" const char* __lsan_default_suppressions();

// umockdev's preload library comes before the ASan runtime in tests that run
// under umockdev-wrapper.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

// GLib and umockdev keep allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib\nleak:libgio\nleak:libumockdev\nleak:g_malloc\nleak:g_type\n";
}
