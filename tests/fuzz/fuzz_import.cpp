// Arbitrary bytes as ORVANE.INI, imported by the whole program into a fixture
// processor directory. Any crash, hang, leak or sanitizer report is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fixture.hpp"
#include "platform/console.hpp"
#include "platform/host.hpp"
#include "shell/startup.hpp"

namespace {
struct World {
    fixture::TempDir dir;
    fixture::Bytes setup = fixture::SetupBuilder()
                               .address(0, "2:280/1")
                               .address(1, "2:280/1.5")
                               .akaMatch(0, 2, 280, 1)
                               .domain(0, 2, "fidonet")
                               .origin(1, "Fuzz")
                               .bytes();
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    const auto& dir = world.dir;
    dir.write("SETUP.ORV", world.setup);
    dir.write("ORVANE.INI", fixture::Bytes(data, data + size));
    ::unlink(dir.file("ZUTRA.LOG").c_str());

    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{platform::realFileSystem(), console, probe};
    shell::Environment env{{"IMPORT:" + dir.path()}, std::nullopt,
                           dir.path().substr(0, dir.path().size() - 1), false};
    int code = shell::runProgram(env, services, setup::Build::Dos);
    if (code == shell::kExitFailed) std::abort();  // the fixture is sound: nothing may fail
    if (dir.exists("ORVANE.BSY") || dir.exists("SETUP.TMP")) std::abort();
    return 0;
}
