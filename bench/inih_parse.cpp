// The parsing baseline of the benchmark: inih reads the same INI file and
// hands every key to a handler that only counts it. No conversion, no
// output files: what parsing alone costs.
//
//   zutra_inih FILE     prints the number of keys
#include <cstdio>

#include <ini.h>

namespace {

int countKey(void* user, const char*, const char*, const char*) {
    ++*static_cast<unsigned long*>(user);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zutra_inih FILE\n");
        return 2;
    }
    unsigned long keys = 0;
    int r = ini_parse(argv[1], countKey, &keys);
    if (r < 0) {
        std::fprintf(stderr, "zutra_inih: cannot read %s\n", argv[1]);
        return 1;
    }
    // A positive result is the first line inih could not parse; it goes on
    // after it, so the time is still that of the whole file.
    std::printf("%lu keys%s\n", keys, r > 0 ? " (some lines not understood)" : "");
    return 0;
}
