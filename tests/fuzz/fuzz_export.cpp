// Arbitrary bytes as the processor's binary files, exported by the whole
// program. The input is cut into SETUP.ORV (17884 bytes, padded with zeros)
// and FILEAREA.ORV (the rest).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "fixture.hpp"
#include "platform/console.hpp"
#include "platform/host.hpp"
#include "setup/record.hpp"
#include "shell/startup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fixture::TempDir dir;
    std::size_t n = std::min(size, setup::kSetupSize);
    fixture::Bytes setup(setup::kSetupSize, 0);
    std::copy(data, data + n, setup.begin());
    setup[setup::off::kVersion] = 5;  // past the version gate
    setup[setup::off::kVersion + 1] = 0;
    setup[setup::off::kBuild] = 20;
    dir.write("SETUP.ORV", setup);
    dir.write("FILEAREA.ORV", fixture::Bytes(data + n, data + size));

    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{platform::realFileSystem(), console, probe};
    shell::Environment env{{"PRETTY", "EXPORT:" + dir.path()}, std::nullopt,
                           dir.path().substr(0, dir.path().size() - 1), false};
    if (shell::runProgram(env, services, setup::Build::Dos) != shell::kExitOk) std::abort();
    return 0;
}
