// The key reference against what the export writes: every key of every
// section an export of the example and of generated directories writes has
// its entry, and every entry is a key some export writes; KEYS: and the
// manual page zutra-ini(5) say the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "directory_roundtrip.hpp"
#include "fixture.hpp"
#include "platform/cp437.hpp"
#include "programs.hpp"
#include "shell/keys.hpp"

using namespace fixture;

namespace {

using Keys = std::set<std::pair<std::string, std::string>>;

// A key without its number, as the reader splits a key: the trailing blanks
// and digits ("Aka  3", "Phone 2").
std::string bare(std::string key) {
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::size_t end = key.size();
    while (end > 0 && key[end - 1] >= '0' && key[end - 1] <= '9') --end;
    if (end == key.size() || end == 0) return key;
    key.resize(end);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

// The keys of an exported text, by section, from the sections an import
// reads. The lines of [Exclude files] are the section's keyless entry,
// which the reference names by a quoted word.
Keys exportedKeys(const std::string& ini) {
    Keys keys;
    std::string section;
    for (std::string line : linesOf(ini)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.size() - 2);
            if (section == "ORVANE.INI INFO" || section.starts_with("File area ")) section.clear();
            continue;
        }
        if (section.empty()) continue;
        // [Exclude files] has no keys: each line is one quoted pattern.
        keys.insert({section, section == "Exclude files" ? "\"pattern\"" : bare(line.substr(0, line.find('=')))});
    }
    return keys;
}

Keys referenceKeys() {
    Keys keys;
    for (const shell::SectionEntry& s : shell::keyReference())
        for (const std::string& name : s.names)
            for (const shell::KeyEntry& k : s.keys) keys.insert({name, bare(k.key)});
    return keys;
}

std::string exportOf(const TempDir& proc) {
    ProgramDirs d;
    auto r = runWithStreams(ZUTRA_BIN, {"EXPORT:" + proc.path(), "INI:-", "QUIET"}, d.cwd.path(), d.sem.path());
    // Generated directories hold records no index entry names, which the
    // export says with exit code 2.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.err;
    return r.out;
}

// Every key that the example and generated directories export.
const Keys& exported() {
    static const Keys keys = [] {
        Keys all;
        TempDir example;
        for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE))
            std::filesystem::copy_file(e.path(), example.file(e.path().filename().string()));
        all = exportedKeys(exportOf(example));
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            TempDir proc;
            generatedDirectory(seed).writeTo(proc);
            Keys more = exportedKeys(exportOf(proc));
            all.insert(more.begin(), more.end());
        }
        return all;
    }();
    return keys;
}

std::vector<std::pair<std::string, std::string>> difference(const Keys& a, const Keys& b) {
    std::vector<std::pair<std::string, std::string>> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

void expectSameKeys(const Keys& got, const std::string& what) {
    for (const auto& [section, key] : difference(exported(), got))
        ADD_FAILURE() << what << " lacks [" << section << "] " << key;
    for (const auto& [section, key] : difference(got, exported()))
        ADD_FAILURE() << what << " has [" << section << "] " << key << ", which no export writes";
}

}  // namespace

TEST(KeyReference, HasAnEntryForEveryKeyAnExportWritesAndNoOther) {
    ASSERT_GT(exported().size(), 300u);
    expectSameKeys(referenceKeys(), "the reference");
    for (const shell::SectionEntry& s : shell::keyReference()) {
        for (const shell::KeyEntry& k : s.keys) {
            SCOPED_TRACE(s.names.front() + "/" + k.key);
            EXPECT_FALSE(k.kind.empty());
            EXPECT_FALSE(k.meaning.empty());
        }
    }
}

