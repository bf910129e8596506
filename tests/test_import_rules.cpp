// Rules of the import that cut across the record files and sections: how
// many "Export System" lines a record takes, and which text fields come back
// upper-cased. Each case is written out here, independently of the tool's
// own tables, so a wrong row there shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "ini/info_header.hpp"
#include "records/sections.hpp"
#include "setup/sections.hpp"
#include "shell/drivers.hpp"
#include "fixture.hpp"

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
    {"File echo", setup::importOf<records::kFileEchoSection>, "FAREAS", "Tag=\"ZTEST\"\nDesc=\"Test area\"\nGroup=4\n", "", kSystems},
    {"Group", setup::importOf<records::kGroupSection>, "GRPFILE", "Group=7\nName=\"Nodelists\"\nMask=\"NODE*\"\nDesc=\"Lists\"\n", "",
     255},
    {"Magic filename", setup::importOf<records::kMagicSection>, "MGICFILE",
     "File mask=\"*.PKT\"\nType=(11) PickUpFile\nDirectory=\"c:\\pickup\"\n", "Extra=0102\n", 255},
    {"New file report", setup::importOf<records::kReportSection>, "REPORTS",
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
    ToolRun run(SetupBuilder().numberOfSystems(kSystems).address(0, "2:280/1").bytes());
    run.readBody(std::string(c.head) + systemLines(lines) + c.tail, c.read);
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
        ToolRun first(setup);
        ASSERT_TRUE(engine::exportDriver(first.state, engine::kAllCategories, first.dir.file("ORVANE.INI")));
        exported = first.dir.readText("ORVANE.INI");
    }
    for (const UpperCase& c : kUpperCases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        ToolRun run(setup);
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

        ASSERT_TRUE(engine::exportDriver(run.state, engine::kAllCategories, ini));
        EXPECT_EQ(valueOf(sectionLines(run.dir.readText("ORVANE.INI"), c.section), c.key), c.written);
    }
}

