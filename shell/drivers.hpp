#pragma once
// The export and the import on the screens: the check list and the file
// name prompts, around the conversion of engine/convert.hpp.
#include <span>
#include <string>

#include "engine/convert.hpp"
#include "setup/run_state.hpp"

namespace shell {

using engine::kAllCategories;
class Screens;

// The export on the screens: the check list, then (interactive run) the
// " Export filename " prompt, then the export with the marks cleared as the
// categories are written. Esc at the prompt goes back to the list with the
// selection kept. An unattended run gives the list `keys` (by default F2
// and Enter: every category) and writes iniPath (by default ORVANE.INI in
// the processor directory). What the export did; with nothing selected,
// a result of no export (not failed, nothing written).
engine::ExportResult exportFromCheckList(setup::RunState& state, Screens& ui, std::span<const int> keys = {},
                                         const std::string& iniPath = {});

// The import on the screens: the " Import Filename " prompt, then the
// import; Esc at the prompt returns at once, with a result of no import.
engine::ImportResult importFromPrompt(setup::RunState& state, Screens& ui);

}  // namespace shell
