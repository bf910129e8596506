// Arbitrary bytes as the processor's binary files (SETUP.ORV, FILEAREA.ORV
// and every record file of the table, see fuzz_files.hpp), exported by the
// whole program: short files, index entries past the end, lengths beyond
// their capacities, zero bytes inside strings. The export must finish and
// change none of them; the INI file it writes is imported again into the
// same directory, which must not fail either, nor leave a busy mark, a
// journal or a temporary. The INI file holds no zero byte. Any crash, hang,
// leak or sanitizer report is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "fuzz_files.hpp"

namespace {

// True when the file holds a zero byte; read in pieces, as a text tool would.
bool holdsZero(platform::FileSystem& fs, const std::string& path) {
    static std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    auto in = fs.openRead(path);
    if (!in) std::abort();
    for (long got; (got = in->read(piece.data(), piece.size())) > 0;)
        if (std::memchr(piece.data(), 0, static_cast<std::size_t>(got))) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto files = fuzz::unpack(data, size);
    // Any record of the right size, past the version gate.
    fuzz::Bytes& setup = files["SETUP.ORV"];
    setup.resize(setup::kSetupSize, 0);
    setup[setup::off::kVersion] = 5;
    setup[setup::off::kVersion + 1] = 0;
    setup[setup::off::kBuild] = 20;
    // The processor's files lie in a layer that the runs do not write; what
    // they write, create or remove lands in the layer over it, and changed()
    // names it.
    platform::OverlayFs given;
    fuzz::putAll(given, std::move(files));
    platform::OverlayFs fs(&given);

    // It finishes: 0, or 2 when records lie where no index entry reaches
    // (named, not exported), which arbitrary index bytes often make.
    const int exported = fuzz::run(fs, {"PRETTY", "EXPORT:" + fuzz::kDir});
    if (exported != shell::kExitOk && exported != shell::kExitLogged) std::abort();
    // An export only reads: in the processor directory it writes ORVANE.INI
    // and its base alone, and leaves no mark.
    if (fuzz::changedNames(fs) != std::set<std::string>{"ORVANE.INI", "ORVANE.INI.BASE"}) std::abort();
    const std::string ini = fuzz::kDir + "ORVANE.INI";
    if (!fs.exists(ini)) std::abort();
    // Text only: a zero byte would make the file binary to every text tool.
    if (holdsZero(fs, ini)) std::abort();

    // Whatever the export wrote, the import takes without a failure.
    if (fuzz::run(fs, {"IMPORT:" + fuzz::kDir}) == shell::kExitFailed) std::abort();
    if (fuzz::anythingLeftBehind(fs)) std::abort();
    return 0;
}
