// The packers, virus scanners and editor the processor runs, once for DOS and
// once for OS/2 (two platform blocks of one layout), and the options both
// platforms share.
//
// Some keys begin with code page 437 box-drawing bytes, so that the INI file
// shows a tree: the tee 0xC3 0xC4 and the corner 0xC0 0xC4. They are part of
// the key and compared as those bytes.
#include <array>
#include <utility>

#include "setup/sections.hpp"

namespace setup {
namespace {

using ini::Codec;
using ini::Field;
using ini::Variant;

constexpr std::string_view kTeeSwitches = "\xC3\xC4" "Switches";
constexpr std::string_view kCornerSwitches = "\xC0\xC4" "Switches";
constexpr std::string_view kCornerBanner = "\xC0\xC4" "Banner";
constexpr std::string_view kCornerTicArc = "\xC0\xC4" "TIC arc";
constexpr std::string_view kCornerOffset = "\xC0\xC4" "Offset";

// The headers of the ten archiver entries, slots 0 to 9.
constexpr std::string_view kArchiverNames[kArchiverEntries] = {"ARC", "ARJ", "LHA", "PAK", "ZIP",
                                                               "SQZ", "7",   "8",   "9",   "10"};

constexpr Field str(std::string_view key, std::uint32_t offset, std::uint16_t room,
                    std::uint16_t cap, bool upper = false) {
    return Field{.key = key, .offset = offset, .codec = Codec::String, .width = room, .cap = cap,
                 .upper = upper};
}

// One archiver entry (240 bytes), in export order. The program fields have
// room for 60 characters but are imported with at most 12; the rest of the
// room keeps its bytes. The same key "Switches" occurs twice: which field a
// "Switches" line fills depends on the line before it.
enum ArchiverRow {
    kCompression, kCompressionSwitches, kBanner, kDecompression, kDecompressionSwitches, kTicArc,
    kSignature, kOffset, kExtension
};
constexpr Field kArchiver[] = {
    str("Compression program", 0, 60, 12),
    str(kTeeSwitches, 122, 20, 20),
    str(kCornerBanner, 164, 20, 20),
    str("Decompression program", 61, 60, 12),
    str(kTeeSwitches, 143, 20, 20),
    str(kCornerTicArc, 187, 18, 18, true),
    str("Signature", 210, 29, 29),
    // Read as the low 16 bits of the number, no clamp.
    Field{.key = kCornerOffset, .offset = 185, .codec = Codec::Unsigned, .width = 2},
    str("Extension", kArchiverExtension, 3, 3, true),
};

// The external program block (736 bytes): three programs with switches, the
// editor, and 105 bytes the tool carries as they are. SCAN's switches have
// room for 128 characters but are imported with at most 50.
enum ExternalRow {
    kScanProgram, kScanSwitches, kEacProgram, kEacSwitches, kGusProgram, kGusSwitches,
    kEditorProgram, kExtra
};
constexpr Field kExternal[] = {
    str("Program", 190, 60, 12),
    str(kCornerSwitches, 251, 128, 50),
    str("Program", 380, 60, 12),
    str(kCornerSwitches, 441, 128, 128),
    str("Program", 0, 60, 12),
    str(kCornerSwitches, 61, 128, 128),
    str("Program", 570, 60, 60),
    Field{.key = "Extra", .offset = 631, .codec = Codec::Hex, .width = 105},
};
constexpr std::size_t kExtraBytes = 105;
static_assert(ini::withinLongestRoom(kArchiver) && ini::withinLongestRoom(kExternal));

struct ExternalProgram {
    std::string_view name;
    int program;   // row of kExternal
    int switches;  // row of kExternal; -1: the editor has no switches field
};
// In export order.
constexpr ExternalProgram kPrograms[] = {
    {"SCAN", kScanProgram, kScanSwitches},
    {"EAC", kEacProgram, kEacSwitches},
    {"GUS", kGusProgram, kGusSwitches},
    {"Editor", kEditorProgram, -1},
};

constexpr ini::Label kSwapping[] = {{0, "None"}, {1, "DISK"}, {2, "XMS/EMS"}, {3, "XMS/EMS/DISK"}};
constexpr ini::Label kFilesToScan[] = {{0, ".EXE, .COM, .OVR"}, {1, ".*"}};

constexpr Field errorlevel(std::string_view key, std::uint32_t offset) {
    return Field{.key = key, .offset = offset, .codec = Codec::Unsigned, .width = 1, .clamp = true,
                 .clampOn = ini::ClampOn::Low16, .lo = 0, .hi = 255};
}

// Only the value 1 is written "Yes"; any other value is written "No" and so
// comes back as 0.
constexpr ini::Hooks kOnlyOneIsYes{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context*) {
        w.yesNo(f.key, *at == 1);
    },
};

constexpr Field kOptions[] = {
    Field{.key = "Swapping method", .offset = 14612, .codec = Codec::Enum, .labels = kSwapping},
    Field{.key = "Redirect output", .offset = 15451, .codec = Codec::YesNo, .hooks = &kOnlyOneIsYes},
    errorlevel("No virus errorlevel", 15452),
    Field{.key = "Files to scan", .offset = 15453, .codec = Codec::Enum, .labels = kFilesToScan},
    errorlevel("(EAC) virus errorlevel", 15791),
    errorlevel("(EAC) error errorlevel", 15792),
};

constexpr Variant variantOf(Platform p) { return p == Platform::Dos ? Variant::Dos : Variant::Os2; }
const char* platformName(Platform p) { return p == Platform::Dos ? "DOS" : "OS/2"; }

void writeArchivers(RunState& s, ini::IniWriter& w, Platform p) {
    w.put(std::string(";{Archivers (") + platformName(p) + ")}\n");
    for (int e = 0; e < kArchiverEntries; ++e) {
        w.header(kArchiverNames[e], variantOf(p));
        ini::writeFields(w, kArchiver, s.setup.at(archiverEntry(p, e)));
        w.endLine();
    }
    if (p == Platform::Os2) w.endLine();
}

// Position-bound: a pass takes the lines in export order, each step only
// where the previous line allows it. A line that no step takes at the start
// of a pass is logged and consumed, so the reader always moves on.
bool readArchiver(RunState& s, ini::IniReader& r, Platform p, int slot) {
    std::uint8_t* entry = s.setup.at(archiverEntry(p, slot));
    ini::FieldReader fields(kArchiver, s.log);
    bool changed = false;
    // Stores row `row` when the current key is its key, and moves on.
    auto take = [&](int row, bool marksChanged) {
        const Field& f = kArchiver[row];
        if (!r.keyIs(f.key)) return false;
        if (marksChanged) changed = true;
        fields.store(f, r, entry);
        r.next();
        return true;
    };
    while (!r.atHeader()) {
        bool took = false;
        if (take(kCompression, true)) {
            took = true;
            take(kCompressionSwitches, false);
            take(kBanner, false);
        }
        if (take(kDecompression, true)) {
            took = true;
            take(kDecompressionSwitches, false);
            take(kTicArc, true);
        }
        took |= take(kSignature, true);
        took |= take(kExtension, true);
        took |= take(kOffset, true);
        if (!took) {
            s.log.badKey(r);
            r.next();
        }
    }
    return changed;
}

void writeExternalPrograms(RunState& s, ini::IniWriter& w, Platform p) {
    w.put(std::string(";{External programs (") + platformName(p) + ")}\n");
    const std::uint8_t* block = s.setup.at(externalBlock(p));
    for (const ExternalProgram& prog : kPrograms) {
        w.header(prog.name, variantOf(p));
        ini::writeField(w, kExternal[prog.program], block);
        if (prog.switches >= 0) {
            ini::writeField(w, kExternal[prog.switches], block);
            w.endLine();
        }
    }
    // The extra bytes follow in the editor's section: in the OS/2 group after
    // an empty line, in the DOS group right after the program line.
    if (p == Platform::Os2) w.endLine();
    ini::writeField(w, kExternal[kExtra], block);
    w.endLine();
}

bool readExternalProgram(RunState& s, ini::IniReader& r, Platform p, int index) {
    const ExternalProgram& prog = kPrograms[index];
    std::uint8_t* block = s.setup.at(externalBlock(p));
    const Field& program = kExternal[prog.program];
    const Field& extra = kExternal[kExtra];
    // The extra bytes belong to the platform, not to one program: "Extra"
    // lines under any of the four sections fill the same 105 bytes, each
    // section starting again at its first byte.
    ini::HexBlockReader extraBytes(kExtraBytes);
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        if (r.keyIs(program.key)) {
            changed = true;
            ini::parseString(r.value(), block + program.offset, program.cap, program.upper);
            ini::warnIf(s.log, r, ini::judgeString(r.value(), program.cap));
        } else if (r.keyIs(kCornerSwitches)) {
            changed = true;
            if (prog.switches >= 0) {
                const Field& f = kExternal[prog.switches];
                ini::parseString(r.value(), block + f.offset, f.cap, f.upper);
                ini::warnIf(s.log, r, ini::judgeString(r.value(), f.cap));
            }
        } else if (r.keyIs(extra.key)) {
            // Carried bytes only: the line does not mark the record changed.
            if (!extraBytes.take(r.value(), block + extra.offset)) s.log.badKey(r);
            else if (extraBytes.passedOver()) ini::warnIf(s.log, r, ini::hexSurplus(kExtraBytes));
        }
        // Anything else in these sections is passed over without a report.
    }
    return changed;
}

