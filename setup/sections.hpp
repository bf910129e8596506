#pragma once
// The setup sections' writers and readers, as the drivers call them.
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

}  // namespace setup
