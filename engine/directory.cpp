#include "engine/directory.hpp"

#include <algorithm>
#include <cstring>

#include "ini/bytes.hpp"
#include "records/framework.hpp"

namespace engine {

const std::vector<std::string>& replacedFiles() {
    // The list follows from the record-file table alone: made once.
    static const std::vector<std::string> names = [] {
        // ORVANE.INI.BASE: the base of the INI file (engine/merge.hpp).
        std::vector<std::string> n{"SETUP.ORV", "ORVANE.INI", "ORVANE.INI.BASE"};
        for (const records::RecordFile* f : records::recordFiles()) {
            n.push_back(std::string(f->name) + ".ORV");
            n.push_back(std::string(f->name) + ".IDX");
        }
        return n;
    }();
    return names;
}

platform::RollForward finishInterruptedRun(setup::RunState& s) {
    platform::RollForward r = platform::finishJournal(s.fs, s.dir, replacedFiles());
    if (r.found) s.log.note(r.message);
    if (r.ok) platform::removeLeftovers(s.fs, s.dir, replacedFiles());
    return r;
}

SetupLoad loadSetup(setup::RunState& s) {
    using Outcome = SetupLoad::Outcome;
    SetupLoad r;
    const std::string setupPath = s.path("SETUP.ORV");
    auto size = s.fs.size(setupPath);
    // One byte more than a record: a longer file shows as such.
    auto head = size ? s.fs.readHead(setupPath, setup::kSetupSize + 1) : std::nullopt;
    if (!head) {
        r.outcome = Outcome::Missing;
        // A file that is there but cannot be read: why (no rights, ...).
        if (std::string why = s.fs.lastError(); !why.empty() && s.fs.exists(setupPath)) r.why = std::move(why);
        return r;
    }
    if (head->size() != setup::kSetupSize) {
        // A longer file is no record of this version either, and writing
        // the record back would cut off what follows it.
        r.outcome = Outcome::WrongSize;
        r.length = head->size() > setup::kSetupSize ? std::max<std::uint64_t>(*size, head->size()) : head->size();
        return r;
    }
    std::memcpy(s.setup.bytes.data(), head->data(), setup::kSetupSize);
    if (ini::get16(s.setup.at(setup::off::kVersion)) != 5 || s.setup.build() != 20) r.outcome = Outcome::WrongVersion;
    return r;
}

}  // namespace engine