// The sections of one platform's archivers and external programs, each read
// by itself; one writer writes each family.
template <Platform P, int Slot>
SectionRead readArchiverSlot(RunState& s, ini::IniReader& r) {
    return readArchiver(s, r, P, Slot);
}
template <Platform P, int Index>
SectionRead readExternalProgramSlot(RunState& s, ini::IniReader& r) {
    return readExternalProgram(s, r, P, Index);
}

constexpr std::string_view importingArchivers(Platform p) {
    return p == Platform::Dos ? "Importing DOS Archiver configuration..."
                              : "Importing OS/2 Archiver configuration...";
}
constexpr std::string_view importingPrograms(Platform p) {
    return p == Platform::Dos ? "Importing Other external DOS programs..."
                              : "Importing Other external OS/2 programs...";
}

template <Platform P, std::size_t... I>
constexpr std::array<Section, kArchiverEntries> archiverParts(std::index_sequence<I...>) {
    return {{Section{.name = kArchiverNames[I], .variant = variantOf(P), .importing = importingArchivers(P),
                     .read = readArchiverSlot<P, static_cast<int>(I)>}...}};
}
template <Platform P, std::size_t... I>
constexpr std::array<Section, std::size(kPrograms)> programParts(std::index_sequence<I...>) {
    return {{Section{.name = kPrograms[I].name, .variant = variantOf(P), .importing = importingPrograms(P),
                     .read = readExternalProgramSlot<P, static_cast<int>(I)>}...}};
}

