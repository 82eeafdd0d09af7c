// The leak checker's known reports of the system's libraries: fontconfig
// keeps its font caches for the life of the process, and the C library keeps
// the search list it made of LOCPATH (the suites' own compiled C locales)
// when a locale is installed; the checker reports both at exit. Nothing of
// ours is suppressed. Linked into the test programs and render-sample.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:argz_add_sep\n";
}

// The list of suppressions used is not printed at exit: it is the same known
// list every time.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
