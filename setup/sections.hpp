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

void writeUplinkManager(RunState& s, ini::IniWriter& w);
void readUplinkManager(RunState& s, ini::IniReader& r);
void writeUplinkOptions(RunState& s, ini::IniWriter& w);
void readUplinkOptions(RunState& s, ini::IniReader& r);

}  // namespace setup
