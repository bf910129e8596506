// Writes the manual page zutra-ini(5) from the key reference, which reads
// the program's field tables: the page cannot drift from what the export
// writes. Run by the build; the argument is the file to write.
#include <cstdio>

#include "shell/keys.hpp"

#ifndef ZUTRA_VERSION
#define ZUTRA_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_keys_page OUTPUT\n", stderr);
        return 2;
    }
    const std::string page = shell::keysManual(ZUTRA_VERSION);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
