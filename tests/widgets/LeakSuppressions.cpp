// Fontconfig keeps its caches until exit, which LeakSanitizer reports once any test lays out
// text; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
