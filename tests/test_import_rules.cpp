// Rules of the import that cut across the record files and sections: how
// many "Export System" lines a record takes, and which text fields come back
// upper-cased. Each case is written out here, independently of the tool's
// own tables, so a wrong row there shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "records/sections.hpp"
#include "shell/drivers.hpp"
#include "test_records_harness.hpp"

using namespace fixture;

namespace {

// ---- Export-system lists: one line more than the record holds ----

struct SlotCase {
    const char* section;
    void (*read)(setup::RunState&, ini::IniReader&);
    const char* name;      // NAME of NAME.ORV and NAME.IDX
    const char* head;      // the record's keys before its export systems
    const char* tail;      // keys after them
    int slots;             // entries the record holds
};

// "Number of systems" of the setup record: the fileecho areas' slots.
constexpr int kSystems = 3;

const SlotCase kSlotCases[] = {
    {"File echo", records::readFileEchos, "FAREAS", "Tag=\"ZTEST\"\nDesc=\"Test area\"\nGroup=4\n", "", kSystems},
    {"Group", records::readGroups, "GRPFILE", "Group=7\nName=\"Nodelists\"\nMask=\"NODE*\"\nDesc=\"Lists\"\n", "",
     255},
    {"Magic filename", records::readMagicNames, "MGICFILE",
     "File mask=\"*.PKT\"\nType=(11) PickUpFile\nDirectory=\"c:\\pickup\"\n", "Extra=0102\n", 255},
    {"New file report", records::readReports, "REPORTS",
     "Groups=1,3..5\nFormat=(4) Squish\nName=\"c:\\msg\\new\"\nEcho tag=\"NEWFILES\"\n", "ExtraA=010203\n", 255},
};

std::string systemLines(int count) {
    std::string t = ";{Begin export systems}\n";
    for (int i = 1; i <= count; ++i) t += "Export System=2:280/" + std::to_string(i) + " SRPNPM\n";
    return t + ";{End export systems}\n";
}

struct Imported {
    Bytes data, index;
    std::string log;
};

Imported importRecord(const SlotCase& c, int lines) {
    RecordRun run(SetupBuilder().numberOfSystems(kSystems).address(0, "2:280/1"));
    run.importWith(c.read, std::string(c.head) + systemLines(lines) + c.tail);
    return {run.dir.read(std::string(c.name) + ".ORV"), run.dir.read(std::string(c.name) + ".IDX"), run.logText()};
}

}  // namespace

// A line beyond the last slot is passed over: the record, its other fields
// and its index entry are those of the record with every slot filled, and
// nothing is written past the record (the sanitizer build sees that).
TEST(ExportSystemSlots, OneLineMoreThanTheSlotsChangesNothingElse) {
    for (const SlotCase& c : kSlotCases) {
        SCOPED_TRACE(c.section);
        Imported full = importRecord(c, c.slots);
        Imported over = importRecord(c, c.slots + 1);
        ASSERT_FALSE(full.data.empty());
        ASSERT_FALSE(full.index.empty()) << "the record is in the index";
        EXPECT_EQ(over.data, full.data);
        EXPECT_EQ(over.index, full.index);
        EXPECT_EQ(over.log, full.log);
        EXPECT_EQ(full.log, "");
    }
}

