#pragma once
// What an import would change, told in the words of the INI file before
// anything is changed (PLAN: prints it, SET: tells its edits with it). The
// import runs on a copy in memory; then the configuration as the processor
// directory holds it and as the import left it are compared: SETUP.ORV by
// the export of its sections, each record file record by record, the
// records paired by the text of their record-start key (the fileecho tag,
// the node address, ...) and told by the export of the two records. So
// nothing here knows a field: every section the export writes is covered
// as it is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ini/warnings.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace engine {

// One change an import would make.
struct PlannedChange {
    enum class What : std::uint8_t { Value, Added, Removed };
    What what = What::Value;
    std::string file{};     // "SETUP.ORV", "FAREAS.ORV", as the directory names it
    std::string section{};  // "Global options", "File echo"
    std::string record{};   // in a record file: the text of its record-start key ("ALPHA")
    std::string key{};      // Value: the key as the export writes it; "(2 of 4)" after a key that repeats
    // Value: the line's value before and after, as the export writes it;
    // nullopt: the record has no such line on that side.
    std::optional<std::string> before{}, after{};
    // Value: the text the INI file gives, when the import does not store it
    // as typed (a number brought into range, a text cut to its room): the
    // line has a warning. At most its first 60 characters, with its length.
    std::optional<std::string> written{};
    // Added, Removed: why, when it is not an edit of the INI file ("not in
    // FAREAS.IDX": a record the export could not show).
    std::string why{};
};

// What happens to one file of the directory (a record file's .ORV names
// the pair with its index).
struct PlannedFile {
    enum class State : std::uint8_t { Unchanged, Changed };
    std::string file{};
    State state = State::Unchanged;
    std::size_t moved = 0;      // records whose only change is their place in the data file
    std::size_t unreached = 0;  // records (SETUP.ORV: 1) that change only in bytes no key shows
    bool created = false;       // the file is new
    // Records no index entry can name (past the 65,536th), which the import
    // removes; those before it are Removed changes of their own.
    std::uint64_t unindexedBeyond = 0;
};

// A section of the INI file that the import does not read, so edits in it
// have no effect.
struct IgnoredSection {
    // Repeated: a second section of a name the import reads once; Unknown:
    // a name no section of the import has; FileArea: the BBS file areas,
    // exported only for reading; Info: the information header.
    enum class Why : std::uint8_t { Repeated, Unknown, FileArea, Info };
    std::string header{};  // as in the file, "[Global options]"
    std::uint32_t line = 0;
    Why why = Why::Unknown;
    std::size_t more = 0;  // FileArea: the [File area ...] sections after this one
};

struct Plan {
    std::vector<PlannedChange> changes;
    std::vector<PlannedFile> files;
    std::vector<IgnoredSection> ignored;
    // Repeated and Unknown sections past the first kNamedIgnored, counted
    // only: a file of millions of them must not be held in memory.
    std::size_t ignoredBeyond = 0;
    static constexpr std::size_t kNamedIgnored = 20;

    std::size_t values() const;
    std::size_t records() const;  // added or removed
    std::size_t changedFiles() const;
    bool empty() const { return changedFiles() == 0; }
};

// Compares the processor directory like.dir as `original` holds it with
// what `changed` holds (the layer an import wrote to). `like` gives the
// build, the host and the head of FILEAREA.ORV the exports run with.
// iniPath: the INI file the import read, searched for the text of changed
// lines and for the sections the import passes over; empty: not searched.
// warned: the values the import did not store as typed, in file order: a
// changed line among them says what it gave.
Plan computePlan(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& changed,
                 const std::string& iniPath, std::span<const ini::ValueWarning> warned = {});

}  // namespace engine
