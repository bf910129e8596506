#pragma once
// EDIT:, the whole edit cycle in one command: an export to a private file
// beside the processor's files, the sysop's editor on it, what PLAN: says of
// the edited text, and the import once the sysop agrees. Each step is the
// mode of its own (EXPORT:, PLAN:, IMPORT:, each with INI: naming the file),
// run as the command line would run it: the same checks, the same busy mark
// (held only while a step runs, never while the editor is open), the same
// output and exit codes.
#include "setup/run_state.hpp"
#include "shell/words.hpp"

namespace shell {

// Exit code 0 when nothing changed or the import was clean, 1 when the
// sysop said no (the edited file is kept and named) or a step failed, else
// the import's.
int editConfiguration(const CommandLine& cl, const Environment& env, Services& sv, setup::Build build);

}  // namespace shell