namespace {

// ---- Labels: every value of every enumeration, as the export writes it ----

using Labels = std::vector<const char*>;  // the text of value 0, 1, ...

const Labels kMessageFormats = {"Hudson", "Pkt", "*.MSG", "EzyCom", "Squish",
                                "Jam", "PCBoard", "GoldBase", "WildCat", "Internet"};
const Labels kMailStatus = {"None", "Hold", "Crash", "Direct", "Hold Direct", "Crash Direct"};

struct SetupLabels {
    void (*write)(setup::RunState&, ini::IniWriter&);
    const char* key;
    std::size_t offset;
    Labels labels;
};

const SetupLabels kSetupLabels[] = {
    {setup::exportOf<setup::kExternalProgramOptionsSection>, "Swapping method", 14612, {"None", "DISK", "XMS/EMS", "XMS/EMS/DISK"}},
    {setup::exportOf<setup::kExternalProgramOptionsSection>, "Files to scan", 15453, {".EXE, .COM, .OVR", ".*"}},
    {setup::exportOf<setup::kGlobalOptionsSection>, "Log style", 14971,
     {"FrontDoor", "D'Bridge", "RemoteAccess", "SuperBBS", "BinkleyTerm", "Portal Of Power"}},
    {setup::exportOf<setup::kGlobalOptionsSection>, "Mailer mode", 15115,
     {"FrontDoor", "BinkleyTerm", "D'Bridge", "Portal Of Power", "McMail", "T-Mail", "MainDoor"}},
    {setup::exportOf<setup::kGlobalOptionsSection>, "Date format", 15124, {"European", "American", "Military"}},
    {setup::exportOf<setup::kGlobalOptionsSection>, "MSG compatibility", 16095, {"Fido", "Opus"}},
    {setup::exportOf<setup::kFileechoOptionsSection>, "Dupe checking", 16092,
     {"filename.ext", "filename.ext + fileecho", "filecrc", "filecrc + fileecho", "filecrc + filename.ext",
      "filecrc + fileecho + filename.ext", "filename", "filename + fileecho", "filecrc + filename",
      "filecrc + fileecho + filename"}},
    {setup::exportOf<setup::kFileechoOptionsSection>, "Filter LongDesc", 15120,
     {"None", "High ASCII", "Carriage returns", "High ASCII and Carriage returns"}},
    {setup::exportOf<setup::kFileechoOptionsSection>, "Add tag to desc", 15727,
     {"None", "Before", "After", "Uploader as ORVADE", "Uploader as Sysop", "Uploader as fileecho"}},
    {setup::exportOf<setup::kInternetSection>, "Style", 8040,
     {"Standard (RFC 822)", "Post Road style", "Net-Tamer", "PMMail", "UUCP", "Soup/Yarn", "Eudora", "KA9Q",
      "MR/2 ICE"}},
    {setup::exportOf<setup::kRequestProcessorSection>, "Flag mode", 17864, {"Default", "Cantaloup", "InterMail"}},
};

struct RecordLabels {
    const char* section;
    void (*write)(setup::RunState&, ini::IniWriter&);
    const std::vector<RecordField>* layout;
    std::size_t size;
    Bytes (*index)(const RecordBuilder&, const std::vector<int>&);
    const char* name;
    // The record's start key, so that it is exported.
    const char* startField;
    const char* startValue;
    const char* key;
    std::size_t offset;
    Labels labels;
    // A byte the key's line needs ("New task" is written for ExecCommand
    // only, "Reply Format" 0 only with a reply board); offset 0 value 0: none.
    std::size_t needsAt = 0;
    std::uint8_t needs = 0;
};

const RecordLabels kRecordLabels[] = {
    {"File echo", setup::exportOf<records::kFileEchoSection>, &kFileEchoLayout, 240, fileEchoIndex, "FAREAS", "Tag", "A", "LongDesc",
     186, {"Normal", "FILE_ID.DIZ/Normal", "LDESC/Normal", "FILE_ID.DIZ/LDESC", "LDESC/FILE_ID.DIZ"}},
    {"File echo", setup::exportOf<records::kFileEchoSection>, &kFileEchoLayout, 240, fileEchoIndex, "FAREAS", "Tag", "A", "Unit size",
     202, {"100kb", "1024kb", "File"}},
    {"File echo", setup::exportOf<records::kFileEchoSection>, &kFileEchoLayout, 240, fileEchoIndex, "FAREAS", "Tag", "A", "Div cost",
     203, {"C/S nodes", "All nodes", "No"}},
    {"File echo", setup::exportOf<records::kFileEchoSection>, &kFileEchoLayout, 240, fileEchoIndex, "FAREAS", "Tag", "A",
     "Distribution", 223, {"FILEBONE", "Open distribution"}},
    {"File echo", setup::exportOf<records::kFileEchoSection>, &kFileEchoLayout, 240, fileEchoIndex, "FAREAS", "Tag", "A", "Hatching",
     224, {"No hatching", "Anyone may hatch"}},
    {"File echo", setup::exportOf<records::kFileEchoSection>, &kFileEchoLayout, 240, fileEchoIndex, "FAREAS", "Tag", "A", "Convert",
     114, {"None", "ARC", "ARJ", "LHA", "PAK", "ZIP", "SQZ"}},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "File attach status", 102, kMailStatus},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "Other mail status", 103, kMailStatus},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "TIC file mode", 104, {"None", "Normal TIC file", "Advanced TIC file"}},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "Packing mode", 133, {"No packing", "Pack TIC files", "Pack ALL files"}},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "Billing", 142, {"No", "Yes", "Membership"}},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "Send bill", 193, {"Monthly", "Weekly", "Direct", "Yearly"}},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "Send", 340, {"Nothing", "Mail", "Files", "Mail and Files", "Everything on hold"}},
    {"Node manager system", setup::exportOf<records::kNodeSection>, &kNodeLayout, 388, nodeIndex, "NODEFILE", "System", "2:280/5",
     "Act as GateWay", 341, {"No", "Local mail only", "Re-routed mail only", "Local and re-routed mail"}},
    {"Magic filename", setup::exportOf<records::kMagicSection>, &kMagicLayout, 2556, magicIndex, "MGICFILE", "Key", "X.*", "Type",
     0, {"None", "AdoptFile", "ExecCommand", "ForwardTo", "MoveToArea", "NoForward", "OtherPath", "UpdateAlias",
         "CopyFile", "KeepNum", "HatchNew", "PickUpFile", "UnpackFile", "PassThruFile", "DeleteFile",
         "ServiceReq"}},
    {"Magic filename", setup::exportOf<records::kMagicSection>, &kMagicLayout, 2556, magicIndex, "MGICFILE", "Key", "X.*",
     "New task", 220, {"None", "Foreground", "Background"}, 0, 2},
    {"New file report", setup::exportOf<records::kReportSection>, &kReportLayout, 2637, reportIndex, "REPORTS", "Name", "c:\\nf",
     "Format", 193, kMessageFormats},
    {"Filefind message area", setup::exportOf<records::kFileFindSection>, &kFileFindLayout, 8400, fileFindIndex, "AREAS", "Comment",
     "C", "Scan Format", 266, kMessageFormats},
    {"Filefind message area", setup::exportOf<records::kFileFindSection>, &kFileFindLayout, 8400, fileFindIndex, "AREAS", "Comment",
     "C", "Reply Format", 267, kMessageFormats, 141, 1},
};

