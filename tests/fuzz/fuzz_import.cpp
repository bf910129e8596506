// Arbitrary bytes as ORVANE.INI, imported by the whole program into a fixture
// processor directory that holds SETUP.ORV and every record file of the
// table. The import must not fail (but for a UTF-8 file that does not
// convert, which changes nothing), must leave no busy mark, journal or
// temporary, and every record file it leaves must be whole: a number of
// records, an index of whole entries that name records of the file by their
// own bytes.
// Any crash, hang, leak or sanitizer report is a fault.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "fuzz_files.hpp"
#include "test_reliability_harness.hpp"

namespace {

// The fixture directory, made once on disk and kept in memory.
fixture::reliability::Files fixtureFiles() {
    fixture::TempDir dir;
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
    return dir.files();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fixture::reliability::Files start = fixtureFiles();
    // The fixture lies in a layer of its own that no run changes; each run
    // writes into a fresh layer over it, so nothing is copied per run but
    // what the import itself writes.
    static platform::OverlayFs& fixtureLayer = []() -> platform::OverlayFs& {
        static platform::OverlayFs layer;
        fuzz::putAll(layer, start);
        return layer;
    }();
    platform::OverlayFs fs(&fixtureLayer);
    fs.put(fuzz::kDir + "ORVANE.INI", fixture::Bytes(data, data + size));

    std::string messages;
    int code = fuzz::run(fs, {"IMPORT:" + fuzz::kDir}, &messages);
    std::set<std::string> changed = fuzz::changedNames(fs);
    changed.erase("ORVANE.INI");
    if (code == shell::kExitFailed) {
        // The fixture is sound: only a file marked as UTF-8 that does not
        // convert may stop the import, and then before any file changed.
        if (messages.find("not UTF-8 text that code page 437 can hold") == std::string::npos) std::abort();
        if (!changed.empty()) std::abort();
        return 0;
    }
    if (fuzz::anythingLeftBehind(fs)) std::abort();
    static const std::vector<std::string> processorPaths = [] {
        std::vector<std::string> paths;
        for (const std::string& name : fixture::reliability::processorFiles()) paths.push_back(fuzz::kDir + name);
        return paths;
    }();
    for (const std::string& path : processorPaths)
        if (!fs.exists(path)) std::abort();
    // Every record file must be whole for the SETUP.ORV beside it. A pair
    // the run did not touch is the fixture's, whole for the fixture's number
    // of systems; only when that number changed must it be looked at too.
    static const std::string setupPath = fuzz::kDir + "SETUP.ORV";
    std::uint8_t systems = 0;
    auto setupFile = fs.openRead(setupPath);
    const bool sameSystems = setupFile && fs.size(setupPath) == setup::kSetupSize &&
                             setupFile->readAt(setup::off::kNumberOfSystems, &systems, 1) == 1 &&
                             systems == start.at("SETUP.ORV")[setup::off::kNumberOfSystems];
    fixture::reliability::Files after;
    for (const records::RecordFile* f : records::recordFiles()) {
        const std::string orv = std::string(f->name) + ".ORV", idx = std::string(f->name) + ".IDX";
        if (sameSystems && !changed.count(orv) && !changed.count(idx)) continue;
        for (const std::string& name : {orv, idx})
            if (auto bytes = fs.contents(fuzz::kDir + name)) after[name] = std::move(*bytes);
    }
    if (after.empty()) return 0;
    after["SETUP.ORV"] = *fs.contents(setupPath);
    if (!fixture::reliability::notWhole(after).empty()) std::abort();
    return 0;
}
