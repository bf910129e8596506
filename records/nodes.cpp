// The node manager (NODEFILE): the processor's settings for each system it
// exchanges files with, 388 bytes a record, keyed and indexed by the
// system's node address. Eleven of a node's settings have defaults in the
// setup record ("Node manager defaults"); every node record that an import
// builds starts from them, so the defaults section is read first.
#include <algorithm>
#include <array>
#include <cstring>

#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "ini/text.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {

using C = Compare;

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kNodeFile{
    .section = "Node manager system",
    .name = "NODEFILE",
    .startKey = "System",
    .baseSize = 388,
    .entry = {{{0, 8}}},  // node address
    .entrySize = 10,
    .order = {{{C::AddressText, 0, 0}}},
    .leaveOut = LeaveOut::ZoneZero,
    .leaveOutAt = 0,
    .keyText = KeyText::Address,
    .keyAt = 0,
    .extras = {{{"Extra", 344, 44}}},
    .exporting = "Exporting Nodes configuration...",
    .importing = "Importing Node manager configurations...",
    .indexing = "Indexing/sorting...",
};

namespace {

using ini::Codec;
using ini::Field;
using ini::Label;

namespace at {
constexpr std::size_t kSystem = 0;       // node address, the record's key
constexpr std::size_t kReserved = 97;
constexpr std::size_t kUseAka = 105;     // 0-39 an address list entry, 255 matching
constexpr std::size_t kCompression = 108;
constexpr std::size_t kBilling = 142;
constexpr std::size_t kSendBill = 193;
constexpr std::size_t kSendOn = 194;
constexpr std::size_t kMailFlags = 343;  // bit 1 crash mail, bit 0 hold mail
}  // namespace at

constexpr std::uint8_t kCrashMail = 0x02;
constexpr std::uint8_t kHoldMail = 0x01;

constexpr Label kMailStatus[] = {{0, "None"},        {1, "Hold"},         {2, "Crash"},
                                 {3, "Direct"},      {4, "Hold Direct"},  {5, "Crash Direct"}};
constexpr Label kTicMode[] = {{0, "None"}, {1, "Normal TIC file"}, {2, "Advanced TIC file"}};
constexpr Label kPacking[] = {{0, "No packing"}, {1, "Pack TIC files"}, {2, "Pack ALL files"}};
constexpr Label kBilling[] = {{0, "No"}, {1, "Yes"}, {2, "Membership"}};
constexpr Label kBillPeriod[] = {{0, "Monthly"}, {1, "Weekly"}, {2, "Direct"}, {3, "Yearly"}};
constexpr Label kInternetSend[] = {{0, "Nothing"},        {1, "Mail"}, {2, "Files"},
                                   {3, "Mail and Files"}, {4, "Everything on hold"}};
constexpr Label kGateway[] = {{0, "No"},
                              {1, "Local mail only"},
                              {2, "Re-routed mail only"},
                              {3, "Local and re-routed mail"}};

// The two mail-flag keys draw a tree under "Send" with one code page 437
// byte each: a branch (0xC3) and a corner (0xC0). The bytes are part of the
// keys.
constexpr std::string_view kCrashKey = "\xC3" "Crash mail";
constexpr std::string_view kHoldKey = "\xC0" "Hold mail";

consteval Field text(std::string_view key, std::uint32_t offset, std::uint16_t room, bool upper = false) {
    return Field{.key = key, .offset = offset, .codec = Codec::String, .width = room, .upper = upper};
}
consteval Field choice(std::string_view key, std::uint32_t offset, ini::Labels labels = {}) {
    return Field{.key = key, .offset = offset, .codec = Codec::Enum, .labels = labels};
}
consteval Field yesNo(std::string_view key, std::uint32_t offset) {
    return Field{.key = key, .offset = offset, .codec = Codec::YesNo};
}
consteval Field groups(std::string_view key, std::uint32_t offset) {
    return Field{.key = key, .offset = offset, .codec = Codec::NumberSet, .width = 32};
}
// Amounts are 6-byte reals, kept within lo..hi (the lower limit first).
consteval Field amount(std::string_view key, std::uint32_t offset, std::int32_t lo, std::int32_t hi) {
    return Field{.key = key, .offset = offset, .codec = Codec::Real, .width = 6, .clamp = true,
                 .lo = lo, .hi = hi};
}

// "Compression type": an archiver number, except that 0 stands for ZIP.
constexpr ini::Hooks kCompressionHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context* run) {
        w.enumeration(f.key, *at, *at == 0 ? std::string_view("ZIP") : archiverLabel(setup::runOf(run), *at));
    },
};

