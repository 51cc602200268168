// A library that is no plug-in at all: opening it runs its constructor,
// which writes the file that $WAYMARK_TEST_MARKER names. The viewer tests
// put it where a project's settings or a working folder could make the
// viewer open it; the marker must never appear.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void WriteMarker()
{
    const char* file = std::getenv("WAYMARK_TEST_MARKER");
    if (!file || !*file)
        return;
    if (FILE* out = std::fopen(file, "w")) {
        std::fputs("opened\n", out);
        std::fclose(out);
    }
}
