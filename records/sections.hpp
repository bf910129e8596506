#pragma once
// The record-file sections' writers and readers, as the drivers call them.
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

}  // namespace records
