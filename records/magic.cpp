// Magic filenames (MGICFILE): what the processor does with a file that
// matches a mask when it arrives in a fileecho, 2556 bytes a record. The
// action type decides which keys a record writes; the import stores every
// key it meets whatever the type, because "Type" stands after the keys it
// governs. A service request (type 15) uses the same fields under other
// names: the mask is its password and the source area its alias.
#include <algorithm>

#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {

using C = Compare;

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kMagicFile{
    .section = "Magic filename",
    .name = "MGICFILE",
    .startKey = "File mask",
    .alsoStartKey = "Password",
    .baseSize = 2556,
    .entry = {{{1, 13}, {0, 1}}},  // key, action type
    .entrySize = 16,
    .order = {{{C::Text, 0, 12}}},
    .leaveOut = LeaveOut::EmptyString,
    .leaveOutAt = 1,
    .keyText = KeyText::String,
    .keyAt = 1,
    .keyRoom = 12,
    // Only the routing flavour of an export system applies to a magic name.
    .systems = {261, 255, 0x70},
    .extras = {{{"Extra", 221, 40}}},
    .exporting = "Exporting Magic names configuration...",
    .importing = "Importing Magic filename configurations...",
    .indexing = "Indexing/sorting...",
};

namespace {

using ini::Codec;
using ini::Field;
using ini::Label;

constexpr std::size_t kType = 0;
constexpr std::size_t kKey = 1;    // string[12], case kept
constexpr std::size_t kFrom = 14;  // string[40]
constexpr std::size_t kKeep = 218;
constexpr std::size_t kDays = 219;

constexpr Label kTypes[] = {
    {0, "None"},        {1, "AdoptFile"},   {2, "ExecCommand"}, {3, "ForwardTo"},
    {4, "MoveToArea"},  {5, "NoForward"},   {6, "OtherPath"},   {7, "UpdateAlias"},
    {8, "CopyFile"},    {9, "KeepNum"},     {10, "HatchNew"},   {11, "PickUpFile"},
    {12, "UnpackFile"}, {13, "PassThruFile"}, {14, "DeleteFile"}, {15, "ServiceReq"},
};
constexpr Label kNewTask[] = {{0, "None"}, {1, "Foreground"}, {2, "Background"}};

constexpr std::uint8_t kPickUpFile = 11;
constexpr std::uint8_t kServiceReq = 15;

// "Keep #": -1 keeps every copy; numbers below it mean none (unlike the
// "Keep #" of fileecho areas, which turns them into 99).
constexpr ini::Hooks kKeepHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context*) {
        w.signedNumber(f.key, static_cast<std::int8_t>(*at));
    },
    .read = [](const Field&, ini::HookLine& l) {
        std::int32_t n = ini::parseNumber(l.r.value());
        n = n < -1 ? 0 : std::min(n, 99);
        *l.at = static_cast<std::uint8_t>(static_cast<std::int8_t>(n));
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) {
        return ini::judgeNumber(l.r.value(), static_cast<std::int8_t>(*l.at), -1, 99);
    },
};

constexpr Field kFields[] = {
    {.key = "Type", .offset = kType, .codec = Codec::Enum, .labels = kTypes},
    {.key = "Alias", .offset = kFrom, .codec = Codec::String, .width = 40, .upper = true},
    {.key = "Command", .offset = 157, .codec = Codec::String, .width = 60},
    {.key = "From area", .offset = kFrom, .codec = Codec::String, .width = 40, .upper = true},
    {.key = "To area", .offset = 55, .codec = Codec::String, .width = 40, .upper = true},
    {.key = "Directory", .offset = 96, .codec = Codec::String, .width = 60},
    {.key = "New task", .offset = 220, .codec = Codec::Enum, .labels = kNewTask},
    {.key = "Keep #", .offset = kKeep, .codec = Codec::Signed, .width = 1, .lo = -1, .hi = 99, .hooks = &kKeepHooks},
    {.key = "Days", .offset = kDays, .codec = Codec::Char, .hooks = &kWeekdayHooks},
};
enum : std::size_t { kTypeKey, kAlias, kCommand, kFromArea, kToArea, kDirectory, kNewTaskKey, kKeepKey, kDaysKey };

