#pragma once
// The scripting words of the command line. ONLY: picks export categories by
// name or number; GET: prints single values, records or sections of the
// configuration; SET: changes existing values and imports the result.
//
// What they find and change is decided in engine/script.hpp; here they are
// printed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace shell {

// The categories of a comma-separated list: each item a number from 1 to
// 12 in check-list order, or the start of a check-list label (any letter
// case) that no other label shares; a whole label always names its own
// category. nullopt for an item that names no category or more than one,
// with `error` saying so and listing the names.
std::optional<std::uint32_t> categoriesNamed(std::string_view list, std::string& error);

// The keys that leave the check list with exactly `selection` marked: Space
// on each category to mark, Down on the others, then Enter.
std::vector<int> checkListKeys(std::uint32_t selection);

// ONLY: with CHECK: and PLAN:. A file system over another on which, once
// restrict() has named the INI file, that file reads with every line of
// the sections of the categories not selected turned into a comment line
// (each of its characters but the line end a ";"): the import passes them
// over, and every other line keeps its place and its number.
class OnlyCategoriesFs final : public platform::ForwardingFs {
public:
    OnlyCategoriesFs(platform::FileSystem& base, std::uint32_t selection)
        : ForwardingFs(base), selection_(selection) {}
    void restrict(std::string iniPath) { iniPath_ = std::move(iniPath); }
    std::unique_ptr<platform::InFile> openRead(const std::string& path) override;

private:
    std::uint32_t selection_;
    std::string iniPath_;
};

// GET: prints on `out` what path names: "section" (the whole section),
// "section/key", "section/record" (the record's block) or
// "section/record/key". Values are printed as the export writes them after
// "=", one per line; a key that repeats prints every value. In a record
// name "\/" stands for "/" and "\\" for "\". Diagnostics go to s.console.
// Exit code 0, or 1 when nothing is found.
int getValues(setup::RunState& s, platform::Console& out, std::string_view path);

// LIST: prints every value of the configuration, or of what path names
// (as for GET:), one "path=value" line each in the order of the export,
// with the paths GET: takes ("File echo/ARTWORK/Keep #=10", a record named
// by the value of its first key, a numbered key with one blank before its
// number) and the values GET: prints; a key that repeats has a line for
// each value. Diagnostics go to s.console. Exit code 0, or 1 when path
// names nothing.
int listValues(setup::RunState& s, platform::Console& out, std::string_view path);

// SET: each assignment is "path=value" with a path to one existing key
// ("section/key" or "section/record/key"). The touched sections are
// exported whole, the values replaced, and exactly those sections imported
// by the normal import, so no other file is rebuilt. Prints the changes on
// `out`. Nothing at all is changed when a path names no existing key, names
// a key more than once, or a value would be refused by the import; the exit
// code is then 1. Otherwise the exit code of the import.
// `force` (FORCE): values the import would not store as typed are stored
// as it stores them, not refused.
int setValues(setup::RunState& s, platform::Console& out, const std::vector<std::string>& assignments,
              bool force = false);

}  // namespace shell
