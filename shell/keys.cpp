#include "shell/keys.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

#include "ini/fields.hpp"
#include "ini/text.hpp"
#include "platform/cp437.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"
#include "setup/sections.hpp"

namespace shell {


namespace {

using ini::Codec;
using ini::Field;
using Table = std::span<const Field>;

// ---- what a field table says of a key ----

std::string numberRange(std::int64_t lo, std::int64_t hi) { return std::to_string(lo) + "\u2013" + std::to_string(hi); }

std::string labelList(ini::Labels labels) {
    std::string t;
    for (const ini::Label& l : labels)
        t += (t.empty() ? "" : ", ") + ("(" + std::to_string(l.value) + ") ") + std::string(l.text);
    return t;
}

std::string kindOf(const Field& f) {
    auto natural = [&](bool isSigned) {
        const int bits = 8 * f.width;
        if (isSigned) return numberRange(-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1);
        return numberRange(0, (std::int64_t{1} << bits) - 1);
    };
    switch (f.codec) {
    case Codec::String: {
        const unsigned room = f.cap ? f.cap : f.width;
        return std::string(f.unquoted ? "text" : "text in quotes") + ", up to " + std::to_string(room) +
               (room == 1 ? " character" : " characters");
    }
    case Codec::Unsigned:
    case Codec::Signed:
        if (f.clamp) {
            std::string r = "number " + numberRange(f.lo, f.hi);
            if (f.zeroStays) r = "number 0 (off) or " + numberRange(f.lo, f.hi);
            return r + " (others are brought into the range)";
        }
        return "number " + natural(f.codec == Codec::Signed);
    case Codec::YesNo: return "Yes or No";
    case Codec::Enum:
        if (f.labels.empty()) return "a number in parentheses, then its name";
        return "one of " + labelList(f.labels);
    case Codec::Char: return "one character (empty: none)";
    case Codec::Address: return "address zone:net/node.point";
    case Codec::Hex: return std::to_string(f.width) + " bytes in hexadecimal, 32 a line";
    case Codec::Real: return "decimal amount, two places";
    case Codec::Bit: return "Yes or No";
    case Codec::NumberSet: return "list of numbers 0\u2013255 such as 1,3..5,200";
    }
    return {};
}

std::string byteSpan(std::uint32_t first, std::uint32_t last) {
    return first == last ? "byte " + std::to_string(first)
                         : "bytes " + std::to_string(first) + "\u2013" + std::to_string(last);
}

// Where a field's bytes lie, as "SETUP.ORV bytes 15122-15123" or "bytes
// 54-109 of each FAREAS.ORV record".
struct Place {
    std::string prefix, suffix;
};
std::string storedAt(const Field& f, const Place& p) {
    const std::uint32_t first = f.offset;
    const std::uint32_t last = first + static_cast<std::uint32_t>(ini::fieldBytes(f)) - 1;
    std::string at = byteSpan(first, last);
    if (f.codec == Codec::Bit) at += " (mask " + std::to_string(f.mask) + ")";
    return p.prefix + at + p.suffix;
}

// ---- the reference's own notes ----

// One key of a section as the reference gives it: the field of a table
// that writes it, or (for keys written by a section's own code) its kind;
// and what it means.
struct Doc {
    std::string_view key;
    std::string_view meaning = {};
    std::string_view kind = {};     // keys no table holds
    std::string_view repeats = {};  // how the key repeats, where it does
    bool upper = false;             // keys no table holds: upper-cased on import
    const Field* field = nullptr;   // set by the section's lookup
};

struct SectionDoc {
    std::vector<std::string> names;
    std::string file;
    std::string about;
    Place place;
    std::vector<Table> tables;  // where the keys' fields are looked up, by key
    std::vector<Doc> keys;      // in export order; empty: the first table's fields, in export order
    std::span<const ini::Step> order = {};
};

// The meanings of keys whose fields a table holds, by section and key.
struct Meaning {
    std::string_view section, key, text;
};
constexpr Meaning kMeanings[] = {
    {"Site information", "BBS name", "the system's name"},
    {"Site information", "Phone", "the system's telephone numbers, 1 to 3"},
    {"Site information", "Location", "where the system is"},
    {"Site information", "SysOp", "the system operator's name"},
    {"Site information", "Max baud", "the fastest connection speed the system takes"},
    {"Site information", "Flags", "the system's nodelist flags"},
    {"Pathnames", "Inbound", "where the mailer puts received files"},
    {"Pathnames", "Sec Inbound", "the inbound directory for secure (password-protected) sessions"},
    {"Pathnames", "Outbound", "the mailer's outbound directory"},
    {"Pathnames", "Tic path", "where TIC files are kept"},
    {"Pathnames", "Tmp path", "a directory for temporary files"},
    {"Pathnames", "Bad tics", "where TIC files that could not be processed go"},
    {"Pathnames", "Dupe path", "where duplicate files go"},
    {"Pathnames", "Template", "the directory of the message templates"},
    {"Pathnames", "Billing", "where invoices are written"},
    {"Pathnames", "Old bills", "where sent invoices are kept"},
    {"Pathnames", "Queue path", "the directory of files waiting to be sent"},
    {"Filenames", "Alias", "the alias file of unlisted requesters (the same field as [Request processor] Unlisted Alias)"},
    {"Filenames", "Log file", "the processor's log file"},
    {"Filenames", "Mgr log", "the area manager's log file"},
    {"Filenames", "Rp log", "the request processor's log file"},
    {"Filenames", "Bad log", "the log of bad TIC files"},
    {"Filenames", "Dupe log", "the log of duplicate files"},
    {"Filenames", "Semaphore-Netmail", "the semaphore file that tells the mailer of new netmail"},
    {"Filenames", "Semaphore-Echomail", "the semaphore file that tells the mailer of new echomail"},
    {"External program options", "Swapping method", "where the processor swaps itself while it runs an external program"},
    {"External program options", "Redirect output", "whether the output of external programs is redirected"},
    {"External program options", "No virus errorlevel", "the errorlevel with which the virus scanner reports a clean file"},
    {"External program options", "Files to scan", "which files of an archive the virus scanner checks"},
    {"Global options", "Log style", "the format of the processor's log"},
    {"Global options", "Mailer mode", "the mailer the processor works with"},
    {"Global options", "Date format", "how dates are written"},
    {"Global options", "MSG compatibility", "the *.MSG dialect of the message base"},
    {"Global options", "Process local requests", "whether file requests from the system's own addresses are served"},
    {"Global options", "Max age of requests", "days a file request is kept before it is dropped"},
    {"Global options", "ORVANE priority", "the processor's own process priority"},
    {"Global options", "RP priority", "the request processor's process priority"},
    {"Global options", "Keep exported messages", "whether messages the processor sends are kept"},
    {"Global options", "Days to keep on hold", "days a file stays on hold for a system before it is removed"},
    {"Global options", "Size of stat file", "the size of the statistics file"},
    {"Global options", "UTC offset", "hours between local time and UTC"},
    {"Global options", "Max Msg Size", "the largest message the processor writes"},
    {"Global options", "Next invoice number", "the number the next invoice gets"},
    {"Global options", "Disable auto clean up", "whether the processor's automatic clean-up is off"},
    {"Log options", "Inbound activity", "whether received files are logged"},
    {"Log options", "Outbound activity", "whether sent files are logged"},
    {"Log options", "Maintenance activity", "whether maintenance runs are logged"},
    {"Log options", "Security violations", "whether security violations are logged"},
    {"Log options", "AreaMgr activity", "whether the area manager's work is logged"},
    {"Log options", "Notify activity", "whether notify messages are logged"},
    {"Log options", "Debug", "whether debugging lines are logged"},
    {"Area manager options", "Keep receipts", "whether the area manager keeps its receipts"},
    {"Area manager options", "Keep requests", "whether the area manager keeps the requests it received"},
    {"Area manager options", "Auto-add nodes", "whether unknown systems are added as nodes"},
    {"Area manager options", "Public groups", "the groups every system may connect to"},
    {"Area manager recognition strings", "String", "the names under which the area manager takes requests, 1 to 5"},
    {"Internet", "Address", "the system's internet mail address"},
    {"Internet", "Resend retry", "how often a message is sent again (1\u2013254; others give 3, logged)"},
    {"Internet", "Resend delay", "the delay before a message is sent again (others give 1, logged)"},
    {"Internet", "Message Size", "the largest message size (others give 16, logged)"},
    {"Internet", "Age of Spool", "days a spooled message is kept (5\u201330; others give 14, logged)"},
    {"Fileecho options", "Number of systems", "the export-system slots of every fileecho area; a new value rebuilds FAREAS.ORV in the same import"},
    {"Fileecho options", "Sort by groups", "whether FAREAS.IDX lists the areas group by group"},
    {"Fileecho options", "Dupe checking", "how received files are checked for duplicates"},
    {"Fileecho options", "LongDesc character", "the character that marks the lines of a long description (empty: none)"},
    {"Fileecho options", "LongDesc width", "the width of long description lines"},
    {"Fileecho options", "Spaces to indent", "how far long description lines are indented"},
    {"Fileecho options", "Add tag to desc", "whether and how the area tag is added to a description (5 or more is refused)"},
    {"Fileecho options", "Filter string", "texts removed from descriptions"},
    {"Request processor", "Active", "whether the request processor serves file requests"},
    {"Request processor", "Report", "the template of the request report"},
    {"Request processor", "Internet Report", "the template of the report for internet requests"},
    {"Request processor", "Flag mode", "the outbound flag style of answered requests"},
    {"Request processor", "Cc to Sysop", "whether the SysOp gets a copy of each report"},
    {"File echo", "Desc", "the area's description"},
    {"File echo", "Dest", "the directory where the area's files go"},
    {"File echo", "Template", "the template of the area's announcements"},
    {"File echo", "Max days", "days a file is kept in the area (0\u20131825)"},
    {"File echo", "Pass through", "whether files only pass through and are not kept"},
    {"File echo", "Announce", "whether new files are announced"},
    {"File echo", "Virus scan", "whether received files are scanned for viruses"},
    {"File echo", "Dupe check", "whether received files are checked for duplicates"},
    {"Hatch", "Spec", "the files to hatch (a path with wildcards)"},
    {"Hatch", "Desc", "the description the hatched files get"},
    {"Hatch", "Replace", "the file mask the hatched files replace"},
    {"Hatch", "Magic", "the magic name of the hatched files"},
    {"Hatch", "Always", "whether the files are hatched even when they did not change"},
    {"Magic filename", "Type", "what the processor does with a file of this mask; decides which keys follow"},
    {"Magic filename", "From area", "the area the file arrives in"},
    {"Magic filename", "To area", "the area the file goes to"},
    {"Magic filename", "Directory", "the directory the type works with"},
    {"Magic filename", "Command", "the command that is run"},
    {"Magic filename", "Alias", "the alias that is updated"},
    {"Group", "Name", "the group's name"},
    {"Group", "Mask", "the tags of the areas the group takes (a mask with wildcards)"},
    {"Allfiles list", "Tag", "the list's tag"},
    {"Allfiles list", "Filename", "the file the list is written to"},
    {"Allfiles list", "Template", "the template the list is written with"},
    {"Allfiles list", "Age", "how old files in the list may be"},
    {"New file report", "Format", "the message base format of the report; decides which of Name, Board and Echo tag follow"},
    {"New file report", "Template", "the report's template"},
    {"New file report", "From", "the sender's name"},
    {"New file report", "To", "the addressee's name"},
    {"New file report", "Subject", "the report's subject"},
    {"New file report", "Inactive", "whether the report is not written"},
    {"BBS new file report", "Desc", "the description of the directory's report"},
    {"Node manager system", "Sysop", "the name of the system's SysOp"},
    {"Node manager system", "Holding directory", "where files for the system are held"},
    {"Node manager system", "Route via", "the system files for this one are routed through (empty: none)"},
    {"Node manager system", "Authorized groups", "the groups the system may connect to"},
    {"Node manager system", "Fileecho password", "the password of the system's TIC files"},
    {"Node manager system", "AreaMgr password", "the password of the system's area manager requests"},
    {"Node manager system", "PKT Password", "the password of the system's mail packets"},
    {"Node manager system", "Inactive", "whether nothing is sent to the system"},
    {"Node manager system", "Send bill", "how often the system gets an invoice (above 3 gives 0, logged)"},
    {"Node manager system", "Credit", "the system's credit"},
};

// The key of a KEYS: argument as the reader would split it: the key
// number and the blanks before it are not part of it.
std::string_view withoutNumber(std::string_view key) {
    std::string_view k = key;
    while (!k.empty() && k.back() >= '0' && k.back() <= '9') k.remove_suffix(1);
    if (k.size() == key.size()) return key;
    while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
    return k.empty() ? key : k;
}


// A numbered key's meaning is that of its key ("Phone 2": "Phone").
std::string_view meaningOf(std::string_view section, std::string_view key) {
    for (std::string_view k : {key, withoutNumber(key)})
        for (const Meaning& m : kMeanings)
            if (m.section == section && m.key == k) return m.text;
    return {};
}

// The setup sections whose keys are their table's.
SectionDoc tabled(const setup::Section& d, std::string about) {
    SectionDoc s;
    s.names = {std::string(d.name)};
    s.file = "SETUP.ORV";
    s.about = std::move(about);
    s.place = {"SETUP.ORV ", ""};
    s.tables = {d.fields};
    s.order = d.order;
    return s;
}

std::string headerName(const setup::Section& d) {
    std::string h = ini::headerText(d.name, d.variant);
    return h.substr(1, h.size() - 2);
}

// A record file's section: its keys, the record file's extra bytes and
// export-system list added from the file's description.
SectionDoc recordSection(const setup::Section& d, std::string about, std::vector<Table> tables,
                         std::vector<Doc> keys) {
    SectionDoc s;
    s.names = {std::string(d.name)};
    s.file = std::string(d.file->name) + ".ORV";
    s.about = std::move(about);
    s.place = {"", " of each " + s.file + " record"};
    s.tables = std::move(tables);
    s.keys = std::move(keys);
    return s;
}

// The keys of the fileecho area block shared by fileecho areas and groups,
// after the keys that begin the block.
std::vector<Doc> areaSettings() {
    return {
        {"Desc"},
        {"Dest"},
        {"Use FDB", "whether the area's files go into the file database"},
        {"Use FBBS", "whether the area's files go into the BBS's file list"},
        {"Keep #", "how many files the area keeps: -1 all, 0 to 99", "number -1 to 99 (others are brought into the range)"},
        {"Use aka", "the address the area's files are sent from", "\"Aka Matching\" or one of the system's addresses"},
        {"Template"},
        {"LongDesc", "how long descriptions are handled"},
        {"Banner", "the banner added to the area's archives"},
        {"Max days"},
        {"Max size", "the largest total size of the area's files"},
        {"Max file", "the largest number of files in the area"},
        {"Inc cost", "whether costs are charged"},
        {"Unit cost", "the cost of one unit", "decimal amount 0\u20139999999.99, two places"},
        {"Unit size", "what one cost unit is"},
        {"Div cost", "among whom the cost is shared"},
        {"Add %", "a percentage added to the cost", "decimal amount 0\u20135000, two places"},
        {"Convert", "the archiver received files are converted to",
         "a number in parentheses, then the archiver's name; (0) None"},
        {"Convert all", "whether every file is converted"},
        {"Convert inc", "whether files from the system's own inbound are converted"},
        {"Comp unknown", "whether archives of an unknown kind are converted"},
        {"Pass through"},
        {"Allow replace", "whether a file may replace an older one"},
        {"Announce"},
        {"Add FILE_ID", "whether a FILE_ID.DIZ is added to archives"},
        {"Virus scan"},
        {"Dupe check"},
        {"Visible", "whether the area is listed to other systems"},
        {"Tiny SB", "whether short SEEN-BY lines are written"},
        {"No touch", "whether file dates are kept as they are"},
        {"Security", "whether only known systems may send files"},
        {"Send original", "whether the original file is sent instead of the converted one"},
        {"Add pic specs", "whether picture sizes are added to descriptions"},
        {"Update magic", "whether magic filenames are updated"},
        {"Touch AV", "whether the virus scanner may change file dates"},
        {"Level", "the security level a system needs for the area"},
        {"Distribution", "how the area is distributed"},
        {"Hatching", "who may hatch files into the area"},
        {"Return Channel", "whether systems may send files back"},
    };
}

constexpr std::string_view kSystemsKind = "address and six flag characters, 2:280/5 SR-S--";
constexpr std::string_view kSystemsRepeat =
    "a line for each export system, between ;{Begin export systems} and ;{End export systems}";

std::vector<SectionDoc> buildDocs() {
    std::vector<SectionDoc> out;

    // ---- the main configuration ----
    SectionDoc net;
    net.names = {"Network addresses"};
    net.file = "SETUP.ORV";
    net.about = "the system's own addresses; keys in this exact letter case; the import replaces the whole list";
    net.keys = {
        {"Fake", "the fake address", "address zone:net/node.point"},
        {"Main", "the main address (AKA 0)", "address zone:net/node.point"},
        {"Aka", "the other addresses", "address zone:net/node.point", "numbered 1\u201340; empty entries are not written"},
    };
    out.push_back(net);
    out.push_back(tabled(setup::kSiteInformationSection,
                         "the system's description; keys in this exact letter case"));
    SectionDoc aka;
    aka.names = {"AKA matching"};
    aka.file = "SETUP.ORV";
    aka.about = "which of the system's addresses is used for which zone and net";
    aka.keys = {{"Aka Match", "a zone or zone:net and the address used there; an address not among the system's own keeps SETUP.ORV from being written",
                 "zone[:net] and one of the system's addresses", "numbered 1\u201320, packed into the first slots"}};
    out.push_back(aka);
    SectionDoc dom;
    dom.names = {"Domain names"};
    dom.file = "SETUP.ORV";
    dom.about = "the domain of each zone";
    dom.keys = {{"Domain", "a zone and its domain name", "Zone N \"name\"", "numbered, one a zone"}};
    out.push_back(dom);
    SectionDoc up;
    up.names = {"Uplink manager"};
    up.file = "SETUP.ORV";
    up.about = "up to 20 uplinks, each a block starting with Uplink system; the import replaces the whole table";
    up.keys = {
        {"Uplink system", "the uplink's address; starts its block", "address zone:net/node.point", "once per uplink"},
        {"AreaFix program", "the name of the uplink's area manager", "text in quotes"},
        {"\xC3\xC4Password", "the password for the uplink's area manager", "text in quotes"},
        {"\xC0\xC4" "Add '+' prefix", "whether requests to the uplink get a \"+\"", "Yes or No"},
        {"Authorized groups", "the groups the uplink serves", "list of numbers 0\u2013255 such as 1,3..5,200"},
        {"Unconditional", "whether requests are forwarded without a check", "Yes or No"},
        {"Areas filename", "the uplink's list of areas", "text in quotes"},
        {"\xC0\xC4" "File format", "the format of the list of areas", "FILEBONE.NA format or Tag file : <Area> <Description>"},
        {"Origin address", "the address requests to the uplink come from; one not among the main address and AKAs 1\u201339 is stored as 40",
         "one of the system's addresses"},
        {"Direct", "whether requests go to the uplink directly", "Yes or No"},
    };
    out.push_back(up);
    SectionDoc upo;
    upo.names = {"Uplink Options"};
    upo.file = "SETUP.ORV";
    upo.about = "the settings of every uplink request";
    upo.keys = {
        {"Re-request rate", "days before an unanswered request is sent again", "number 1\u201330 (0 gives 30)"},
        {"Re-request times", "how often a request is sent again", "number 0\u201312"},
        {"Auto remove passthru", "whether pass-through areas nobody takes are removed", "Yes or No"},
        {"Auto-add delay", "days before an area an uplink offers is added", "number 1\u201330 (0 gives 30)"},
    };
    out.push_back(upo);
    out.push_back(tabled(setup::kPathnamesSection, "the working directories; an unknown key keeps SETUP.ORV from being written"));
    out.push_back(tabled(setup::kFilenamesSection, "the log, list and semaphore files"));
    SectionDoc orig;
    orig.names = {"Origin lines"};
    orig.file = "SETUP.ORV";
    orig.about = "the twenty origin lines areas and reports name by number";
    orig.keys = {{"Origin", "one origin line", "text in quotes", "numbered 1\u201320; empty lines are not written"}};
    out.push_back(orig);

    for (const auto* family : {&setup::kArchiverDosSections, &setup::kArchiverOs2Sections}) {
        SectionDoc arc;
        for (const setup::Section& part : *family) arc.names.push_back(headerName(part));
        arc.file = "SETUP.ORV";
        arc.about = "one archiver of a platform: how to pack and unpack it and how to recognise it";
        arc.place = {"", " of the archiver's 240-byte entry"};
        const Table t = setup::tables::archiverEntry();
        const char* meanings[] = {"the program that packs",       "the switches of the program above",
                                  "the banner added to archives", "the program that unpacks",
                                  "the switches of the program above", "the archive kind named in TIC files",
                                  "the bytes that identify an archive of this kind",
                                  "where the signature stands in the file", "the file name extension of the archives"};
        for (std::size_t i = 0; i < t.size(); ++i) {
            Doc k{t[i].key, meanings[i]};
            k.field = &t[i];
            if (i == 1 || i == 4) k.repeats = "after each program line, for it";
            // Both switches lines are one entry.
            if (i == 4) continue;
            arc.keys.push_back(k);
        }
        out.push_back(arc);
    }
    for (const auto* family : {&setup::kExternalProgramDosSections, &setup::kExternalProgramOs2Sections}) {
        const Table t = setup::tables::externalPrograms();
        const char* what[] = {"the virus scanner", "EAC", "GUS", "the editor"};
        for (std::size_t p = 0; p < family->size(); ++p) {
            SectionDoc ext;
            ext.names = {headerName((*family)[p])};
            ext.file = "SETUP.ORV";
            ext.about = std::string("the program of ") + what[p];
            ext.place = {"", " of the platform's external program block"};
            const std::size_t rows[4][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
            for (std::size_t r : rows[p]) {
                Doc k{t[r].key, r % 2 == 0 && r < 7 ? "the program's file name" : "its switches"};
                if (r == 7) {
                    k.meaning = "bytes no key describes, shared by the four programs of the platform, carried as they are";
                    k.repeats = "a line for each 32 bytes";
                }
                k.field = &t[r];
                ext.keys.push_back(k);
            }
            out.push_back(ext);
        }
    }
    out.push_back(tabled(setup::kExternalProgramOptionsSection, "how external programs are run"));
    out.push_back(tabled(setup::kGlobalOptionsSection, "the processor's general settings"));
    out.push_back(tabled(setup::kLogOptionsSection, "what the processor writes to its log, one switch a kind of event"));
    out.push_back(tabled(setup::kAreaManagerOptionsSection, "what the area manager allows and keeps"));
    out.push_back(tabled(setup::kRecognitionStringsSection, "the names the area manager answers to"));
    out.push_back(tabled(setup::kInternetSection, "the mail gateway"));
    out.push_back(tabled(setup::kMonthsSection, "the month names of dates; unknown keys are skipped without a word"));
    out.push_back(tabled(setup::kDaysSection, "the day names of dates; unknown keys are skipped without a word"));
    SectionDoc excl;
    excl.names = {"Exclude files"};
    excl.file = "SETUP.ORV";
    excl.about = "files never sent on; no keys: each line is one quoted file pattern";
    excl.keys = {{"\"pattern\"", "a file the processor never sends on", "a quoted file pattern of up to 12 characters",
                  "a line for each pattern; the lines fill the list from its first entry"}};
    out.push_back(excl);
    {
        SectionDoc fo = tabled(setup::kFileechoOptionsSection, "the handling of received files");
        // Its table also knows the keys of a fileecho area, to report them
        // here; those are not the section's.
        std::vector<Doc> keys;
        for (const Field& f : fo.tables.front()) {
            if (std::find_if(keys.begin(), keys.end(), [&](const Doc& d) { return d.key == f.key; }) != keys.end())
                continue;
            Doc k{f.key};
            k.field = &f;
            if (f.key.starts_with("NotUsed")) k.meaning = "reserved bytes, carried as they are";
            keys.push_back(k);
        }
        fo.keys = std::move(keys);
        out.push_back(fo);
    }

    // ---- the record files ----
    out.push_back(recordSection(
        records::kFileFindSection, "FileFind areas, one block per area starting with Comment",
        {records::tables::fileFind()},
        {
            {"Comment", "the area's name; starts its block (an empty one is stored as a blank)", "text in quotes, up to 60 characters"},
            {"Scan Format", "the message base format of the searched area; decides which of Name, Board and Echo tag follow"},
            {"Scan Name", "the searched area's path"},
            {"Scan Board", "the searched area's board number"},
            {"Scan Echo tag", "the searched area's echo tag"},
            {"Reply Format", "the message base format of the replies; written when it or the reply board is not 0"},
            {"Reply Name", "the reply area's path"},
            {"Reply Board", "the reply area's board number"},
            {"Reply Echo tag", "the reply area's echo tag"},
            {"Origin", "the origin line of the replies", "a number in parentheses (0: a random origin line, 1\u201320: that origin line), then its text"},
            {"Use aka", "the address replies come from", "\"Aka Matching\" or one of the system's addresses"},
            {"Template", "the template of the replies"},
            {"Files", "how many files a reply lists"},
            {"InActive", "whether the area is not searched"},
            {"Filearea", "a BBS file area that is searched", "a number in parentheses, then the area's name",
             "a line for each BBS file area of the set"},
            {"Extra", "bytes no key describes, carried as they are", "bytes in hexadecimal, 32 a line"},
        }));
    {
        std::vector<Doc> keys = {
            {"Tag", "the area's tag; starts its block; kept in the letter case given", "text in quotes, up to 40 characters"},
        };
        auto block = areaSettings();
        keys.push_back(block[0]);
        keys.push_back(block[1]);
        keys.push_back({"Group", "the area's group"});
        keys.insert(keys.end(), block.begin() + 2, block.end());
        keys.push_back({"Export System", "a system the area's files are sent to", kSystemsKind, kSystemsRepeat});
        keys.push_back({"Extra", "bytes no key describes, carried as they are", "bytes in hexadecimal"});
        out.push_back(recordSection(records::kFileEchoSection, "fileecho areas, one block per area starting with Tag",
                                    {records::tables::fileEchoGroup(), records::tables::areaSettings()}, keys));
    }
    out.push_back(recordSection(
        records::kHatchSection, "files hatched on chosen weekdays, one block per entry starting with Name",
        {records::tables::hatch()},
        {
            {"Name", "the entry's name; starts its block", "text in quotes, up to 40 characters"},
            {"Spec"},
            {"Desc"},
            {"Days", "the weekdays the files are hatched on", "seven letters SMTWTFS, \"-\" for a day without"},
            {"Replace"},
            {"Magic"},
            {"Always"},
            {"Extra", "bytes no key describes, carried as they are", "bytes in hexadecimal"},
        }));
    out.push_back(recordSection(
        records::kMagicSection, "magic filenames, one block per file mask; the type decides which keys follow",
        {records::tables::magic()},
        {
            {"File mask", "the file mask; starts its block (Password for type ServiceReq)", "text in quotes, up to 12 characters"},
            {"Password", "the password of a service request; starts its block", "text in quotes, up to 12 characters"},
            {"From area"},
            {"Alias"},
            {"Type"},
            {"To area"},
            {"Command"},
            {"New task", "how the command is started"},
            {"Directory"},
            {"Keep #", "how many of the files are kept", "number -1 to 99"},
            {"Days", "the weekdays new files are hatched on", "seven letters SMTWTFS, \"-\" for a day without"},
            {"Export System", "a system the files are forwarded to; only its routing flag is kept", kSystemsKind, kSystemsRepeat},
            {"Extra", "bytes no key describes, carried as they are", "bytes in hexadecimal, 32 a line"},
        }));
    {
        std::vector<Doc> keys = {
            {"Group", "the group's number; starts its block", "number 0\u2013255"},
            {"Name", "the group's name"},
            {"Mask"},
            {"Unique", "whether an area belongs to this group alone"},
            {"Add BBS", "whether new areas of the group are added to the BBS"},
            {"BBS mask", "the BBS areas new areas of the group are added to"},
            {"Uplink", "the uplink that serves the group", "a number in parentheses (the uplink's position from 1), then its address; (0) Anybody"},
        };
        auto block = areaSettings();
        keys.insert(keys.end(), block.begin(), block.end());
        keys.push_back({"Export System", "a system the group's areas are sent to", kSystemsKind, kSystemsRepeat});
        keys.push_back({"Extra", "bytes no key describes, carried as they are", "bytes in hexadecimal"});
        out.push_back(recordSection(records::kGroupSection, "groups of fileecho areas, one block per group starting with Group",
                                    {records::tables::groups(), records::tables::areaSettings()}, keys));
    }
    out.push_back(recordSection(
        records::kReportSection, "new file reports, one block per report starting with Groups",
        {records::tables::reports()},
        {
            {"Groups", "the groups the report covers; starts its block", "list of numbers 0\u2013255 such as 1,3..5,200"},
            {"Format"},
            {"Name", "the report area's path"},
            {"Board", "the report area's board number"},
            {"Echo tag", "the report area's echo tag"},
            {"Use Aka", "the address the report comes from", "one of the system's addresses"},
            {"Origin", "the report's origin line", "a number in parentheses (0: a random origin line, 1\u201320: that origin line), then its text"},
            {"Template"},
            {"From"},
            {"To"},
            {"Subject"},
            {"Inactive"},
            {"Export System", "a system the report is sent to", kSystemsKind, kSystemsRepeat},
            {"ExtraA", "bytes no key describes, carried as they are", "bytes in hexadecimal"},
            {"ExtraB", "bytes no key describes, carried as they are", "bytes in hexadecimal, 32 a line"},
        }));
    out.push_back(recordSection(
        records::kNewFilesSection, "the BBS file areas whose new files are reported, one block per area starting with File area",
        {records::tables::newFiles()},
        {
            {"File area", "the BBS file area; starts its block", "a number in parentheses (the area's position), then its name"},
            {"Desc"},
            {"Group", "the group the directory's files are reported with"},
        }));
    out.push_back(recordSection(
        records::kAllFilesSection, "ALLFILES lists, one block per list starting with Tag", {records::tables::allFiles()},
        {
            {"Tag"},
            {"Filename"},
            {"Template"},
            {"Age"},
            {"Filearea", "a BBS file area the list covers", "a number in parentheses, then the area's name",
             "a line for each BBS file area of the set"},
            {"Extra", "bytes no key describes, carried as they are", "bytes in hexadecimal, 32 a line"},
        }));
    {
        SectionDoc rp;
        rp.names = {"Request processor"};
        rp.file = "SETUP.ORV";
        rp.about = "the file request processor; an unknown key keeps SETUP.ORV from being written";
        rp.place = {"SETUP.ORV ", ""};
        rp.tables = {setup::tables::requestProcessor()};
        rp.keys = {{"Active"}, {"Report"}, {"Internet Report"}, {"Flag mode"}, {"Cc to Sysop"}};
        const char* levels[][5] = {
            {"Unlisted Alias", "Unlisted Groups", "Unlisted List", "Unlisted Max files", "Unlisted Max size"},
            {"Unsecure Alias", "Unsecure Groups", "Unsecure List", "Unsecure Max files", "Unsecure Max size"},
            {"Secure Alias", "Secure Groups", "Secure List", "Secure Max files", "Secure Max size"},
        };
        for (const auto& l : levels) {
            rp.keys.push_back({l[0], "the alias file of requesters at this level", "text in quotes"});
            rp.keys.push_back({l[1], "the groups requesters at this level may request from", "list of numbers 0\u2013255 such as 1,3..5,200"});
            rp.keys.push_back({l[2], "the list of files requesters at this level may request", "text in quotes"});
            rp.keys.push_back({l[3], "how many files a request at this level may take", "number 0\u20139999"});
            rp.keys.push_back({l[4], "how much a request at this level may take", "number 0\u20139999"});
        }
        rp.keys.push_back({"Extra", "bytes no key describes, carried as they are"});
        out.push_back(rp);
    }
    {
        SectionDoc def = tabled(records::kNodeDefaultsSection,
                                "what every node system starts from; read before [Node manager system]");
        out.push_back(def);
    }
    out.push_back(recordSection(
        records::kNodeSection, "the systems the processor exchanges files with, one block per system starting with System",
        {records::tables::nodes()},
        {
            {"System", "the system's address; starts its block", "address zone:net/node.point"},
            {"Sysop"},
            {"Holding directory"},
            {"Route via"},
            {"Authorized groups"},
            {"Fileecho password"},
            {"AreaMgr password"},
            {"PKT Password"},
            {"Use Aka", "the address used with the system; AKA 40 or an unknown address becomes 255, logged",
             "one of the system's addresses"},
            {"File attach status", "the mail status of file attaches to the system"},
            {"Other mail status", "the mail status of other mail to the system"},
            {"TIC file mode", "how TIC files go to the system"},
            {"Packing mode", "how mail to the system is packed"},
            {"Compression type", "the archiver used for the system"},
            {"Internet Address", "the system's internet address"},
            {"Send", "how files go to the system over the internet"},
            {"\xC3" "Crash mail", "whether mail to the system is sent crash", "Yes or No"},
            {"\xC0" "Hold mail", "whether mail to the system is held", "Yes or No"},
            {"Act as GateWay", "whether the system is a gateway"},
            {"Encode FREQs", "whether file requests are encoded"},
            {"Inactive"},
            {"Copy other files", "whether other files are copied to the system"},
            {"Include template file", "whether the template file is included"},
            {"Send notify list", "whether the system gets notify lists"},
            {"Notify new fileechos", "whether the system is told of new fileecho areas"},
            {"Forward requests", "whether the system's requests are forwarded to uplinks"},
            {"Allow Auto-add", "whether the system may add areas by itself"},
            {"Remote maintenance", "whether the system may change its own settings by mail"},
            {"Send .TIC with Freq", "whether TIC files go with requested files"},
            {"Billing", "how the system is billed"},
            {"Bill groups", "the groups the system is billed for"},
            {"Credit"},
            {"Warn level", "the balance at which the system is warned"},
            {"Stop level", "the balance at which nothing more is sent"},
            {"Send on", "the day invoices are sent on (a billed system's 0 becomes 1)"},
            {"Send bill"},
            {"Add %", "a percentage added to the system's costs"},
            {"Membership fee", "the system's membership fee"},
            {"Reserved", "a byte the processor reserves, carried as its number"},
            {"Extra", "bytes no key describes, carried as they are", "bytes in hexadecimal, 32 a line"},
        }));
    return out;
}

// The entry of one key: what its field says, what the note adds.
KeyEntry entryOf(const SectionDoc& sec, const Doc& d) {
    KeyEntry e;
    e.key = std::string(d.key);
    const Field* f = d.field;
    if (!f) {
        for (Table t : sec.tables) {
            auto it = std::find_if(t.begin(), t.end(), [&](const Field& x) { return x.key == d.key; });
            if (it != t.end()) {
                f = &*it;
                break;
            }
        }
    }
    std::string_view meaning = d.meaning.empty() ? meaningOf(sec.names.front(), d.key) : d.meaning;
    if (f) {
        e.kind = d.kind.empty() ? kindOf(*f) : std::string(d.kind);
        e.upper = f->codec == Codec::String && f->upper;
        e.stored = storedAt(*f, sec.place);
        if (f->slots > 0) e.repeats = "numbered 1\u2013" + std::to_string(f->slots);
        if (f->codec == Codec::Hex && f->width > 32) e.repeats = "a line for each 32 bytes";
    } else {
        e.kind = std::string(d.kind);
        e.upper = d.upper;
    }
    if (!d.repeats.empty()) e.repeats = std::string(d.repeats);
    e.meaning = !meaning.empty() ? std::string(meaning)
                : !e.stored.empty() ? "stored in " + e.stored + ", passed through as it is"
                                    : std::string();
    return e;
}

std::vector<SectionEntry> build() {
    std::vector<SectionEntry> out;
    for (SectionDoc& sec : buildDocs()) {
        if (sec.keys.empty()) {
            // A flat section: its table's fields, in export order.
            Table t = sec.tables.front();
            std::vector<std::size_t> rows;
            if (sec.order.empty()) {
                for (std::size_t i = 0; i < t.size(); ++i) rows.push_back(i);
            } else {
                for (const ini::Step& st : sec.order)
                    if (st.comment.empty()) rows.push_back(st.row);
            }
            for (std::size_t i : rows) {
                Doc k{t[i].key};
                k.field = &t[i];
                sec.keys.push_back(k);
            }
        }
        SectionEntry e;
        e.names = sec.names;
        e.file = sec.file;
        e.about = sec.about;
        for (const Doc& d : sec.keys) e.keys.push_back(entryOf(sec, d));
        out.push_back(std::move(e));
    }
    return out;
}

// One key as KEYS: prints it after its path: "number 0-365; days a file ...".
std::string describe(const KeyEntry& k) {
    std::string t = k.kind;
    if (k.upper) t += ", upper-cased on import";
    if (!k.repeats.empty()) t += "; " + k.repeats;
    if (!k.meaning.empty()) t += "; " + k.meaning;
    return t;
}

}  // namespace

const std::vector<SectionEntry>& keyReference() {
    static const std::vector<SectionEntry> reference = build();
    return reference;
}

std::optional<std::string> keysText(std::string_view which, const platform::LocaleText& locale, std::string& error) {
    const auto& ref = keyReference();
    // Keys and section names are code page 437, as the file holds them, and
    // are shown in the locale's character set; the reference's own texts
    // are UTF-8, with "to" for the dash of a range in any other locale.
    auto ours = [&](std::string t) {
        if (locale.utf8) return t;
        for (std::size_t at; (at = t.find("\u2013")) != std::string::npos;) t.replace(at, 3, " to ");
        return t;
    };
    auto shown = [&](std::string_view cp437) { return locale.shown(cp437); };
    std::string out;
    auto sectionText = [&](const SectionEntry& s, const std::string& name) {
        out += "[" + shown(name) + "] " + s.file + ": " + ours(s.about) + "\n";
        for (const KeyEntry& k : s.keys) out += shown(name) + "/" + shown(k.key) + ": " + ours(describe(k)) + "\n";
    };
    if (which.empty()) {
        for (const SectionEntry& s : ref) {
            for (const std::string& n : s.names) {
                sectionText(s, n);
                out += "\n";
            }
        }
        return out;
    }
    // What was typed, in the code page the tables hold.
    const std::string typed = locale.typed(which).value_or(std::string(which));
    // The longest section name it begins with ("ARC (OS/2)" holds a "/").
    const SectionEntry* found = nullptr;
    std::string name;
    for (const SectionEntry& s : ref) {
        for (const std::string& n : s.names) {
            if (typed.size() < n.size() || !ini::equalsNoCase(std::string_view(typed).substr(0, n.size()), n)) continue;
            if (typed.size() > n.size() && typed[n.size()] != '/') continue;
            if (n.size() > name.size()) {
                found = &s;
                name = n;
            }
        }
    }
    if (!found) {
        error = "KEYS: \"" + std::string(which) + "\" names no section. The sections:\n";
        for (const SectionEntry& s : ref)
            for (const std::string& n : s.names) error += "  " + shown(n) + "\n";
        return std::nullopt;
    }
    std::string_view key = std::string_view(typed).substr(name.size());
    if (key.empty()) {
        sectionText(*found, name);
        return out;
    }
    key.remove_prefix(1);
    for (const KeyEntry& k : found->keys)
        if (ini::equalsNoCase(k.key, key) || ini::equalsNoCase(k.key, withoutNumber(key))) return ours(describe(k)) + "\n";
    error = "KEYS: [" + shown(name) + "] has no key \"" + shown(key) + "\".\n";
    return std::nullopt;
}

namespace {

// Text for a troff line: backslashes and hyphens escaped, a leading "."
// or "'" kept from being a request, characters beyond ASCII as troff's
// \[uXXXX] escapes (the page is plain ASCII, as troff reads it without a
// preprocessor). Keys and section names are code page 437 (cp437: true);
// the reference's own texts are UTF-8.
std::string roff(std::string_view text, bool cp437 = false) {
    std::string u = cp437 ? platform::cp437ToUtf8(text) : std::string(text);
    std::string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const auto c = static_cast<unsigned char>(u[i]);
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A UTF-8 sequence of two or three bytes: every character the
            // reference and code page 437 hold.
            const std::size_t n = c >= 0xE0 ? 3 : 2;
            std::uint32_t cp = c & (n == 3 ? 0x0F : 0x1F);
            for (std::size_t k = 1; k < n && i + k < u.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(u[i + k]) & 0x3F);
            i += n - 1;
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\[u%04X]", static_cast<unsigned>(cp));
            out += hex;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A sentence of the page: its first letter upper-cased, a full stop after it.
std::string sentence(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".\n";
}

}  // namespace

std::string keysManual(std::string_view version) {
    std::string m;
    m += ".\\\" Made from the field tables when zutra is built; do not edit.\n";
    m += ".TH ZUTRA-INI 5 \"\" \"zutra " + std::string(version) + "\" \"File Formats\"\n";
    m += ".SH NAME\nORVANE.INI \\- the configuration of the ORVANE file-echo processor as zutra writes it\n";
    m += ".SH DESCRIPTION\n"
         ".B zutra\n"
         "exports the binary configuration of the ORVANE file-echo processor (setup version 5.00 build 20) to\n"
         ".I ORVANE.INI\n"
         "and imports it back. This page lists every key the export writes, section by section, as the\n"
         "program's own field tables describe it:\n"
         "the kind of value and its range or room, the labels of a value chosen from a list,\n"
         "whether the import upper-cases it, whether it repeats, and what it means.\n"
         "The same text is printed by\n"
         ".BR \"zutra KEYS:\" ,\n"
         "one section by\n"
         ".BI \"zutra KEYS:\" section\\fR,\\fP\n"
         "one key by\n"
         ".BI \"zutra KEYS:\" section / key\\fR.\\fP\n"
         ".PP\n"
         "Lines end in CR LF. A line is a section header\n"
         ".RB ( \"[Global options]\" ),\n"
         "a key, an equals sign and a value, a comment starting with\n"
         ".BR ; ,\n"
         "or empty. Keys are compared without regard to letter case, except where a section says otherwise;\n"
         "trailing blanks and digits of a key are its number\n"
         ".RB ( \"Aka  3\" ).\n"
         "The text is code page 437, or UTF-8 when the information header holds\n"
         ".BR Encoding=UTF\\-8 .\n"
         "Quoted texts are read without their quotes and cut to their room.\n"
         "A number outside its range is brought into it, as each key says.\n"
         "A key a section does not know is logged in\n"
         ".I ZUTRA.LOG\n"
         "with its line number.\n"
         "Record files hold one block of keys per record, starting with the key named first;\n"
         "a value that is\n"
         "\\(lqpassed through\\(rq\n"
         "is one the tool carries to the processor without reading it.\n"
         ".PP\n"
         "The\n"
         ".B [ORVANE.INI INFO]\n"
         "header and the\n"
         ".B [File area\\ ...]\n"
         "blocks only describe the export and are never read.\n"
         ".SH SECTIONS\n";
    for (const SectionEntry& s : keyReference()) {
        std::string names;
        for (const std::string& n : s.names) names += (names.empty() ? "" : ", ") + ("[" + n + "]");
        m += ".SS \"" + roff(names, true) + "\"\n";
        m += roff(s.file) + ": " + roff(s.about) + ".\n";
        for (const KeyEntry& k : s.keys) {
            m += ".TP\n.B \"" + roff(k.key, true) + "\"\n";
            m += sentence(roff(k.kind) + (k.upper ? ", upper\\-cased on import" : ""));
            if (!k.repeats.empty()) m += sentence(roff(k.repeats));
            if (!k.meaning.empty()) m += sentence(roff(k.meaning));
            if (!k.stored.empty() && k.meaning.find(k.stored) == std::string::npos)
                m += "Stored in " + roff(k.stored) + ".\n";
        }
    }
    m += ".SH SEE ALSO\n.BR zutra (1)\n";
    return m;
}

}  // namespace shell
