#pragma once
// The record-file sections by name, for the code and the tests that run one
// of them. A section named by the catalogue only needs no line here: the
// catalogue declares it (engine/catalogue.cpp).
#include <span>

#include "ini/fields.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "setup/run_state.hpp"
#include "setup/section.hpp"

namespace records {

// The sections of the record files, each described beside its code.
extern const setup::Section kFileEchoSection;
extern const setup::Section kGroupSection;
extern const setup::Section kFileFindSection;
extern const setup::Section kNewFilesSection;
extern const setup::Section kAllFilesSection;
extern const setup::Section kHatchSection;
extern const setup::Section kMagicSection;
extern const setup::Section kReportSection;
// The node manager: [Node manager defaults] lives in the setup record,
// [Node manager system] in NODEFILE; the defaults are read first, so that
// node records built by the same import start from them.
extern const setup::Section kNodeDefaultsSection;
extern const setup::Section kNodeSection;
// The BBS file areas of FILEAREA.ORV, one section each; never imported.
extern const setup::Section kFileAreasSection;

// The weekday mask of hatch entries and magic filenames: bits 0-6 Sunday
// to Saturday, bit 7 "every day", written "SMTWTFS" whatever else is set.
std::string weekdayText(std::uint8_t mask);
std::uint8_t parseWeekdays(std::string_view value);
// A one-byte weekday mask as a field's hooks: written and read as above.
extern const ini::Hooks kWeekdayHooks;

namespace tables {
// [Node manager defaults] over the setup record (setup-record offsets).
std::span<const ini::Field> nodeDefaults();
// The keys of records that follow the plain field rules (offsets within the
// record): the area settings block of fileecho areas and groups, the
// fileecho area's group, and each record file's own.
std::span<const ini::Field> areaSettings();
std::span<const ini::Field> fileEchoGroup();
std::span<const ini::Field> groups();
std::span<const ini::Field> fileFind();
std::span<const ini::Field> hatch();
std::span<const ini::Field> magic();
std::span<const ini::Field> reports();
std::span<const ini::Field> newFiles();
std::span<const ini::Field> allFiles();
std::span<const ini::Field> nodes();
}  // namespace tables

}  // namespace records
