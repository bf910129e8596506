#pragma once
// What the reliability tests share: a processor directory with every record
// file of the table, made from the table alone (so record files added to the
// table are covered without a change here), and a whole unattended run of
// the program in-process, on any file system.
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "ini/bytes.hpp"
#include "platform/console.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "records/framework.hpp"
#include "setup/record.hpp"
#include "shell/startup.hpp"

namespace fixture::reliability {

// The build runs under the sanitizers, whose runtime needs memory and file
// descriptors of its own (it tests whether memory is readable through a
// pipe): limits of either measure it, not the program.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

using Files = std::map<std::string, Bytes>;

inline std::size_t recordSizeFor(const records::RecordFile& f, std::uint8_t systems) {
    return f.baseSize + std::size_t{f.perSystem} * systems;
}

// `count` records of file f: all zero but for what names a record (its key
// text, group number, position or address, so the index keeps it) and its
// extra bytes, which get pseudo-random values. Returns NAME.ORV.
inline Bytes tableRecords(const records::RecordFile& f, std::uint8_t systems, int count,
                          const std::string& tag, std::uint32_t seed) {
    const std::size_t size = recordSizeFor(f, systems);
    Bytes data(size * static_cast<std::size_t>(count), 0);
    Xorshift rng(seed | 1);
    for (int k = 0; k < count; ++k) {
        std::uint8_t* r = data.data() + size * static_cast<std::size_t>(k);
        switch (f.keyText) {
        case records::KeyText::String: {
            std::string t = tag + std::to_string(k);
            t.resize(std::min<std::size_t>(t.size(), f.keyRoom));
            r[f.keyAt] = static_cast<std::uint8_t>(t.size());
            std::memcpy(r + f.keyAt + 1, t.data(), t.size());
            break;
        }
        case records::KeyText::NumberSet: r[f.keyAt + (k + 1) / 8] |= 1u << ((k + 1) % 8); break;
        case records::KeyText::Number16: ini::put16(r + f.keyAt, static_cast<std::uint16_t>(k + 1)); break;
        case records::KeyText::Address:
            ini::putAddress(r + f.keyAt, ini::Address{2, 280, static_cast<std::uint16_t>(k + 1), 0});
            break;
        }
        for (const records::ExtraBytes& e : f.extras) {
            for (std::size_t i = 0; i < e.size; ++i) r[e.at + i] = static_cast<std::uint8_t>(rng.next());
        }
    }
    return data;
}

// NAME.IDX for the records of data, in file order.
inline Bytes tableIndex(const records::RecordFile& f, const Bytes& data, std::size_t size) {
    Bytes idx;
    for (std::size_t n = 0; n * size < data.size(); ++n) {
        const std::uint8_t* r = data.data() + n * size;
        for (const records::EntryPart& p : f.entry) idx.insert(idx.end(), r + p.from, r + p.from + p.size);
        idx.push_back(static_cast<std::uint8_t>(n));
        idx.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    return idx;
}

// Writes NAME.ORV and NAME.IDX of every record file of the table.
inline void writeAllRecordFiles(const TempDir& dir, std::uint8_t systems, int count,
                                const std::string& tag, std::uint32_t seed) {
    for (const records::RecordFile* f : records::recordFiles()) {
        Bytes data = tableRecords(*f, systems, count, tag, seed++);
        dir.write(std::string(f->name) + ".ORV", data);
        dir.write(std::string(f->name) + ".IDX", tableIndex(*f, data, recordSizeFor(*f, systems)));
    }
}

// The files the processor reads: SETUP.ORV and every NAME.ORV and NAME.IDX.
inline std::vector<std::string> processorFiles() {
    std::vector<std::string> names{"SETUP.ORV"};
    for (const records::RecordFile* f : records::recordFiles()) {
        names.push_back(std::string(f->name) + ".ORV");
        names.push_back(std::string(f->name) + ".IDX");
    }
    return names;
}

// One whole run of the program, unattended, in-process.
struct Outcome {
    int code = -1;
    std::string messages;  // everything written to the console
    std::string log;       // ZUTRA.LOG of the run's current directory
};

inline Outcome runUnattended(platform::FileSystem& fs, const std::vector<std::string>& args, const TempDir& cwd,
                             setup::Build build = setup::Build::Dos) {
    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{fs, console, probe};
    std::string here = cwd.path().substr(0, cwd.path().size() - 1);
    shell::Environment env{args, std::nullopt, here, false};
    Outcome o;
    o.code = shell::runProgram(env, services, build);
    o.messages = console.messages;
    o.log = cwd.exists("ZUTRA.LOG") ? fixture::logEntries(cwd.readText("ZUTRA.LOG")) : "";
    return o;
}

inline Outcome runUnattended(platform::FileSystem& fs, const std::string& arg, const TempDir& cwd,
                             setup::Build build = setup::Build::Dos) {
    return runUnattended(fs, std::vector<std::string>{arg}, cwd, build);
}

// What the processor reads is whole: every NAME.ORV a number of records of
// the size SETUP.ORV gives, every NAME.IDX whole entries, each naming a
// record of its file and made of that record's bytes. Empty when so, else
// the first file that is not.
inline std::string notWhole(const Files& files) {
    auto setup = files.find("SETUP.ORV");
    if (setup == files.end() || setup->second.size() != setup::kSetupSize) return "SETUP.ORV";
    const std::uint8_t systems = setup->second[setup::off::kNumberOfSystems];
    for (const records::RecordFile* f : records::recordFiles()) {
        const std::string name(f->name);
        auto orv = files.find(name + ".ORV"), idx = files.find(name + ".IDX");
        if (orv == files.end() && idx == files.end()) continue;
        if (orv == files.end() || idx == files.end()) return name;
        const std::size_t size = recordSizeFor(*f, systems);
        const Bytes &data = orv->second, &index = idx->second;
        if (data.size() % size != 0 || index.size() % f->entrySize != 0) return name;
        for (std::size_t at = 0; at < index.size(); at += f->entrySize) {
            const std::uint8_t* e = index.data() + at;
            std::size_t n = e[f->entrySize - 2] | std::size_t{e[f->entrySize - 1]} << 8;
            if ((n + 1) * size > data.size()) return name;
            std::size_t pos = 0;
            for (const records::EntryPart& p : f->entry) {
                if (std::memcmp(e + pos, data.data() + n * size + p.from, p.size) != 0) return name;
                pos += p.size;
            }
        }
    }
    return {};
}

// A processor directory before an import: SETUP.ORV, every record file and
// two older backups, with the export of another directory (other records,
// another origin line, one more export system per fileecho area unless
// moreSystems is false) as its
// ORVANE.INI, so that the import changes SETUP.ORV and every record file
// the program has a section for.
inline constexpr std::uint8_t kSystems = 2;

inline SetupBuilder setupWith(std::string_view origin, std::uint8_t systems = kSystems) {
    SetupBuilder b;
    b.processorDefaults().numberOfSystems(systems).address(0, "2:280/1").address(1, "2:280/1.5");
    b.akaMatch(0, 2, 280, 1).domain(0, 2, "fidonet").origin(1, origin);
    return b;
}

inline void prepareFullImport(const TempDir& proc, bool moreSystems = true) {
    const std::uint8_t systems = moreSystems ? kSystems + 1 : kSystems;
    TempDir source, cwd;
    setupWith("After the import", systems).writeTo(source);
    writeAllRecordFiles(source, systems, 3, "NEW", 100);
    Outcome exported = runUnattended(platform::realFileSystem(), "EXPORT:" + source.path(), cwd);
    if (exported.code != shell::kExitOk) throw std::runtime_error("export failed: " + exported.messages);

    setupWith("Before the import").writeTo(proc);
    writeAllRecordFiles(proc, kSystems, 2, "OLD", 1);
    proc.write("SETUP.BRV", "an older backup of SETUP.ORV");
    proc.write("FAREAS.BRV", "an older backup of FAREAS.ORV");
    proc.write("ORVANE.INI", source.read("ORVANE.INI"));
}

}  // namespace fixture::reliability