// The line "key=(v) label" that an export of `text` holds, or why not.
std::string labelLine(const std::string& text, const std::string& key, int v) {
    std::string want = key + "=(" + std::to_string(v) + ") ";
    std::size_t at = text.find("\n" + want);
    if (at == std::string::npos) return "(no line " + want + ")";
    std::size_t end = text.find("\r\n", at + 1);
    return text.substr(at + 1, end - at - 1);
}

}  // namespace

TEST(Labels, EveryValueOfEverySetupEnumeration) {
    for (const SetupLabels& c : kSetupLabels) {
        for (std::size_t v = 0; v < c.labels.size(); ++v) {
            SCOPED_TRACE(std::string(c.key) + " " + std::to_string(v));
            Bytes record = SetupBuilder().processorDefaults().u8(c.offset, static_cast<std::uint8_t>(v)).bytes();
            ToolRun run(record);
            std::string text = "\r\n" + run.write(c.write);
            EXPECT_EQ(labelLine(text, c.key, static_cast<int>(v)),
                      std::string(c.key) + "=(" + std::to_string(v) + ") " + c.labels[v]);
        }
    }
}

TEST(Labels, EveryValueOfEveryRecordEnumeration) {
    for (const RecordLabels& c : kRecordLabels) {
        for (std::size_t v = 0; v < c.labels.size(); ++v) {
            SCOPED_TRACE(std::string(c.section) + " " + c.key + " " + std::to_string(v));
            ToolRun run(SetupBuilder().address(0, "2:280/1").bytes());
            RecordBuilder b(*c.layout, c.size);
            b.add().set(c.startField, c.startValue);
            if (c.needs) b.raw(c.needsAt, {c.needs});
            b.raw(c.offset, {static_cast<std::uint8_t>(v)});
            b.writeTo(run.dir, c.name, c.index(b, {0}));
            std::string text = "\r\n" + run.write(c.write);
            EXPECT_EQ(labelLine(text, c.key, static_cast<int>(v)),
                      std::string(c.key) + "=(" + std::to_string(v) + ") " + c.labels[v]);
        }
    }
}

// The BBS type of the information header, by byte 0 of FILEAREA.ORV.
TEST(Labels, EveryBbsType) {
    const Labels types = {"RemoteAccess 1.11", "SuperBBS", "QuickBBS", "Maximus 2.0x", "EzyCom", "ProBoard",
                          "RemoteAccess 2.0x", "Renegade 4.16", "PCBoard 15.x", "SpitFire", "Telegard 2.7",
                          "TriBBS 5.x", "ExyCom 1.2", "TAG", "Renegade v04-05", "RemoteAccess 2.5x",
                          "SearchLight", "TBBS", "LoraBBS 2.40", "Telegard 3.0", "TriBBS 10.x",
                          "SynchroNet BBS 2.x", "Maximus 3.0x", "Concord 0.01 gamma 3", "QuickBBS 2.8x",
                          "ShotGun Professional 1.38", "Terminate BBS", "Magic BBS"};
    for (std::size_t v = 0; v < types.size(); ++v) {
        SCOPED_TRACE(v);
        ini::IniWriter w(nullptr, 0);
        ini::writeInfoHeader(w, 5, 0, 20, static_cast<std::uint8_t>(v));
        EXPECT_NE(w.text().find("\r\nBBS type=" + std::string(types[v]) + "\r\n"), std::string::npos) << w.text();
    }
}

// ---- Line numbers of lines that a section search passes over ----

// Lines of the lengths around the old line limit stand in a section no
// search reads, before the section with a bad key; the log must name the
// bad key's physical line, whether the search meets the long lines on its
// way down or after a rewind from a section further down the file.
TEST(SkippedLines, ABadKeyAfterLongLinesIsLoggedWithItsLine) {
    for (std::size_t n : {124u, 125u, 126u, 127u, 128u, 200u, 5000u}) {
        for (bool rewind : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (rewind ? " after a rewind" : ""));
            std::string text = "[Not read]\r\n";
            text += std::string("K=").append(n - 2, 'v').append("\r\n");
            text += std::string(";").append(n - 1, 'c').append("\r\n");
            text += std::string(n - 2, 'k') + "=1\r\n";
            // Lines with a "[" are looked at one by one as possible headers.
            text += std::string("K=[").append(n - 3, 'v').append("\r\n");
            text += std::string("[").append(n - 2, 'H').append("]\r\n");
            text += "[Global options]\r\n";  // line 7
            text += "Colour=blue\r\n";       // line 8
            // [Network addresses] is searched before [Global options]: below
            // it, the search for [Global options] starts again from the top.
            if (rewind) text += "[Network addresses]\r\nMain=2:280/1\r\n";
            ToolRun run(SetupBuilder().processorDefaults().address(0, "2:280/1").bytes());
            run.import(text);
            EXPECT_EQ(run.logLines(), std::vector<std::string>{"ERROR: Bad key: Colour , in line 8"});
        }
    }
}
