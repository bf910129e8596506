// How the processor exchanges mail with the internet, and its file request
// processor: the report files, the mailer's flag mode and, for each of the
// three request levels, an alias, the groups that may be requested, a list
// file and the limits per request.
#include "ini/fields.hpp"
#include "ini/text.hpp"
#include "setup/sections.hpp"

namespace setup {
namespace {

using ini::ClampOn;
using ini::Codec;
using ini::Field;
using ini::Label;

constexpr Label kMessageStyles[] = {
    {0, "Standard (RFC 822)"}, {1, "Post Road style"}, {2, "Net-Tamer"},
    {3, "PMMail"},             {4, "UUCP"},            {5, "Soup/Yarn"},
    {6, "Eudora"},             {7, "KA9Q"},            {8, "MR/2 ICE"},
};

constexpr Field text(std::string_view key, std::uint32_t offset, std::uint16_t room,
                     bool upper = false) {
    return {.key = key, .offset = offset, .codec = Codec::String, .width = room, .upper = upper};
}

// A byte whose number (its low 8 bits) outside lo..hi is not brought to the
// nearest bound: the processor's default is stored instead, and the line is
// reported.
template <std::uint8_t Default>
constexpr ini::Hooks kOrDefault{
    .read = [](const Field& f, ini::HookLine& l) {
        auto n = static_cast<std::uint8_t>(ini::parseNumber(l.r.value()));
        const bool within = n >= f.lo && n <= f.hi;
        *l.at = within ? n : Default;
        return within ? ini::Taken::Stored : ini::Taken::Bad;
    },
    .judge = ini::judgeInRange,
};
template <std::uint8_t Default>
constexpr Field byteOr(std::string_view key, std::uint32_t offset, std::uint8_t lo, std::uint8_t hi) {
    return {.key = key, .offset = offset, .codec = Codec::Unsigned, .width = 1, .lo = lo, .hi = hi,
            .hooks = &kOrDefault<Default>};
}

// The internet block, 7796 to 8119, in export order. Bytes 8045 to 8048 are
// the processor's own and stay as they are.
constexpr Field kInternet[] = {
    text("Address", 7796, 60),
    text("In Queue", 7857, 60),
    text("Out Queue", 7918, 60),
    text("Sent Queue", 7979, 60),
    text("In SMTP ext", 8041, 3, true),
    text("Out SMTP ext", 8115, 3, true),
    byteOr<3>("Resend retry", 8051, 1, 254),
    byteOr<1>("Resend delay", 8050, 1, 254),
    byteOr<16>("Message Size", 8049, 1, 16),
    byteOr<14>("Age of Spool", 8114, 5, 30),
    {.key = "Style", .offset = 8040, .codec = Codec::Enum, .labels = kMessageStyles},
    {.key = "Route Netmail", .offset = 8119, .codec = Codec::YesNo},
    text("UUCP Sitename", 8052, 30),
    text("UUCP Hostname", 8083, 30),
};

// The request processor's own keys.
constexpr Label kFlagModes[] = {{0, "Default"}, {1, "Cantaloup"}, {2, "InterMail"}};
constexpr Field kRequest[] = {
    {.key = "Active", .offset = 17640, .codec = Codec::YesNo},
    text("Report", 17505, 8, true),
    text("Internet Report", 17496, 8, true),
    {.key = "Flag mode", .offset = 17864, .codec = Codec::Enum, .labels = kFlagModes},
    {.key = "Cc to Sysop", .offset = 17868, .codec = Codec::YesNo},
    // The last 15 bytes of the record, carried through unchanged.
    {.key = "Extra", .offset = 17869, .codec = Codec::Hex, .width = 15},
};
constexpr std::size_t kExtra = 5;
// Keys that hold a blank of their own and so are not split into a level
// word and an item word.
constexpr std::string_view kUnsplit[] = {"Flag mode", "Cc to Sysop", "Internet Report"};

// The three request levels; each key is the level word, a blank and the
// item word ("Unlisted Max files"). The unlisted alias is the field that
// [Filenames] calls "Alias".
constexpr Field limit(std::string_view item, std::uint32_t offset) {
    return {.key = item, .offset = offset, .codec = Codec::Unsigned, .width = 2, .clamp = true,
            .clampOn = ClampOn::Low16, .lo = 0, .hi = 9999};
}
constexpr Field groups(std::uint32_t offset) {
    return {.key = "Groups", .offset = offset, .codec = Codec::NumberSet, .width = 32};
}
struct Level {
    std::string_view word;
    Field items[5];
};
constexpr Level kLevels[] = {
    {"Unlisted",
     {text("Alias", off::kAlias, 60), groups(17702), text("List", 17641, 60),
      limit("Max files", 17738), limit("Max size", 17740)}},
    {"Unsecure",
     {text("Alias", 17742, 60), groups(17432), text("List", 17518, 60), limit("Max files", 17514),
      limit("Max size", 17516)}},
    {"Secure",
     {text("Alias", 17803, 60), groups(17464), text("List", 17579, 60), limit("Max files", 17734),
      limit("Max size", 17736)}},
};

void writeRequestProcessor(RunState& s, ini::IniWriter& w) {
    const std::uint8_t* base = s.setup.bytes.data();
    ini::writeFields(w, std::span(kRequest).first(kExtra), base);
    for (const Level& level : kLevels) {
        for (const Field& item : level.items) {
            Field f = item;
            std::string key(level.word);
            key += ' ';
            key += item.key;
            f.key = key;
            ini::writeField(w, f, base);
        }
        // The secure level is followed directly by the extra bytes.
        if (&level != &kLevels[std::size(kLevels) - 1]) w.endLine();
    }
    ini::writeField(w, kRequest[kExtra], base);
}

SectionRead readRequestProcessor(RunState& s, ini::IniReader& r) {
    bool keepsSetup = false;
    std::uint8_t* base = s.setup.bytes.data();
    // One reader for the section: the extra bytes are counted over all its
    // "Extra" lines.
    ini::FieldReader fields(kRequest, s.log);
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        bool split = true;
        for (std::string_view k : kUnsplit)
            if (r.keyIs(k)) split = false;
        if (split) r.splitAtFirstSpace();

        if (const Field* f = fields.find(r)) {
            changed = true;
            fields.store(*f, r, base);
            continue;
        }
        const Level* level = nullptr;
        for (const Level& l : kLevels)
            if (r.keyIs(l.word)) level = &l;
        if (!level) {
            // An unknown key may be a setting this tool does not know: the
            // record is not written back rather than written half-understood.
            s.log.badKey(r);
            keepsSetup = true;
            continue;
        }
        changed = true;
        const Field* item = nullptr;
        for (const Field& i : level->items)
            if (ini::equalsNoCase(r.keyNumber(), i.key)) item = &i;
        // No item is a hex block, so storing it needs no state of the reader.
        if (item) fields.store(*item, r, base);
        else s.log.badKey(r);
    }
    return {changed, keepsSetup};
}

// The bytes of the request processor's own keys and of the three levels'
// items. The unlisted alias is not among them: [Filenames] owns it, and this
// section only writes it too.
constexpr std::size_t kLevelItems = std::size(kLevels) * std::size(kLevels[0].items);
consteval std::array<ByteRange, std::size(kRequest) + kLevelItems - 1> requestBytes() {
    std::array<ByteRange, std::size(kRequest) + kLevelItems - 1> out{};
    std::size_t n = 0;
    for (const Field& f : kRequest) out[n++] = bytesOf(f);
    for (const Level& level : kLevels)
        for (const Field& item : level.items)
            if (item.offset != off::kAlias) out[n++] = bytesOf(item);
    if (n != out.size()) throw "the unlisted alias is not where the record has it";
    return out;
}
constexpr auto kRequestBytes = requestBytes();

}  // namespace

extern constexpr Section kInternetSection{
    .name = "Internet",
    .exporting = "Exporting Internet Settings...",
    .importing = "Importing Internet Settings...",
    .fields = kInternet,
};

extern constexpr Section kRequestProcessorSection{
    .name = "Request processor",
    .exporting = "Exporting Request processor configuration...",
    .importing = "Importing Request Processor configuration...",
    .write = writeRequestProcessor,
    .read = readRequestProcessor,
    .bytes = kRequestBytes,
};

namespace tables {
std::span<const ini::Field> requestProcessor() { return kRequest; }
}  // namespace tables

}  // namespace setup
