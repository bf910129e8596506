#pragma once
// How one fuzz input carries the processor's binary files: chunks of a
// selector byte, a 16-bit little-endian length and that many bytes. The
// selector (modulo the number of files) names SETUP.ORV, FILEAREA.ORV or
// NAME.ORV / NAME.IDX of a row of the record-file table; chunks for the same
// file follow each other in it; a chunk cut short by the end of the input
// keeps what is there. So every input is some directory, and the table's
// rows (present and future) are all reachable.
//
// The harnesses run the whole program on a file system wholly in memory
// (OverlayFs over nothing): an execution costs the program's own work, not
// twenty file writes and their syncs, and the checks look at the files the
// run left there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commit.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "platform/host.hpp"
#include "records/framework.hpp"
#include "setup/record.hpp"
#include "shell/startup.hpp"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<std::string> fileNames() {
    std::vector<std::string> names{"SETUP.ORV", "FILEAREA.ORV"};
    for (const records::RecordFile* f : records::recordFiles()) {
        names.push_back(std::string(f->name) + ".ORV");
        names.push_back(std::string(f->name) + ".IDX");
    }
    return names;
}

inline std::map<std::string, Bytes> unpack(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> names = fileNames();
    // Two passes over the chunks: the first adds up each file's length, so
    // the second copies every byte once into a file of the right size.
    std::vector<std::optional<Bytes>> chunks(names.size());
    std::vector<std::size_t> lengths(names.size(), 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t at = 0;
        while (at < size) {
            const std::size_t file = data[at] % names.size();
            std::size_t length = 0;
            if (at + 1 < size) length = data[at + 1];
            if (at + 2 < size) length |= std::size_t{data[at + 2]} << 8;
            at += 3;
            if (!chunks[file]) chunks[file].emplace().reserve(lengths[file]);
            if (at >= size) break;
            std::size_t n = length < size - at ? length : size - at;
            if (pass == 0) lengths[file] += n;
            else chunks[file]->insert(chunks[file]->end(), data + at, data + at + n);
            at += n;
        }
        if (pass == 0) std::fill(chunks.begin(), chunks.end(), std::nullopt);
    }
    std::map<std::string, Bytes> files;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (chunks[i]) files.emplace(names[i], std::move(*chunks[i]));
    return files;
}

// The run's current directory (where ZUTRA.LOG goes) and, below it, the
// processor directory, both in memory.
inline const std::string kHome = "/fuzz";
inline const std::string kDir = kHome + "/orvane/";

// A file system in memory holding these files in the processor directory.
inline void putAll(platform::OverlayFs& fs, const std::map<std::string, Bytes>& files) {
    for (const auto& [name, bytes] : files) fs.put(kDir + name, bytes);
}
inline void putAll(platform::OverlayFs& fs, std::map<std::string, Bytes>&& files) {
    for (auto& [name, bytes] : files) fs.put(kDir + name, std::move(bytes));
}

// What no run may leave in the processor directory: the busy mark, the
// commit journal, a temporary of a fixed name (SETUP.TMP, NAME.TMP) or a
// uniquely named one (NAME.IDX.<suffix>, ORVANE.INI.<suffix>, NAME.BRV.cpy);
// the INI file's base (ORVANE.INI.BASE) is a run's product, not a leftover.
// Names are compared by loops of their own: the fuzzer intercepts and
// traces every call of memcmp, and these checks run after every execution.
inline bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}
inline bool leftBehind(std::string_view name) {
    if (sameText(name, "ORVANE.BSY") || sameText(name, platform::kJournalName)) return true;
    // The base a finished export or import keeps beside the INI file.
    if (sameText(name, "ORVANE.INI.BASE")) return false;
    int dots = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '.') continue;
        if (++dots == 2 || sameText(name.substr(i, 4), ".TMP")) return true;
    }
    return false;
}

// The names of the processor directory's files that a run over a lower
// layer wrote, created or removed (temporaries that came and went are not
// among them).
inline std::set<std::string> changedNames(platform::OverlayFs& fs) {
    std::set<std::string> names;
    for (const std::string& path : fs.changed())
        if (sameText(std::string_view(path).substr(0, kDir.size()), kDir)) names.insert(path.substr(kDir.size()));
    return names;
}

// Something in the processor directory that no run may leave.
inline bool anythingLeftBehind(platform::OverlayFs& fs) {
    if (auto names = fs.list(kDir))
        for (const std::string& name : *names)
            if (leftBehind(name)) return true;
    return false;
}

// The console of a fuzz run: the messages are kept for the checks; the
// status lines, hundreds in a run, are not looked at.
class MessagesConsole final : public platform::Console {
public:
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view) override {}
    void message(std::string_view text) override { messages += text; }
    std::string messages;
};

// One whole unattended run of the DOS build; its exit code, and what it
// wrote to the console into messages when given.
inline int run(platform::FileSystem& fs, std::vector<std::string> args, std::string* messages = nullptr) {
    MessagesConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{fs, console, probe};
    shell::Environment env{std::move(args), std::nullopt, kHome, false};
    int code = shell::runProgram(env, services, setup::Build::Dos);
    if (messages) *messages = console.messages;
    return code;
}

inline Bytes pack(const std::map<std::string, Bytes>& files) {
    const std::vector<std::string> names = fileNames();
    Bytes out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto it = files.find(names[i]);
        if (it == files.end()) continue;
        const Bytes& b = it->second;
        std::size_t at = 0;
        do {
            std::size_t n = b.size() - at < 0xFFFF ? b.size() - at : 0xFFFF;
            out.push_back(static_cast<std::uint8_t>(i));
            out.push_back(static_cast<std::uint8_t>(n));
            out.push_back(static_cast<std::uint8_t>(n >> 8));
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        } while (at < b.size());
    }
    return out;
}

}  // namespace fuzz