namespace {

// ---- Upper-casing: every field whose import upper-cases ----

struct UpperCase {
    const char* section;  // the header's text without brackets
    // For a record file: the lines that start a record before the key;
    // empty for a setup section, where the exported line is replaced.
    const char* recordStart;
    const char* key;
    const char* typed;    // the value as typed, quotes included
    const char* written;  // what the next export writes
};

const UpperCase kUpperCases[] = {
    // setup sections
    {"Site information", nullptr, "Phone 1", "\"+49-ab-1\"", "\"+49-AB-1\""},
    {"Site information", nullptr, "Phone 3", "\"x-1\"", "\"X-1\""},
    {"Site information", nullptr, "Max baud", "\"33k\"", "\"33K\""},
    {"Site information", nullptr, "Flags", "\"cm,xa\"", "\"CM,XA\""},
    {"Fileecho options", nullptr, "Download counters", "\"dl\"", "\"DL\""},
    {"Fileecho options", nullptr, "Inv. .?LO file ext.", "\"abc\"", "\"ABC\""},
    {"Fileecho options", nullptr, "TIC archive specs", "\"zip,arj\"", "\"ZIP,ARJ\""},
    {"Internet", nullptr, "In SMTP ext", "\"in\"", "\"IN\""},
    {"Internet", nullptr, "Out SMTP ext", "\"out\"", "\"OUT\""},
    {"Request processor", nullptr, "Report", "\"freqrep\"", "\"FREQREP\""},
    {"Request processor", nullptr, "Internet Report", "\"netrep\"", "\"NETREP\""},
    {"ZIP (DOS)", nullptr, "Extension", "\"zip\"", "\"ZIP\""},
    {"ARJ (OS/2)", nullptr, "Extension", "\"arj\"", "\"ARJ\""},
    // record files
    {"File echo", "Tag=\"AREA\"\n", "Template", "\"tmpl\"", "\"TMPL\""},
    {"File echo", "Tag=\"AREA\"\n", "Banner", "\"bann\"", "\"BANN\""},
    {"Group", "Group=3\nName=\"G\"\n", "Mask", "\"node*\"", "\"NODE*\""},
    {"Filefind message area", "Comment=\"C\"\nScan Format=(4) Squish\n", "Scan Echo tag", "\"scan.here\"", "\"SCAN.HERE\""},
    {"Filefind message area", "Comment=\"C\"\nReply Format=(1) Pkt\n", "Reply Echo tag", "\"reply.there\"",
     "\"REPLY.THERE\""},
    {"Filefind message area", "Comment=\"C\"\n", "Template", "\"ff\"", "\"FF\""},
    {"Allfiles list", "", "Tag", "\"lists\"", "\"LISTS\""},
    {"Allfiles list", "Tag=\"LISTS\"\n", "Template", "\"all\"", "\"ALL\""},
    {"Hatch", "", "Name", "\"alpha\"", "\"ALPHA\""},
    {"Magic filename", "File mask=\"X.*\"\nType=(9) KeepNum\n", "From area", "\"lists\"", "\"LISTS\""},
    {"Magic filename", "File mask=\"X.*\"\nType=(1) AdoptFile\nFrom area=\"A\"\n", "To area", "\"target\"",
     "\"TARGET\""},
    {"Magic filename", "Password=\"pw\"\nType=(15) ServiceReq\n", "Alias", "\"filesrv\"", "\"FILESRV\""},
    {"New file report", "Groups=1\nFormat=(4) Squish\n", "Echo tag", "\"newfiles\"", "\"NEWFILES\""},
    {"New file report", "Groups=1\n", "Template", "\"nf\"", "\"NF\""},
    {"Node manager system", "System=2:280/5\n", "Fileecho password", "\"secret\"", "\"SECRET\""},
    {"Node manager system", "System=2:280/5\n", "AreaMgr password", "\"mgr\"", "\"MGR\""},
    {"Node manager system", "System=2:280/5\n", "PKT Password", "\"pkt\"", "\"PKT\""},
};

// The lines of the first section [name] of an INI text (CR LF), without
// their line ends, up to the next header.
std::vector<std::string> sectionLines(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    std::string header = "[" + name + "]";
    bool in = false;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find("\r\n", p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        p = e + 2;
        if (!line.empty() && line[0] == '[') {
            if (in) break;
            in = line == header;
            continue;
        }
        if (in) out.push_back(line);
    }
    return out;
}

// The value after "=" of the first line in lines with that key.
std::string valueOf(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& l : lines) {
        auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        std::string k = l.substr(0, eq);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        if (k == key) return l.substr(eq + 1);
    }
    return "(no line)";
}

}  // namespace

// An export of the default configuration, the typed value put in, imported
// and exported again: the value comes back in capitals.
TEST(UpperCasing, EveryFieldThatAnImportUpperCases) {
    const Bytes setup = SetupBuilder().processorDefaults().address(0, "2:280/1").bytes();
    std::string exported;
    {
        Session first(setup);
        ASSERT_TRUE(shell::exportDriver(first.state(), shell::kAllCategories, first.dir.file("ORVANE.INI")));
        exported = first.dir.readText("ORVANE.INI");
    }
    for (const UpperCase& c : kUpperCases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        Session run(setup);
        std::string ini = run.dir.file("ORVANE.INI");
        std::string text = exported;

        std::string header = "[" + std::string(c.section) + "]\r\n";
        std::size_t at = text.find(header);
        ASSERT_NE(at, std::string::npos);
        std::size_t body = at + header.size();
        if (c.recordStart) {
            // A new record right after the header.
            text.insert(body, crlf(std::string(c.recordStart) + c.key + "=" + c.typed + "\n") + "\r\n");
        } else {
            std::size_t next = text.find("\r\n[", body);
            std::size_t line = text.find("\r\n" + std::string(c.key), body - 2);
            ASSERT_TRUE(line != std::string::npos && line < next) << "no line of that key";
            std::size_t eq = text.find('=', line);
            std::size_t end = text.find("\r\n", line + 2);
            text.replace(eq + 1, end - eq - 1, c.typed);
        }
        ASSERT_TRUE(run.import(text));

        ASSERT_TRUE(shell::exportDriver(run.state(), shell::kAllCategories, ini));
        EXPECT_EQ(valueOf(sectionLines(run.dir.readText("ORVANE.INI"), c.section), c.key), c.written);
    }
}
