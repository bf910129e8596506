#pragma once
// The setup sections by name, for the code and the tests that run one of
// them. A section named by the catalogue only needs no line here: the
// catalogue declares it (engine/catalogue.cpp).
#include <array>
#include <span>

#include "ini/fields.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "setup/record.hpp"
#include "setup/run_state.hpp"
#include "setup/section.hpp"

namespace setup {

// The sections of the setup record, each described beside its code.
extern const Section kNetworkAddressesSection;
extern const Section kAkaMatchingSection;
extern const Section kDomainNamesSection;
extern const Section kOriginLinesSection;

extern const Section kUplinkManagerSection;
extern const Section kUplinkOptionsSection;

extern const Section kAreaManagerOptionsSection;
extern const Section kRecognitionStringsSection;
extern const Section kMonthsSection;
extern const Section kDaysSection;
extern const Section kExcludeFilesSection;

extern const Section kFileechoOptionsSection;

extern const Section kInternetSection;
extern const Section kRequestProcessorSection;

extern const Section kSiteInformationSection;
extern const Section kPathnamesSection;
extern const Section kFilenamesSection;

// One section per platform writes all ten archiver sections, another the
// four external-program sections; those are read one by one, as parts of
// the section that writes them.
extern const Section kArchiversDosSection;
extern const Section kArchiversOs2Section;
extern const Section kExternalProgramsDosSection;
extern const Section kExternalProgramsOs2Section;
// Archiver entries 0-9 ("ARC" to "10"); "SCAN", "EAC", "GUS", "Editor".
extern const std::array<Section, kArchiverEntries> kArchiverDosSections;
extern const std::array<Section, kArchiverEntries> kArchiverOs2Sections;
extern const std::array<Section, 4> kExternalProgramDosSections;
extern const std::array<Section, 4> kExternalProgramOs2Sections;
extern const Section kExternalProgramOptionsSection;

extern const Section kGlobalOptionsSection;
extern const Section kLogOptionsSection;

// The field tables behind these sections, for checks over the whole record.
// Offsets are setup-record offsets, except archiverEntry() (within one
// archiver entry) and externalPrograms() (within one external program block).
namespace tables {
std::span<const ini::Field> siteInformation();
std::span<const ini::Field> pathnames();
std::span<const ini::Field> filenames();
std::span<const ini::Field> archiverEntry();
std::span<const ini::Field> externalPrograms();
std::span<const ini::Field> externalProgramOptions();
std::span<const ini::Field> globalOptions();
std::span<const ini::Field> logOptions();
std::span<const ini::Field> requestProcessor();
}  // namespace tables

}  // namespace setup
