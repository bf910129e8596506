/*
 * Holds the constant tables that tie section names to the functions that write and read them. For
 * export, each category label leads to a short list of writer rows, kept in the order the sections
 * are written. For import, one flat list pairs a section name and platform variant with a reader
 * and a slot number. The two sides are not mirror images: a single writer row covers all ten
 * archiver sections of a platform, while import has a row for each. A section added to one side
 * therefore needs its own entry on the other.
 */
#include "shell/catalogue.hpp"

#include "records/sections.hpp"
#include "setup/sections.hpp"

namespace shell {
namespace {

using ini::Variant;

// Gives a two-argument reader the three-argument shape that SectionReader demands. The reader is a
// template argument, not a runtime value, so each instantiation is an ordinary function whose
// address fits the function pointer in ImportRow and can stand in a constexpr table.
template <void (*F)(setup::RunState&, ini::IniReader&)>
void plain(setup::RunState& s, ini::IniReader& r, int) {
    // The slot is dropped here, which is why the rows that use this adapter simply carry 0.
    F(s, r);
}

// Category 0, in the order its sections are written.
constexpr WriterRow kMain[] = {
    {"Network addresses", setup::writeNetworkAddresses},
    {"Site information", setup::writeSiteInformation},
    {"AKA matching", setup::writeAkaMatching},
    {"Domain names", setup::writeDomainNames},
    {"Uplink manager", setup::writeUplinkManager},
    {"Uplink Options", setup::writeUplinkOptions},
    {"Pathnames", setup::writePathnames},
    {"Filenames", setup::writeFilenames},
    {"Origin lines", setup::writeOriginLines},
    {"archivers (DOS)", setup::writeArchiversDos},
    {"archivers (OS/2)", setup::writeArchiversOs2},
    {"external programs (DOS)", setup::writeExternalProgramsDos},
    {"external programs (OS/2)", setup::writeExternalProgramsOs2},
    {"External program options", setup::writeExternalProgramOptions},
    {"Global options", setup::writeGlobalOptions},
    {"Log options", setup::writeLogOptions},
    {"Area manager options", setup::writeAreaManagerOptions},
    {"Area manager recognition strings", setup::writeRecognitionStrings},
    {"Internet", setup::writeInternet},
    {"Months", setup::writeMonths},
    {"Days", setup::writeDays},
    {"Exclude files", setup::writeExcludeFiles},
    {"Fileecho options", setup::writeFileechoOptions},
};
// Even a category with one section needs a named array: Category stores only a span, so the rows
// must live in static storage that outlasts it.
constexpr WriterRow kFileFind[] = {{"Filefind message area", records::writeFileFinds}};
constexpr WriterRow kFileEcho[] = {{"File echo", records::writeFileEchos}};
constexpr WriterRow kHatch[] = {{"Hatch", records::writeHatches}};
constexpr WriterRow kMagic[] = {{"Magic filename", records::writeMagicNames}};
constexpr WriterRow kGroups[] = {{"Group", records::writeGroups}};
constexpr WriterRow kReports[] = {{"New file report", records::writeReports}};
constexpr WriterRow kNewFiles[] = {{"BBS new file report", records::writeNewFiles}};
constexpr WriterRow kAllFiles[] = {{"Allfiles list", records::writeAllFiles}};
// A category of its own, yet its writer comes from setup, because this section belongs to the
// setup record.
constexpr WriterRow kRequest[] = {{"Request processor", setup::writeRequestProcessor}};
// The only category besides the main one with several writers; the defaults come before the
// systems.
constexpr WriterRow kNodes[] = {{"Node manager defaults", records::writeNodeDefaults},
                                {"Node manager system", records::writeNodes}};
// Export only: no row of kImport carries this name.
constexpr WriterRow kFileAreas[] = {{"File area", records::writeFileAreas}};

// The position is the category number, so the main configuration must stay first and its label
// must match kMainLabel. Labels are padded with spaces to exactly 32 characters. An extra row
// fails to compile, but a missing one would silently leave an empty label with no writers at the
// end.
constexpr Category kCategoryTable[kCategories] = {
    {"Main configuration              ", kMain},
    {"FileFind areas                  ", kFileFind},
    {"Fileecho areas                  ", kFileEcho},
    {"Hatch configuration             ", kHatch},
    {"Magic filenames                 ", kMagic},
    {"Groups configuration            ", kGroups},
    {"New file reports                ", kReports},
    {"BBS New file directories        ", kNewFiles},
    {"ALLFILES lists                  ", kAllFiles},
    {"Request processor configuration ", kRequest},
    {"Nodes configuration             ", kNodes},
    {"BBS file areas                  ", kFileAreas},
};

// The index is the slot handed to the reader, so the order matters. The numeric names count from 1
// and the slots from 0: "7" is slot 6 and "10" is slot 9.
constexpr std::string_view kArchivers[] = {"ARC", "ARJ", "LHA", "PAK", "ZIP",
                                           "SQZ", "7",   "8",   "9",   "10"};

// The ten archiver sections of one platform, slots 0-9, and the four
// external-program sections, slots 10-13; one reader serves each family.
#define ARCHIVERS(variant, reader)                                                 \
    {kArchivers[0], variant, reader, 0}, {kArchivers[1], variant, reader, 1},      \
        {kArchivers[2], variant, reader, 2}, {kArchivers[3], variant, reader, 3},  \
        {kArchivers[4], variant, reader, 4}, {kArchivers[5], variant, reader, 5},  \
        {kArchivers[6], variant, reader, 6}, {kArchivers[7], variant, reader, 7},  \
        {kArchivers[8], variant, reader, 8}, {kArchivers[9], variant, reader, 9}
// Slots continue after the archivers' 0-9. Both platforms use the same four names and slots, so
// only the variant and the reader tell their rows apart.
#define EXTERNALS(variant, reader)                                                 \
    {"SCAN", variant, reader, 10}, {"EAC", variant, reader, 11},                   \
        {"GUS", variant, reader, 12}, {"Editor", variant, reader, 13}

// The import searches, in the order they run. Wherever the file's sections
// follow this order, the search finds the next header without a rewind.
constexpr ImportRow kImport[] = {
    {"Network addresses", Variant::Plain, plain<setup::readNetworkAddresses>, 0},
    {"AKA matching", Variant::Plain, plain<setup::readAkaMatching>, 0},
    {"Origin lines", Variant::Plain, plain<setup::readOriginLines>, 0},
    {"Domain names", Variant::Plain, plain<setup::readDomainNames>, 0},
    ARCHIVERS(Variant::Dos, setup::readArchiverDos),
    ARCHIVERS(Variant::Os2, setup::readArchiverOs2),
    {"Site information", Variant::Plain, plain<setup::readSiteInformation>, 0},
    {"Uplink manager", Variant::Plain, plain<setup::readUplinkManager>, 0},
    {"Uplink Options", Variant::Plain, plain<setup::readUplinkOptions>, 0},
    {"Pathnames", Variant::Plain, plain<setup::readPathnames>, 0},
    {"Filenames", Variant::Plain, plain<setup::readFilenames>, 0},
    EXTERNALS(Variant::Dos, setup::readExternalProgramDos),
    EXTERNALS(Variant::Os2, setup::readExternalProgramOs2),
    {"External program options", Variant::Plain, plain<setup::readExternalProgramOptions>, 0},
    {"Global options", Variant::Plain, plain<setup::readGlobalOptions>, 0},
    {"Log options", Variant::Plain, plain<setup::readLogOptions>, 0},
    {"Area manager options", Variant::Plain, plain<setup::readAreaManagerOptions>, 0},
    {"Area manager recognition strings", Variant::Plain, plain<setup::readRecognitionStrings>, 0},
    {"Internet", Variant::Plain, plain<setup::readInternet>, 0},
    {"Months", Variant::Plain, plain<setup::readMonths>, 0},
    {"Days", Variant::Plain, plain<setup::readDays>, 0},
    {"Exclude files", Variant::Plain, plain<setup::readExcludeFiles>, 0},
    {"Fileecho options", Variant::Plain, plain<setup::readFileechoOptions>, 0},
    {"Filefind message area", Variant::Plain, plain<records::readFileFinds>, 0},
    {"File echo", Variant::Plain, plain<records::readFileEchos>, 0},
    {"Hatch", Variant::Plain, plain<records::readHatches>, 0},
    {"Magic filename", Variant::Plain, plain<records::readMagicNames>, 0},
    {"Group", Variant::Plain, plain<records::readGroups>, 0},
    {"New file report", Variant::Plain, plain<records::readReports>, 0},
    {"BBS new file report", Variant::Plain, plain<records::readNewFiles>, 0},
    {"Allfiles list", Variant::Plain, plain<records::readAllFiles>, 0},
    {"Request processor", Variant::Plain, plain<setup::readRequestProcessor>, 0},
    {"Node manager defaults", Variant::Plain, plain<records::readNodeDefaults>, 0},
    {"Node manager system", Variant::Plain, plain<records::readNodes>, 0},
};
#undef ARCHIVERS
#undef EXTERNALS

// The 58 are 30 plain rows plus 28 from the macros, (10 + 4) for each of two platforms. This
// catches a row dropped or added by accident, but not a wrong name, slot or order.
static_assert(std::size(kImport) == 58);

}  // namespace

// The span refers to a static table, so it stays valid for the whole run and can be indexed by
// category number.
std::span<const Category> categories() { return kCategoryTable; }
// Callers must keep the row order, which differs from the export order: "Site information" is
// written second but searched for after 24 other rows.
std::span<const ImportRow> importSearches() { return kImport; }

}  // namespace shell