TEST(KeyReference, KeysPrintsEveryEntryAndOneSectionOrKey) {
    ProgramDirs d;
    const std::vector<std::string> utf8{"LC_ALL=C.UTF-8"};
    auto all = runWithStreams(ZUTRA2_BIN, {"KEYS:"}, d.cwd.path(), d.sem.path(), "", utf8);
    ASSERT_EQ(all.exitCode, 0) << all.err;
    Keys printed;
    std::string section;  // of the last "[section] FILE: what it holds" line
    for (const std::string& line : linesOf(all.out)) {
        if (line.empty()) continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find("] ") - 1);
            continue;
        }
        // "section/key: what it is"
        ASSERT_TRUE(line.starts_with(section + "/")) << line;
        auto key = platform::utf8ToCp437(line.substr(section.size() + 1, line.find(": ") - section.size() - 1));
        ASSERT_TRUE(key) << line;
        printed.insert({*platform::utf8ToCp437(section), bare(*key)});
    }
    expectSameKeys(printed, "KEYS:");

    struct Case {
        std::string which;
        int code;
        std::string out;  // the first line
        std::string locale = "C.UTF-8";
    } cases[] = {
        {"Global options/Days to keep on hold", 0,
         "number 0\u2013365 (others are brought into the range); days a file stays on hold for a system before it is "
         "removed"},
        {"global OPTIONS/days to keep on hold", 0,
         "number 0\u2013365 (others are brought into the range); days a file stays on hold for a system before it is "
         "removed"},
        {"Network addresses/Aka 3", 0,
         "address zone:net/node.point; numbered 1\u201340; empty entries are not written; the other addresses"},
        {"Uplink manager/\u251C\u2500Password", 0, "text in quotes; the password for the uplink's area manager"},
        {"Global options/Log style", 0,
         "one of (0) FrontDoor, (1) D'Bridge, (2) RemoteAccess, (3) SuperBBS, (4) BinkleyTerm, (5) Portal Of Power; "
         "the format of the processor's log"},
        {"File echo/Tag", 0, "text in quotes, up to 40 characters; the area's tag; starts its block; kept in the letter case given"},
        {"Fileecho options/Min HD space to import", 0,
         "number 0 (off) or 100\u201365535 (others are brought into the range); stored in SETUP.ORV bytes "
         "15793\u201315794, passed through as it is"},
        // The archivers' two switches lines are one entry that says so;
        // their other keys stand once.
        {"ARC (DOS)/\u251C\u2500Switches", 0,
         "text in quotes, up to 20 characters; after each program line, for it; the switches of the program above"},
        {"ARC (DOS)/Signature", 0, "text in quotes, up to 29 characters; the bytes that identify an archive of this kind"},
        {"Hatch/Template", 1, ""},
        {"ARC (OS/2)", 0, "[ARC (OS/2)] SETUP.ORV: one archiver of a platform: how to pack and unpack it and how to recognise it"},
        {"No such section", 1, ""},
        // Elsewhere the keys are their code page 437 bytes, and a range says to.
        {"Uplink manager/\xC3\xC4Password", 0, "text in quotes; the password for the uplink's area manager", "C"},
        {"Global options/UTC offset", 0, "number -12 to 12 (others are brought into the range); hours between local time and UTC", "C"},
        {"Uplink manager", 0, "[Uplink manager] SETUP.ORV: up to 20 uplinks, each a block starting with Uplink system; "
                              "the import replaces the whole table", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        auto r = runWithStreams(ZUTRA_BIN, {"KEYS:" + c.which}, d.cwd.path(), d.sem.path(), "", {"LC_ALL=" + c.locale});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out);
        EXPECT_EQ(r.err.empty(), c.code == 0) << r.err;
    }
    EXPECT_FALSE(d.cwd.exists("ZUTRA.LOG"));
}

TEST(KeyReference, ManualPageHasAnEntryForEveryKey) {
    std::ifstream in(std::string(ZUTRA_BUILD_DIR) + "/zutra-ini.5");
    ASSERT_TRUE(in) << "the build writes zutra-ini.5";
    std::string page((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(page.starts_with(".\\\" Made from the field tables")) << page.substr(0, 80);
    EXPECT_NE(page.find(".TH ZUTRA-INI 5 \"\" \"zutra " ZUTRA_VERSION "\""), std::string::npos);
    // ".SS" lists a section's names in brackets, ".B" names each key.
    // Text of a page line, in code page 437: "\\e" a backslash, "\\-" a
    // hyphen, "\\[uXXXX]" a character.
    auto unroff = [](std::string t) {
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t.compare(i, 3, "\\[u") == 0) {
                const auto cp = static_cast<char32_t>(std::stoul(t.substr(i + 3, 4), nullptr, 16));
                std::string utf8 = cp < 0x800 ? std::string{static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))}
                                              : std::string{static_cast<char>(0xE0 | cp >> 12),
                                                            static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                                                            static_cast<char>(0x80 | (cp & 0x3F))};
                out += *platform::utf8ToCp437(utf8);
                i += 7;
            } else if (t[i] == '\\' && i + 1 < t.size()) {
                ++i;
                out += t[i] == 'e' ? '\\' : t[i];
            } else {
                out += t[i];
            }
        }
        return out;
    };
    Keys listed;
    std::vector<std::string> names;
    bool nextIsKey = false;
    for (std::string line : linesOf(page)) {
        if (line.starts_with(".SS \"")) {
            names.clear();
            std::string all = unroff(line.substr(5, line.size() - 6));
            for (std::size_t at = 0; (at = all.find('[', at)) != std::string::npos;) {
                std::size_t end = all.find(']', at);
                names.push_back(all.substr(at + 1, end - at - 1));
                at = end;
            }
        } else if (line == ".TP") {
            nextIsKey = true;
        } else if (nextIsKey) {
            nextIsKey = false;
            ASSERT_TRUE(line.starts_with(".B \"")) << line;
            const std::string key = unroff(line.substr(4, line.size() - 5));
            for (const std::string& n : names) listed.insert({n, bare(key)});
        }
    }
    expectSameKeys(listed, "zutra-ini(5)");
}
