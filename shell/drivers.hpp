#pragma once
// The two main operations: export the selected categories to an INI file,
// and import an INI file, writing SETUP.ORV back when it changed.
#include <cstdint>
#include <string>

#include "setup/run_state.hpp"

namespace shell {

inline constexpr std::uint32_t kAllCategories = 0xFFF;

// Writes the INI file at iniPath through a temporary in its folder, so a
// failed export leaves the old file as it was. Nothing is created when the
// selection is empty. False (and state.failed) on any write error.
bool exportDriver(setup::RunState& state, std::uint32_t selection, const std::string& iniPath);

// Runs every section search on the INI file, then the setup write-back.
bool importDriver(setup::RunState& state, const std::string& iniPath);

// The setup write-back: SETUP.TMP is written completely and flushed to disk
// before SETUP.ORV is backed up (SETUP.BRV) and replaced. On any failure
// SETUP.ORV stays as it was and SETUP.TMP is removed.
bool writeBackSetup(setup::RunState& state);

}  // namespace shell
