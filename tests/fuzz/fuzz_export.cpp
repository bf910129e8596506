// Arbitrary bytes as the processor's binary files (SETUP.ORV, FILEAREA.ORV
// and every record file of the table, see fuzz_files.hpp), exported by the
// whole program: short files, index entries past the end, lengths beyond
// their capacities, zero bytes inside strings. The export must succeed and
// change none of them; the INI file it writes is imported again into the
// same directory, which must not fail either, nor leave a busy mark, a
// journal or a temporary. The INI file holds no zero byte. Any crash, hang,
// leak or sanitizer report is a fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "fuzz_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto files = fuzz::unpack(data, size);
    // Any record of the right size, past the version gate.
    fuzz::Bytes& setup = files["SETUP.ORV"];
    setup.resize(setup::kSetupSize, 0);
    setup[setup::off::kVersion] = 5;
    setup[setup::off::kVersion + 1] = 0;
    setup[setup::off::kBuild] = 20;
    platform::OverlayFs fs;
    fuzz::putAll(fs, files);

    if (fuzz::run(fs, {"PRETTY", "EXPORT:" + fuzz::kDir}) != shell::kExitOk) std::abort();
    auto after = fuzz::filesIn(fs);
    if (!after.count("ORVANE.INI")) std::abort();
    // Text only: a zero byte would make the file binary to every text tool.
    const fuzz::Bytes& ini = after["ORVANE.INI"];
    if (std::find(ini.begin(), ini.end(), 0) != ini.end()) std::abort();
    after.erase("ORVANE.INI");
    if (after != files) std::abort();  // an export only reads, and leaves no mark

    // Whatever the export wrote, the import takes without a failure.
    if (fuzz::run(fs, {"IMPORT:" + fuzz::kDir}) == shell::kExitFailed) std::abort();
    for (const auto& [name, bytes] : fuzz::filesIn(fs))
        if (fuzz::leftBehind(name)) std::abort();
    return 0;
}
