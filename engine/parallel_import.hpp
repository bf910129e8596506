#pragma once
// An import's sections on several threads. The searches go one after the
// other on this thread, as a one-thread import makes them; each setup
// section is read here as it is found, and each record section, once its
// header is found, is read by a thread of its own from where its lines
// begin, while this thread passes over them to the next header. What the
// sections say and log waits until all are read, then goes to the run's
// console and log in the order of the searches, and what they set joins
// the run's values in that order: the files, the log, what the run prints
// and its exit code are those of one thread.
#include <optional>
#include <string>

#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace engine {

// Every section search of the import on `in` (the INI file, at its top),
// each record file's temporaries added to state.commits. An input that
// cannot be read at several places at once (a UTF-8 file, converted as it
// is read) is copied into a scratch file in `folder` (the INI file's) and
// read there. Nullopt when the run is to read its sections one after the
// other instead, with nothing said, logged or kept, and `in` at its top:
// it may use one thread, no scratch file can be had, or a line was longer
// than the reader keeps (how many such lines the import counts depends on
// the order in which its reader meets them). Otherwise whether any section
// was found.
std::optional<bool> importInParallel(setup::RunState& s, platform::InFile& in, const std::string& folder);

}  // namespace engine