// What a type writes after "Type".
enum : std::uint8_t {
    kToAreaLine = 1,
    kCommandLines = 2,  // "Command", "New task"
    kDirectoryLine = 4,
    kKeepLine = 8,
    kDaysLine = 16,
    kSystemLines = 32,
};
constexpr std::uint8_t kAfterType[16] = {
    0,                               // None
    kToAreaLine,                     // AdoptFile
    kCommandLines,                   // ExecCommand
    kSystemLines,                    // ForwardTo
    kToAreaLine,                     // MoveToArea
    0,                               // NoForward
    kDirectoryLine,                  // OtherPath
    0,                               // UpdateAlias
    kDirectoryLine,                  // CopyFile
    kKeepLine,                       // KeepNum
    kDaysLine,                       // HatchNew
    kDirectoryLine | kSystemLines,   // PickUpFile
    kDirectoryLine,                  // UnpackFile
    0,                               // PassThruFile
    0,                               // DeleteFile
    kDirectoryLine,                  // ServiceReq
};

void writeMagic(ini::IniWriter& w, const setup::RunState& s, const std::uint8_t* rec) {
    const std::uint8_t type = rec[kType];
    if (type == kServiceReq) {
        w.quoted(kMagicFile.alsoStartKey, ini::lpsText(rec + kKey, 12));
        ini::writeField(w, kFields[kAlias], rec);
        ini::writeField(w, kFields[kCommand], rec);
    } else {
        w.quoted(kMagicFile.startKey, ini::lpsText(rec + kKey, 12));
        if (type != kPickUpFile) ini::writeField(w, kFields[kFromArea], rec);
    }
    ini::writeField(w, kFields[kTypeKey], rec);
    // A type this tool does not know writes nothing more than its mask,
    // area and extra bytes.
    const std::uint8_t after = type < std::size(kAfterType) ? kAfterType[type] : 0;
    if (after & kToAreaLine) ini::writeField(w, kFields[kToArea], rec);
    if (after & kCommandLines) {
        ini::writeField(w, kFields[kCommand], rec);
        ini::writeField(w, kFields[kNewTaskKey], rec);
    }
    if (after & kDirectoryLine) ini::writeField(w, kFields[kDirectory], rec);
    if (after & kKeepLine) ini::writeField(w, kFields[kKeepKey], rec);
    if (after & kDaysLine) ini::writeField(w, kFields[kDaysKey], rec);
    if (after & kSystemLines) writeSystems(w, s, kMagicFile, rec);
    writeExtra(w, kMagicFile, 0, rec);
}

void writeMagicNames(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kMagicFile, [&](const std::uint8_t* rec) { writeMagic(w, s, rec); });
}

setup::SectionRead readMagicNames(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kMagicFile);
    ini::FieldReader fields(kFields, s.log);
    pass.readSection(r, fields, [&](std::uint8_t* rec) {
        if (r.keyIs(kMagicFile.alsoStartKey) || r.keyIs(kMagicFile.startKey)) {
            // Either name of the key field starts a record.
            pass.startRecord();
            ini::parseString(r.value(), rec + kKey, 12, false);
            ini::warnIf(s.log, r, ini::judgeString(r.value(), 12));
        } else {
            return false;
        }
        return true;
    });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

extern constexpr setup::Section kMagicSection{
    .name = kMagicFile.section,
    .frame = setup::Frame::Open,
    .exporting = kMagicFile.exporting,
    .write = writeMagicNames,
    .read = readMagicNames,
    .file = &kMagicFile,
};

namespace tables {
std::span<const ini::Field> magic() { return kFields; }
}  // namespace tables

}  // namespace records
