// Leaks the widget tests do not own: fontconfig keeps its caches for the life of the process
// once Qt has asked it for a font.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// The sanitizer runtime of GCC 12 can fault while LeakSanitizer reads the dynamic thread-local
// blocks of the libraries Qt loads at run time (its image plugins): "Tracer caught signal 11",
// then "LeakSanitizer has encountered a fatal error" after every test has passed, depending only
// on how the binary is laid out. Not following __tls_get_addr avoids that read; the leak check
// itself stays on.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
