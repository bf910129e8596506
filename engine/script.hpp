#pragma once
// GET:, SET: and LIST: below their printing: the paths that name a section,
// a record or a key; each section read through the model as the export
// writes it (a record section one record at a time, and only the records
// of one name when the sorted index finds them); and SET:'s run: its edits
// asked of the import on a workbench, the touched sections written for the
// normal import, and the changes it made.
//
// They know no field. A record is found by the name the record walk gives
// it (the value of its record-start key as the import reads it, the text
// the log names a record by), a key is split and compared as the import's
// reader splits it, and whether the import takes a spelling, a key or a
// value is asked of the import itself, run on a copy in memory.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/model.hpp"
#include "engine/plan.hpp"
#include "ini/warnings.hpp"
#include "setup/run_state.hpp"

namespace engine::script {

// A section the import reads, named as its header names it.
struct Place {
    const ImportRow* row = nullptr;
    const records::RecordFile* file = nullptr;  // null for a section of the setup record
    const setup::Section* section = nullptr;    // its descriptor
    std::string name;                           // "ARJ (DOS)", the header without brackets

    std::string header() const { return "[" + name + "]"; }
    // The binary file the section is kept in, as the change lines name it.
    std::string fileName() const { return file ? std::string(file->name) + ".ORV" : "SETUP.ORV"; }
};

// The section a path begins with (compared as the import compares headers,
// without regard to letter case; the longest name wins, since "ARC (OS/2)"
// holds a "/"), with what follows its "/" in `rest`.
std::optional<Place> sectionOf(std::string_view path, std::string_view& rest);
// The sections an import reads, in the order the export writes them.
std::vector<Place> exportedSections();

// The next part of a path up to an unescaped "/": "\/" stands for "/" and
// "\\" for "\" (and a backslash before any other character for it).
std::string takePart(std::string_view& rest);
// A record's name as a path part: "/", "\" and "=" escaped, so that a LIST:
// line splits at its first "=" that no backslash escapes.
std::string pathPart(std::string_view name);
// The key of a line as a path names it: the key and its number, one blank
// between them ("Aka 3" for the line "Aka  3=").
std::string pathKey(const model::Line& l);

// A record's name as typed, and its code page 437 form when that differs
// (a name typed in UTF-8).
struct TypedName {
    std::string typed;
    std::optional<std::string> cp437;
    explicit TypedName(std::string t);
};
// Whether a record of that name and record-start value may be the one
// typed: in any letter case.
bool nameMatches(const model::Record& r, const TypedName& t);

// One unit of a section as the export writes it: a setup section (its
// lines), the text of a record section before its first record (no
// record), or one record. `model` holds that unit alone.
struct Unit {
    const model::Model& model;
    const model::Section& section;
    const model::Record* record;  // null: a setup section, or a record section's head
    // A record: its place among the records the export wrote (the writer's
    // marks, and the calls of RunState::recordTap); npos when unknown.
    std::size_t written = std::string::npos;
};

// Every setup section as the export writes it, exported once for a run
// that reads several of them.
using SetupText = std::shared_ptr<const model::Model>;
SetupText exportSetupSections(setup::RunState& s);

// Reads a section of the run's directory through the model, unit by unit,
// in export order. `only`: of a record section only the records that may
// be one of these (the sorted index finds them without a walk over the
// others; without such an index every record goes through, and `take`
// chooses). `setup`: the setup sections exported already.
void readSection(setup::RunState& s, const Place& sec, const std::function<void(const Unit&)>& take,
                 const std::vector<TypedName>* only = nullptr, SetupText* setup = nullptr);

// What a path names.
struct Hit {
    std::shared_ptr<const model::Model> model;   // the unit the lines are in
    const model::Record* record = nullptr;       // a record's unit: the record
    std::vector<const model::Line*> lines;       // the key lines named
};
struct Target {
    Place section;
    bool wholeSection = false;
    bool wholeRecord = false;
    std::vector<Hit> hits;  // a record section: one for each record named
    std::string recordName, key;
    std::string error;  // why nothing is found
};
// What path names, for GET: and LIST: of a key or a record (a whole section
// is read with readSection()). A key that repeats in a unit is also named
// as PLAN: names it: "Extra (2 of 4)".
Target find(setup::RunState& s, std::string_view path);

// The records of the INI text at iniPath that begin as an earlier record
// of their section begins, with the same record-start value in any letter
// case: no path names either of them apart. Each as a warning on its line,
// in file order. Only the first header of a section counts, as the import
// reads only that one.
std::vector<ini::ValueWarning> sharedRecordStarts(setup::RunState& s, const std::string& iniPath);

// ---- SET: ----

// One change SET: made, as the change lines tell it.
struct SetResult {
    enum class Outcome : std::uint8_t { Refused, AsGiven, Failed, Imported };
    Outcome outcome = Outcome::Refused;
    std::string refusal;  // Refused: why ("[Hatch] has no record \"X\"")
    // Refused for values the import would not store as typed: each, as
    // "<path>=<value>: <what the import stores>".
    std::vector<std::string> warnings;
    // Imported: value changes (`written`: the value given, when the import
    // keeps another), in the order of the assignments' sections.
    std::vector<PlannedChange> changes;
    bool logged = false;          // Imported: the import logged entries
};

// SET: each assignment "path=value" names one key ("section/key" or
// "section/record/key") that the export writes, or one that the section
// knows and the export leaves out (an empty origin line). The touched
// sections are exported whole, the values replaced, and exactly those
// sections imported by the normal import, so no other file is rebuilt.
// Nothing at all is changed when a path names no key, names a key more than
// once or twice over, a value would be logged by the import, a record's new
// record-start value is another record's already, or (unless `force`) a
// value would not be stored as typed.
SetResult setValues(setup::RunState& s, const std::vector<std::string>& assignments, bool force);

}  // namespace engine::script
