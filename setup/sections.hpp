#pragma once
// The setup sections' writers and readers, as the drivers call them.
#include <span>

#include "ini/fields.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "setup/run_state.hpp"

namespace setup {

void writeNetworkAddresses(RunState& s, ini::IniWriter& w);
void readNetworkAddresses(RunState& s, ini::IniReader& r);
void writeAkaMatching(RunState& s, ini::IniWriter& w);
void readAkaMatching(RunState& s, ini::IniReader& r);
void writeDomainNames(RunState& s, ini::IniWriter& w);
void readDomainNames(RunState& s, ini::IniReader& r);
void writeOriginLines(RunState& s, ini::IniWriter& w);
void readOriginLines(RunState& s, ini::IniReader& r);

void writeUplinkManager(RunState& s, ini::IniWriter& w);
void readUplinkManager(RunState& s, ini::IniReader& r);
void writeUplinkOptions(RunState& s, ini::IniWriter& w);
void readUplinkOptions(RunState& s, ini::IniReader& r);

void writeAreaManagerOptions(RunState& s, ini::IniWriter& w);
void readAreaManagerOptions(RunState& s, ini::IniReader& r);
void writeRecognitionStrings(RunState& s, ini::IniWriter& w);
void readRecognitionStrings(RunState& s, ini::IniReader& r);
void writeMonths(RunState& s, ini::IniWriter& w);
void readMonths(RunState& s, ini::IniReader& r);
void writeDays(RunState& s, ini::IniWriter& w);
void readDays(RunState& s, ini::IniReader& r);
void writeExcludeFiles(RunState& s, ini::IniWriter& w);
void readExcludeFiles(RunState& s, ini::IniReader& r);

void writeFileechoOptions(RunState& s, ini::IniWriter& w);
void readFileechoOptions(RunState& s, ini::IniReader& r);

void writeInternet(RunState& s, ini::IniWriter& w);
void readInternet(RunState& s, ini::IniReader& r);
void writeRequestProcessor(RunState& s, ini::IniWriter& w);
void readRequestProcessor(RunState& s, ini::IniReader& r);

void writeSiteInformation(RunState& s, ini::IniWriter& w);
void readSiteInformation(RunState& s, ini::IniReader& r);
void writePathnames(RunState& s, ini::IniWriter& w);
void readPathnames(RunState& s, ini::IniReader& r);
void writeFilenames(RunState& s, ini::IniWriter& w);
void readFilenames(RunState& s, ini::IniReader& r);

// One writer per platform writes all ten archiver sections, another the
// four external-program sections. The readers fill one slot each: archiver
// slots 0-9, external programs 10 "SCAN", 11 "EAC", 12 "GUS", 13 "Editor".
void writeArchiversDos(RunState& s, ini::IniWriter& w);
void writeArchiversOs2(RunState& s, ini::IniWriter& w);
void readArchiverDos(RunState& s, ini::IniReader& r, int slot);
void readArchiverOs2(RunState& s, ini::IniReader& r, int slot);
void writeExternalProgramsDos(RunState& s, ini::IniWriter& w);
void writeExternalProgramsOs2(RunState& s, ini::IniWriter& w);
void readExternalProgramDos(RunState& s, ini::IniReader& r, int slot);
void readExternalProgramOs2(RunState& s, ini::IniReader& r, int slot);
void writeExternalProgramOptions(RunState& s, ini::IniWriter& w);
void readExternalProgramOptions(RunState& s, ini::IniReader& r);

void writeGlobalOptions(RunState& s, ini::IniWriter& w);
void readGlobalOptions(RunState& s, ini::IniReader& r);
void writeLogOptions(RunState& s, ini::IniWriter& w);
void readLogOptions(RunState& s, ini::IniReader& r);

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
}  // namespace tables

}  // namespace setup
