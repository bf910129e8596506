#pragma once
// Values the import does not store as they were typed. The import stores
// them as it always has (and logs nothing: ZUTRA.LOG is for keys it cannot
// use); each is collected here with its line, for CHECK: and PLAN: to show
// and for the import's result line to count. One sink per run, owned by the
// run's log, so that every reader that logs a bad key can name a value too.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ini/codecs.hpp"

namespace ini {

class IniReader;

struct ValueWarning {
    std::uint32_t line = 0;  // the INI line that gives the value
    // "\"Days to keep on hold=two weeks\" is stored as 0 (a number from 0 to
    // 365)": code page 437, as the file has it, without "PATH:LINE: warning: ".
    std::string text;
};

class Warnings {
public:
    // The value of the reader's current line.
    void add(const IniReader& r, const NotAsTyped& why);
    // The value `value` of key `key` (as the line has it) on `line`.
    void add(std::uint32_t line, std::string_view key, std::string_view value, std::uint64_t length,
             const NotAsTyped& why);

    // Warnings so far; those past the first kKept are counted, not kept, so
    // that a file of millions of doubtful lines cannot fill the memory.
    std::uint64_t count() const;
    static constexpr std::size_t kKept = 100000;
    // The kept warnings after the first `from` found, in file order (by
    // line; on one line in the order found).
    std::vector<ValueWarning> inFileOrder(std::size_t from = 0) const;
    // Those of a part of the run done on another thread, added after these
    // as if found now; `other` is left empty.
    void takeOver(Warnings& other);

private:
    mutable std::mutex lock_;  // sections may be read on threads of their own
    std::vector<ValueWarning> kept_;
    std::uint64_t count_ = 0;
};

// "PATH:LINE: warning: TEXT" as CHECK: and PLAN: print a warning.
std::string warningLine(std::string_view iniPath, const ValueWarning& w);

}  // namespace ini
