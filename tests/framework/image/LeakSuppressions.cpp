// Fontconfig keeps its caches for the life of the process; the text drawing reaches it through cairo.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