// The bytes of a platform's ten archiver entries and of its external
// program block, from their tables.
constexpr std::size_t kArchiverRanges = kArchiverEntries * std::size(kArchiver);
template <Platform P>
consteval std::array<ByteRange, kArchiverRanges> archiverBytes() {
    std::array<ByteRange, kArchiverRanges> out{};
    std::size_t n = 0;
    for (int e = 0; e < kArchiverEntries; ++e) {
        const auto base = static_cast<std::uint32_t>(archiverEntry(P, e));
        for (const Field& f : kArchiver) out[n++] = bytesOf(f, base);
    }
    return out;
}
template <Platform P>
consteval std::array<ByteRange, std::size(kExternal)> programBytes() {
    std::array<ByteRange, std::size(kExternal)> out{};
    const auto base = static_cast<std::uint32_t>(externalBlock(P));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytesOf(kExternal[i], base);
    return out;
}
constexpr auto kArchiverDosBytes = archiverBytes<Platform::Dos>();
constexpr auto kArchiverOs2Bytes = archiverBytes<Platform::Os2>();
constexpr auto kProgramDosBytes = programBytes<Platform::Dos>();
constexpr auto kProgramOs2Bytes = programBytes<Platform::Os2>();

}  // namespace

extern constexpr std::array<Section, kArchiverEntries> kArchiverDosSections =
    archiverParts<Platform::Dos>(std::make_index_sequence<kArchiverEntries>());
extern constexpr std::array<Section, kArchiverEntries> kArchiverOs2Sections =
    archiverParts<Platform::Os2>(std::make_index_sequence<kArchiverEntries>());
extern constexpr std::array<Section, 4> kExternalProgramDosSections =
    programParts<Platform::Dos>(std::make_index_sequence<std::size(kPrograms)>());
extern constexpr std::array<Section, 4> kExternalProgramOs2Sections =
    programParts<Platform::Os2>(std::make_index_sequence<std::size(kPrograms)>());

extern constexpr Section kArchiversDosSection{
    .name = "archivers (DOS)",
    .frame = Frame::Own,
    .exporting = "Exporting DOS Archiver configuration...",
    .write = [](RunState& s, ini::IniWriter& w) { writeArchivers(s, w, Platform::Dos); },
    .bytes = kArchiverDosBytes,
    .parts = kArchiverDosSections,
};
extern constexpr Section kArchiversOs2Section{
    .name = "archivers (OS/2)",
    .frame = Frame::Own,
    .exporting = "Exporting OS/2 Archiver configuration...",
    .write = [](RunState& s, ini::IniWriter& w) { writeArchivers(s, w, Platform::Os2); },
    .bytes = kArchiverOs2Bytes,
    .parts = kArchiverOs2Sections,
};
extern constexpr Section kExternalProgramsDosSection{
    .name = "external programs (DOS)",
    .frame = Frame::Own,
    .exporting = "Exporting Other external DOS programs...",
    .write = [](RunState& s, ini::IniWriter& w) { writeExternalPrograms(s, w, Platform::Dos); },
    .bytes = kProgramDosBytes,
    .parts = kExternalProgramDosSections,
};
extern constexpr Section kExternalProgramsOs2Section{
    .name = "external programs (OS/2)",
    .frame = Frame::Own,
    .exporting = "Exporting Other external OS/2 programs...",
    .write = [](RunState& s, ini::IniWriter& w) { writeExternalPrograms(s, w, Platform::Os2); },
    .bytes = kProgramOs2Bytes,
    .parts = kExternalProgramOs2Sections,
};

extern constexpr Section kExternalProgramOptionsSection{
    .name = "External program options",
    .exporting = "Exporting External programs options...",
    .importing = "Importing External programs options...",
    .fields = kOptions,
};

namespace tables {
std::span<const ini::Field> archiverEntry() { return kArchiver; }
std::span<const ini::Field> externalPrograms() { return kExternal; }
std::span<const ini::Field> externalProgramOptions() { return kOptions; }
}  // namespace tables

}  // namespace setup