// "Reserved": the number alone, "(%u)".
constexpr ini::Hooks kReservedHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context*) {
        w.key(f.key);
        w.put('(');
        w.putUnsigned(*at);
        w.put(')');
        w.endLine();
    },
};

// "Send on": the day of the month a bill goes out, 0 to 28; a billed node
// (billing "Yes" read before this key) is billed on day 1 at the earliest.
constexpr ini::Hooks kSendOnHooks{
    .read = [](const Field& f, ini::HookLine& l) {
        auto day = static_cast<std::uint8_t>(ini::parseNumber(l.r.value()));
        day = std::min<std::uint8_t>(day, 28);
        const std::uint8_t* rec = l.at - f.offset;
        if (day == 0 && rec[at::kBilling] == 1) day = 1;
        *l.at = day;
        return ini::Taken::Stored;
    },
    .judge = [](const Field& f, const ini::HookLine& l) {
        const std::uint8_t* rec = l.at - f.offset;
        return ini::judgeNumber(l.r.value(), *l.at, rec[at::kBilling] == 1 ? 1 : 0, 28);
    },
};

// "Send bill": a period beyond the four is logged and gives "Monthly".
constexpr ini::Hooks kSendBillHooks{
    .read = [](const Field&, ini::HookLine& l) {
        auto period = static_cast<std::uint8_t>(ini::parseEnum(l.r.value()));
        const bool known = period <= 3;
        *l.at = known ? period : std::uint8_t{0};
        return known ? ini::Taken::Stored : ini::Taken::Bad;
    },
    .judge = [](const Field& f, const ini::HookLine& l) { return ini::judgeEnum(l.r.value(), *l.at, f.labels, f.key); },
};

// "Use Aka": 255 (the processor matches the address itself), written
// "Setup/Aka matching"; read as 255 for an empty value, "Setup/Aka
// matching" and the empty address, otherwise the first of the main address
// and AKAs 1 to 39 that equals it. An address the system does not have is
// logged and also gives 255.
constexpr ini::Hooks kUseAkaHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context* run) {
        if (*at == kAkaMatching) w.text(f.key, "Setup/Aka matching");
        else writeAkaPlainRef(w, f.key, setup::runOf(run), *at);
    },
    .read = [](const Field&, ini::HookLine& l) {
        *l.at = kAkaMatching;
        std::string_view v = l.r.value();
        if (v.empty() || ini::equalsNoCase(v, "Setup/Aka matching")) return ini::Taken::Stored;
        if (ini::parseAddress(v).zone == 0) return ini::Taken::Stored;
        const int k = findAddress(setup::runOf(l.run), v, setup::kAddresses - 1);
        if (k < 0) return ini::Taken::Bad;
        *l.at = static_cast<std::uint8_t>(k);
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) {
        return judgeAkaReference(setup::runOf(l.run), l.r.value(), *l.at, AkaRule::Node);
    },
};

// The mail flags: either key only ever sets its bit (both start cleared);
// hold mail is set by "Yes" in exactly this case.
constexpr ini::Hooks kCrashHooks{
    .read = [](const Field& f, ini::HookLine& l) {
        if (ini::parseYesNo(l.r.value())) *l.at = static_cast<std::uint8_t>(*l.at | f.mask);
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) { return ini::judgeYesNo(l.r.value()); },
};
constexpr ini::Hooks kHoldHooks{
    .read = [](const Field& f, ini::HookLine& l) {
        if (l.r.value() == "Yes") *l.at = static_cast<std::uint8_t>(*l.at | f.mask);
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) -> ini::Verdict {
        const std::string_view v = l.r.value();
        if (v == "Yes" || ini::equalsNoCase(v, "No")) return std::nullopt;
        return ini::NotAsTyped{"is stored as No (Yes, in this letter case, or No)"};
    },
};

