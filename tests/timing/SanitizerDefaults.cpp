// Leaks the widget tests do not own: fontconfig keeps its caches for the life of the process
// once Qt has asked it for a font.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
