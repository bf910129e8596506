#pragma once
// Everything a run knows, passed explicitly to every driver and section.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/log.hpp"
#include "platform/commit.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "setup/record.hpp"

namespace setup {

enum class RunMode { Interactive, Export, Import };
// Which deliverable is running: the DOS build's behaviour or the OS/2 build's.
enum class Build { Dos, Os2 };

struct Section;
// Told of every run of a section's writer and reader (a test counts them).
class SectionCalls {
public:
    virtual ~SectionCalls() = default;
    virtual void exported(const Section& section) = 0;
    virtual void imported(const Section& section) = 0;
};

// Told of each record an export writes, by its number in the data file; it
// may hand back other bytes of the same size to be written in its place
// (SET: writes there the record its import made of the edited text).
class RecordTap {
public:
    virtual ~RecordTap() = default;
    virtual const std::uint8_t* writing(std::size_t number, const std::uint8_t* record) = 0;
};

// What a run knows and keeps, apart from the services it works through.
struct RunValues {
    RunMode mode = RunMode::Interactive;
    int keyWidth = 0;                        // 25 with PRETTY
    bool utf8 = false;                       // UTF8: exports are written in UTF-8
    std::string dir;                         // processor directory, ends in the separator
    Build build = Build::Dos;
    platform::Host host = platform::Host::Dos;  // always Dos in the OS/2 build
    SetupRecord setup;
    std::array<std::uint8_t, 512> areaHead{};   // head of FILEAREA.ORV; byte 0 the BBS type

    // Set by every setup-section reader that accepts a key.
    bool setupChanged = false;
    // Set by the readers whose errors must keep SETUP.ORV as it is.
    bool setupBlocked = false;
    // A file could not be written: the run ends with a failure.
    bool failed = false;
    // The base of the INI file (what its export wrote, see engine/merge.hpp):
    // read by the imports of IMPORT:, CHECK:, PLAN: and the screens, which
    // merge with it; written by their exports and real imports.
    bool readsBase = false, writesBase = false;
    // An import found no section at all: the run ends as one that logged.
    bool nothingImported = false;
    // Records an export could not reach through their index (so it did not
    // write them): the run ends as one that logged.
    std::uint64_t unexported = 0;
    // The files of the import under way: every finished temporary goes
    // here with its target, and the setup write-back puts them all into
    // place together (null outside an import).
    platform::CommitSet* commits = nullptr;
    // The last "Number of systems" line the import read: the key as the line
    // has it, its key number and its line (0: none).
    struct KeyLine {
        std::string key, number;
        std::uint32_t line = 0;
    } systemsLine;
    // A run that changed the files of the processor directory says once
    // when they could not keep their owner.
    bool ownerNoted = false;
    // What the imports of this run put in place, in that order: "SETUP" for
    // SETUP.ORV, a record file's name ("FAREAS") for its data file and index.
    std::vector<std::string> rebuilt;
    // The files the imports of this run read a section for but left alone,
    // since their bytes would not change, named as in `rebuilt`.
    std::vector<std::string> unchanged;
    // An export that looks for one record (GET:, LIST: of a record): its
    // name, as typed and in code page 437; record files whose index is
    // sorted by that name write only the records the index finds under it
    // (in any letter case), the others all of theirs. Empty: every record.
    std::vector<std::string> recordsNamed;
    // Null: every record is written as its file holds it.
    RecordTap* recordTap = nullptr;
    // Threads the run may use in all (ZUTRA_THREADS, see
    // shell::threadsFor): 1 keeps all of the work on this one.
    unsigned threads = 1;
    // The character set of what the user reads and types: messages, the
    // dry runs' findings, GET:, LIST: and SET: text.
    platform::LocaleText text{};
    // The bytes the last export wrote (to its file, or to standard output).
    std::uint64_t exportedBytes = 0;

    // Null: nobody is told (every run but a test's). Runs in memory that a
    // run makes pass it on.
    SectionCalls* sectionCalls = nullptr;
};

struct RunState : RunValues {
    RunState(platform::FileSystem& fs_, platform::Console& console_, ini::Log& log_)
        : fs(fs_), console(console_), log(log_) {}
    // The same run's values for a part of it on another thread, which says
    // what it says through a console of its own; what it sets in its values
    // is its own until the caller takes it over.
    RunState(const RunState& like, platform::Console& console_)
        : RunValues(like), fs(like.fs), console(console_), log(like.log) {}

    platform::FileSystem& fs;
    platform::Console& console;
    ini::Log& log;

    // Found in any letter case; see platform::processorFile.
    std::string path(std::string_view name) const { return platform::processorFile(fs, dir, name); }
    void status(std::string_view text) { console.status(text); }
};

}  // namespace setup
