#pragma once
// The record-file sections' writers and readers, as the drivers call them.
#include <span>

#include "ini/fields.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "setup/run_state.hpp"

namespace records {

void writeFileEchos(setup::RunState& s, ini::IniWriter& w);
void readFileEchos(setup::RunState& s, ini::IniReader& r);
void writeGroups(setup::RunState& s, ini::IniWriter& w);
void readGroups(setup::RunState& s, ini::IniReader& r);
void writeFileFinds(setup::RunState& s, ini::IniWriter& w);
void readFileFinds(setup::RunState& s, ini::IniReader& r);
void writeNewFiles(setup::RunState& s, ini::IniWriter& w);
void readNewFiles(setup::RunState& s, ini::IniReader& r);
void writeAllFiles(setup::RunState& s, ini::IniWriter& w);
void readAllFiles(setup::RunState& s, ini::IniReader& r);
// The BBS file areas of FILEAREA.ORV, one section each; never imported.
void writeFileAreas(setup::RunState& s, ini::IniWriter& w);

// The node manager: [Node manager defaults] lives in the setup record,
// [Node manager system] in NODEFILE; the defaults are read first, so that
// node records built by the same import start from them.
void writeNodeDefaults(setup::RunState& s, ini::IniWriter& w);
void readNodeDefaults(setup::RunState& s, ini::IniReader& r);
void writeNodes(setup::RunState& s, ini::IniWriter& w);
void readNodes(setup::RunState& s, ini::IniReader& r);

void writeHatches(setup::RunState& s, ini::IniWriter& w);
void readHatches(setup::RunState& s, ini::IniReader& r);
void writeMagicNames(setup::RunState& s, ini::IniWriter& w);
void readMagicNames(setup::RunState& s, ini::IniReader& r);
void writeReports(setup::RunState& s, ini::IniWriter& w);
void readReports(setup::RunState& s, ini::IniReader& r);

// The weekday mask of hatch entries and magic filenames: bits 0-6 Sunday
// to Saturday, bit 7 "every day", written "SMTWTFS" whatever else is set.
std::string weekdayText(std::uint8_t mask);
std::uint8_t parseWeekdays(std::string_view value);

namespace tables {
// [Node manager defaults] over the setup record (setup-record offsets).
std::span<const ini::Field> nodeDefaults();
}  // namespace tables

}  // namespace records
