// Arbitrary bytes as the processor's binary files (SETUP.ORV, FILEAREA.ORV
// and every record file of the table, see fuzz_files.hpp), exported by the
// whole program: short files, index entries past the end, lengths beyond
// their capacities, zero bytes inside strings. The export must succeed and
// change none of them; the INI file it writes is imported again into the
// same directory, which must not fail either. The INI file holds no zero
// byte. Any crash, hang, leak or sanitizer report is a fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "fixture.hpp"
#include "fuzz_files.hpp"
#include "platform/console.hpp"
#include "platform/host.hpp"
#include "setup/record.hpp"
#include "shell/startup.hpp"

namespace {

int run(const fixture::TempDir& dir, const std::string& arg) {
    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{platform::realFileSystem(), console, probe};
    shell::Environment env{{"PRETTY", arg}, std::nullopt, dir.path().substr(0, dir.path().size() - 1),
                           false};
    return shell::runProgram(env, services, setup::Build::Dos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fixture::TempDir dir;
    auto files = fuzz::unpack(data, size);
    // Any record of the right size, past the version gate.
    fixture::Bytes& setup = files["SETUP.ORV"];
    setup.resize(setup::kSetupSize, 0);
    setup[setup::off::kVersion] = 5;
    setup[setup::off::kVersion + 1] = 0;
    setup[setup::off::kBuild] = 20;
    dir.restore(files);

    if (run(dir, "EXPORT:" + dir.path()) != shell::kExitOk) std::abort();
    auto after = dir.files();
    if (!after.count("ORVANE.INI")) std::abort();
    // Text only: a zero byte would make the file binary to every text tool.
    const fixture::Bytes& ini = after["ORVANE.INI"];
    if (std::find(ini.begin(), ini.end(), 0) != ini.end()) std::abort();
    after.erase("ORVANE.INI");
    if (after != files) std::abort();  // an export only reads, and leaves no mark

    // Whatever the export wrote, the import takes without a failure.
    if (run(dir, "IMPORT:" + dir.path()) == shell::kExitFailed) std::abort();
    if (dir.exists("ORVANE.BSY") || dir.exists("SETUP.TMP")) std::abort();
    return 0;
}
