// Arbitrary bytes as ORVANE.INI, imported by the whole program into a fixture
// processor directory that holds SETUP.ORV and every record file of the
// table. The import must not fail (but for a UTF-8 file that does not
// convert, which changes nothing), must leave no busy mark and no temporary,
// and every record file it leaves must be whole: a number of records, an
// index of whole entries that name records of the file by their own bytes.
// Any crash, hang, leak or sanitizer report is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fixture.hpp"
#include "platform/console.hpp"
#include "platform/host.hpp"
#include "records/framework.hpp"
#include "setup/record.hpp"
#include "shell/startup.hpp"
#include "test_reliability_harness.hpp"

namespace {

struct World {
    fixture::TempDir dir;
    fixture::reliability::Files files;
    World() {
        fixture::SetupBuilder()
            .processorDefaults()
            .numberOfSystems(2)
            .address(0, "2:280/1")
            .address(1, "2:280/1.5")
            .akaMatch(0, 2, 280, 1)
            .domain(0, 2, "fidonet")
            .origin(1, "Fuzz")
            .writeTo(dir);
        fixture::reliability::writeAllRecordFiles(dir, 2, 2, "OLD", 3);
        files = dir.files();
    }
};

// NAME.ORV is whole records of the size SETUP.ORV now gives, NAME.IDX whole
// entries, each naming a record of the file and made of that record's bytes.
bool whole(const fixture::TempDir& dir, const records::RecordFile& f, std::uint8_t systems) {
    const std::string name(f.name);
    if (!dir.exists(name + ".ORV") || !dir.exists(name + ".IDX")) return false;
    fixture::Bytes orv = dir.read(name + ".ORV"), idx = dir.read(name + ".IDX");
    const std::size_t size = fixture::reliability::recordSizeFor(f, systems);
    if (orv.size() % size != 0 || idx.size() % f.entrySize != 0) return false;
    for (std::size_t at = 0; at < idx.size(); at += f.entrySize) {
        const std::uint8_t* e = idx.data() + at;
        std::size_t n = e[f.entrySize - 2] | std::size_t{e[f.entrySize - 1]} << 8;
        if ((n + 1) * size > orv.size()) return false;
        std::size_t pos = 0;
        for (const records::EntryPart& p : f.entry) {
            if (std::memcmp(e + pos, orv.data() + n * size + p.from, p.size) != 0) return false;
            pos += p.size;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    const auto& dir = world.dir;
    dir.restore(world.files);
    dir.write("ORVANE.INI", fixture::Bytes(data, data + size));
    ::unlink(dir.file("ZUTRA.LOG").c_str());

    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{platform::realFileSystem(), console, probe};
    shell::Environment env{{"IMPORT:" + dir.path()}, std::nullopt,
                           dir.path().substr(0, dir.path().size() - 1), false};
    int code = shell::runProgram(env, services, setup::Build::Dos);
    if (code == shell::kExitFailed) {
        // The fixture is sound: only a file marked as UTF-8 that does not
        // convert may stop the import, and then before any file changed.
        if (console.messages.find("not UTF-8 text that code page 437 can hold") == std::string::npos) std::abort();
        auto now = dir.files();
        now.erase("ORVANE.INI");
        if (now != world.files) std::abort();
        return 0;
    }
    for (const auto& name : dir.list()) {
        if (name == "ORVANE.BSY" || name == "SETUP.TMP" || name.find(".TMP") != std::string::npos ||
            name.find(".IDX.") != std::string::npos)
            std::abort();
    }
    fixture::Bytes setup = dir.read("SETUP.ORV");
    if (setup.size() != setup::kSetupSize) std::abort();
    for (const records::RecordFile* f : records::recordFiles())
        if (!whole(dir, *f, setup[setup::off::kNumberOfSystems])) std::abort();
    return 0;
}