// The node record's keys, record offsets: the plain rules, and the hooks of
// those with rules of their own. The defaults in the setup record are rows
// of this table at other offsets (below). The key reference (KEYS:)
// describes the rows after kReferenced by notes of its own.
constexpr Field kFields[] = {
    text("Sysop", 8, 35),
    // A node address; zone 0 (no routing) is written as an empty value.
    {.key = "Route via", .offset = 134, .codec = Codec::Address, .width = 8},
    text("Holding directory", 203, 60),
    text("Fileecho password", 44, 20, true),
    text("AreaMgr password", 111, 20, true),
    groups("Authorized groups", 65),
    choice("File attach status", 102, kMailStatus),
    choice("Other mail status", 103, kMailStatus),
    choice("TIC file mode", 104, kTicMode),
    choice("Packing mode", 133, kPacking),
    // An archiver number; written with the archiver's name, 0 as ZIP.
    Field{.key = "Compression type", .offset = at::kCompression, .codec = Codec::Enum, .hooks = &kCompressionHooks},
    yesNo("Inactive", 98),
    yesNo("Copy other files", 100),
    yesNo("Include template file", 106),
    yesNo("Send notify list", 107),
    yesNo("Notify new fileechos", 99),
    yesNo("Forward requests", 109),
    yesNo("Allow Auto-add", 110),
    yesNo("Send .TIC with Freq", 101),
    choice("Billing", at::kBilling, kBilling),
    groups("Bill groups", 143),
    amount("Credit", 175, 0, 9999999),
    amount("Warn level", 181, -9999999, 9999999),
    amount("Stop level", 187, -9999999, 9999999),
    amount("Add %", 195, 0, 5000),
    amount("Membership fee", 264, -9999999, 9999999),
    {.key = "Send on", .offset = at::kSendOn, .codec = Codec::Unsigned, .width = 1, .hooks = &kSendOnHooks},
    Field{.key = "Send bill", .offset = at::kSendBill, .codec = Codec::Enum, .labels = kBillPeriod,
          .hooks = &kSendBillHooks},
    text("PKT Password", 270, 8, true),
    text("Internet Address", 279, 60),
    choice("Send", 340, kInternetSend),
    choice("Act as GateWay", 341, kGateway),
    yesNo("Encode FREQs", 342),
    yesNo("Remote maintenance", 132),
    // Written as the number alone, "(%u)".
    Field{.key = "Reserved", .offset = at::kReserved, .codec = Codec::Enum, .hooks = &kReservedHooks},
    // The node's address, which starts its block.
    {.key = "System", .offset = at::kSystem, .codec = Codec::Address, .width = 8},
    Field{.key = "Use Aka", .offset = at::kUseAka, .codec = Codec::Unsigned, .width = 1, .hooks = &kUseAkaHooks},
    {.key = kCrashKey, .offset = at::kMailFlags, .codec = Codec::Bit, .width = 1, .mask = kCrashMail,
     .hooks = &kCrashHooks},
    {.key = kHoldKey, .offset = at::kMailFlags, .codec = Codec::Bit, .width = 1, .mask = kHoldMail,
     .hooks = &kHoldHooks},
};
constexpr std::size_t kReferenced = ini::rowOf(kFields, "System");

// Where the setup record keeps each default, in the order the defaults
// section is written and read.
struct DefaultPlace {
    std::string_view key;
    std::uint32_t setupAt;
};
constexpr DefaultPlace kDefaultPlaces[] = {
    {"Authorized groups", 14895},    {"File attach status", 14885}, {"Other mail status", 14886},
    {"TIC file mode", 14887},        {"Packing mode", 14893},       {"Include template file", 14888},
    {"Send notify list", 14889},     {"Forward requests", 14891},   {"Allow Auto-add", 14892},
    {"Remote maintenance", 14894},   {"Compression type", 14890},
};
constexpr std::size_t kCopied = std::size(kDefaultPlaces);
// 44 bytes of the defaults block that no node record takes over.
constexpr Field kDefaultExtra{.key = "Extra", .offset = 14927, .codec = Codec::Hex, .width = 44};

