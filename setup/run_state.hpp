#pragma once
// Everything a run knows, passed explicitly to every driver and section.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/fields.hpp"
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

// What the sections of the export or import under way tell it besides
// their text. The engine gives each export and import an empty one and
// hands what it holds on in the result it returns (engine/convert.hpp);
// only modes that run section writers themselves (GET:, LIST:) read it.
struct SectionReport {
    // A processor file could not be read (an export) or written (an
    // import), which the section has said: the conversion fails.
    bool failed = false;
    // Records an export could not reach through their index (so it did not
    // write them).
    std::uint64_t unexported = 0;
    // The record files an import read a section for but left alone, since
    // their bytes would not change: "FAREAS" for FAREAS.ORV and its index.
    std::vector<std::string> unchanged;

    // Takes over what a part of the conversion, run on another thread with
    // a copy of the run, told its own report; the parts in their order.
    void add(const SectionReport& part) {
        failed = failed || part.failed;
        unexported += part.unexported;
        unchanged.insert(unchanged.end(), part.unchanged.begin(), part.unchanged.end());
    }
};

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
struct RunValues : ini::Context {
    RunMode mode = RunMode::Interactive;
    int keyWidth = 0;                        // 25 with PRETTY
    bool utf8 = false;                       // UTF8: exports are written in UTF-8
    std::string dir;                         // processor directory, ends in the separator
    Build build = Build::Dos;
    platform::Host host = platform::Host::Dos;  // always Dos in the OS/2 build
    SetupRecord setup;
    std::array<std::uint8_t, 512> areaHead{};   // head of FILEAREA.ORV; byte 0 the BBS type

    // Set by the section driver (setup::Section::importFrom) when a
    // section took a key of the setup record.
    bool setupChanged = false;
    // Set by the readers whose errors must keep SETUP.ORV as it is.
    bool setupBlocked = false;
    // What the sections of the export or import under way report.
    SectionReport report;
    // The base of the INI file (what its export wrote, see engine/merge.hpp):
    // read by the imports of IMPORT:, CHECK:, PLAN: and the screens, which
    // merge with it; written by their exports and real imports.
    bool readsBase = false, writesBase = false;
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
    // The same, from the values `values` (the run's values as they are at
    // a point of its work), with a log of its own too.
    RunState(const RunState& like, const RunValues& values, platform::Console& console_, ini::Log& log_)
        : RunValues(values), fs(like.fs), console(console_), log(log_) {}

    platform::FileSystem& fs;
    platform::Console& console;
    ini::Log& log;

    // Found in any letter case; see platform::processorFile.
    std::string path(std::string_view name) const { return platform::processorFile(fs, dir, name); }
    void status(std::string_view text) { console.status(text); }
};

// The run a field's hooks were handed (ini::Context): always a RunState,
// since every table of the program is written and read for one.
inline const RunState& runOf(const ini::Context* run) { return *static_cast<const RunState*>(run); }
inline RunState& runOf(ini::Context* run) { return *static_cast<RunState*>(run); }

}  // namespace setup
