// Leaks the widget tests do not own: fontconfig keeps its caches for the life of the process
// once Qt has asked it for a font.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// As in the widget tests: GCC 12's runtime can fault while LeakSanitizer reads the dynamic
// thread-local blocks of the libraries Qt loads at run time ("Tracer caught signal 11"); not
// following __tls_get_addr avoids that read, and the leak check stays on.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