// The node record's row of each default.
consteval std::array<Field, kCopied> copiedFields() {
    std::array<Field, kCopied> t{};
    for (std::size_t i = 0; i < kCopied; ++i) t[i] = kFields[ini::rowOf(kFields, kDefaultPlaces[i].key)];
    return t;
}
constexpr std::array<Field, kCopied> kCopiedTo = copiedFields();

// The defaults as a table of their own over the setup record: the node
// rows at the setup offsets, then "Extra".
consteval std::array<Field, kCopied + 1> defaultsTable() {
    std::array<Field, kCopied + 1> t{};
    for (std::size_t i = 0; i < kCopied; ++i) {
        t[i] = kCopiedTo[i];
        t[i].offset = kDefaultPlaces[i].setupAt;
    }
    t[kCopied] = kDefaultExtra;
    return t;
}
constexpr std::array<Field, kCopied + 1> kDefaults = defaultsTable();

// A new record takes the defaults of the setup record as it is now.
void copyDefaults(const setup::RunState& s, std::uint8_t* rec) {
    for (std::size_t i = 0; i < kCopied; ++i) {
        const Field& f = kCopiedTo[i];
        std::size_t size = f.codec == Codec::NumberSet ? 32 : 1;
        std::memcpy(rec + f.offset, s.setup.at(kDefaults[i].offset), size);
    }
}

constexpr auto kOrder = ini::exportOrder(kFields, {
    "System",
    "Sysop",
    "Holding directory",
    "Route via",
    "Authorized groups",
    "Fileecho password",
    "AreaMgr password",
    "PKT Password",
    "Use Aka",
    "File attach status",
    "Other mail status",
    "TIC file mode",
    "Packing mode",
    "Compression type",
    ";{Internet settings}",
    "Internet Address",
    "Send",
    kCrashKey,
    kHoldKey,
    "Act as GateWay",
    "Encode FREQs",
    ";{Advanced options}",
    "Inactive",
    "Copy other files",
    "Include template file",
    "Send notify list",
    "Notify new fileechos",
    "Forward requests",
    "Allow Auto-add",
    "Remote maintenance",
    "Send .TIC with Freq",
    ";{Cost Sharing Options}",
    "Billing",
    "Bill groups",
    "Credit",
    "Warn level",
    "Stop level",
    "Send on",
    "Send bill",
    "Add %",
    "Membership fee",
    "Reserved",
});

void writeNode(ini::IniWriter& w, const setup::RunState& s, const std::uint8_t* rec) {
    ini::writeFields(w, kFields, rec, kOrder, &s);
    writeExtra(w, kNodeFile, 0, rec);
}

void writeNodes(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kNodeFile, [&](const std::uint8_t* rec) { writeNode(w, s, rec); });
}

setup::SectionRead readNodes(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kNodeFile);
    ini::FieldReader fields(kFields, s.log, s);
    pass.readSection(r, fields, [&](std::uint8_t* rec) {
        if (!r.keyIs(kNodeFile.startKey)) return false;
        pass.startRecord();
        copyDefaults(s, rec);
        ini::putAddress(rec + at::kSystem, ini::parseAddress(r.value()));
        ini::warnIf(s.log, r, ini::judgeAddress(r.value()));
        return true;
    });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

namespace tables {
std::span<const ini::Field> nodes() { return std::span(kFields).first(kReferenced); }
std::span<const ini::Field> nodeDefaults() { return kDefaults; }
}  // namespace tables

// The defaults and the node records are one export of the nodes category:
// its status line, "Exporting Nodes configuration...", is shown once, by the
// walk over the node records that follows.
extern constexpr setup::Section kNodeDefaultsSection{
    .name = "Node manager defaults",
    .importing = "Importing Nodes defaults...",
    .fields = kDefaults,
};

extern constexpr setup::Section kNodeSection{
    .name = kNodeFile.section,
    .frame = setup::Frame::Open,
    .exporting = kNodeFile.exporting,
    .write = writeNodes,
    .read = readNodes,
    .file = &kNodeFile,
};

}  // namespace records
