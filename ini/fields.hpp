#pragma once
// Declarative field tables. A section that is a flat list of keys over fixed
// offsets is declared once as a table of Fields; the same table drives its
// writer (in export order) and its reader (in key-table order). Sections
// with real quirks keep their own code and use these pieces where they fit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ini/codecs.hpp"
#include "ini/log.hpp"
#include "ini/warnings.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"

namespace ini {

struct Label {
    std::int32_t value;
    std::string_view text;
};
using Labels = std::span<const Label>;
// The label of a value; empty when the table has none for it (the line is
// then written as for a labelled value, with an empty label).
std::string_view labelOf(Labels labels, std::int32_t value);

enum class Codec : std::uint8_t {
    String,     // length-prefixed string: `width` is the room n, `cap` the import capacity
    Unsigned,   // `width` 1, 2 or 4 bytes; "%u" (or "%lu")
    Signed,     // `width` 1, 2 or 4 bytes; "%i"
    YesNo,      // one byte; "Yes" when not 0
    Enum,       // one byte; "(%i) %s" with `labels`
    Char,       // one byte; "%c", and an empty value for 0
    Address,    // 8 bytes
    Hex,        // `width` bytes as hexadecimal, 32 a line
    Real,       // the 6-byte real, "%.2f"
    Bit,        // yes/no for the bits `mask` of a `width`-byte word
    NumberSet,  // 32 bytes
};

// Which number a clamp sees.
enum class ClampOn : std::uint8_t {
    Parsed,    // the parsed 32-bit number, before it is narrowed to the field
    Low16,     // the low 16 bits of the number, taken as signed
    Narrowed,  // the value after narrowing to the field's width and signedness
};

struct Field;

// What a field's hooks may need beyond the field's own bytes: the run the
// table is written or read for. This layer knows nothing of it; the
// program's run (setup::RunState) derives from it, and the hooks that need
// it (an AKA reference reads the address list, an archiver number the
// archiver entries) know it as that.
struct Context {};

// What a reader hook made of its line.
enum class Taken : std::uint8_t {
    Stored,     // the value is stored
    Bad,        // the line is logged as a bad key (what the hook stored stays)
    BadRecord,  // logged, and the record that holds the line is not written
};

// One line for a field's reader hook.
struct HookLine {
    const IniReader& r;
    Log& log;              // for a hook that logs a line more than once
    std::uint8_t* at;      // the field's bytes (its slot's, for a numbered key)
    Context* run;          // the run the table is read for; null: none
    // Lines of this field taken since the record (or the section) began:
    // a list of entries fills its next slot with each.
    std::uint32_t& count;
};

// The rules of a key whose value no codec writes or reads as it stands (a
// weekday mask, an AKA reference, a list of export systems): the field's
// own writer of its line and reader of its value, on its bytes at `at`.
// The field's codec, width and range still describe the value (the key
// reference reads them). Either may be null: the codec does that side.
struct Hooks {
    void (*write)(IniWriter& w, const Field& f, const std::uint8_t* at, const Context* run) = nullptr;
    Taken (*read)(const Field& f, HookLine& line) = nullptr;
    // Whether the line's value, which read() has just stored at line.at,
    // was stored as typed (see the judges in ini/codecs.hpp). Every reader
    // hook has one (a table test holds that); null with a null read: the
    // codec judges.
    Verdict (*judge)(const Field& f, const HookLine& line) = nullptr;
};

struct Field {
    std::string_view key;
    std::uint32_t offset = 0;
    Codec codec = Codec::Unsigned;
    std::uint16_t width = 1;
    std::uint16_t cap = 0;       // String: import capacity, 0 = the room
    bool upper = false;          // String: upper-case a-z on import
    bool clamp = false;
    ClampOn clampOn = ClampOn::Parsed;
    std::int32_t lo = 0, hi = 0;
    std::uint32_t mask = 0;      // Bit
    Labels labels = {};          // Enum
    bool unquoted = false;       // String: written without quotes
    // Clamp: 0 is kept as 0 (the setting is off) and only other numbers are
    // brought into lo..hi.
    bool zeroStays = false;
    // Numbered keys "%s %u": slots 1..`slots`, slot n at offset + stride*(n-1).
    // A key number that selects no slot is reported as a bad key.
    std::uint16_t slots = 0;
    std::uint16_t stride = 0;
    // Null: the codec writes and reads the value.
    const Hooks* hooks = nullptr;
    // Numbered keys written "%s %2u": the number right-aligned in two
    // columns, as the address and domain tables have always been written.
    bool twoColumnNumber = false;
    // A key number that selects no slot is taken without a word and stores
    // nothing (the section's lists have always passed over such a line).
    bool strayNumberSkipped = false;
    // Any key that begins with `key` is this field ("Origins 3" is
    // "Origin 3"): read with the letter case ignored.
    bool keyPrefix = false;
    // The key number 0 is read too, into the `stride` bytes before slot 1;
    // it is never written, for another key of the table writes those bytes
    // (the address list's "Aka 0" is its "Main").
    bool numberZeroRead = false;
};

// The bytes one slot of the field takes: a string its length byte and its
// room, the one-byte codecs one byte, the others their fixed size or width.
constexpr std::size_t fieldBytes(const Field& f) {
    switch (f.codec) {
    case Codec::String: return f.width + std::size_t{1};
    case Codec::YesNo:
    case Codec::Enum:
    case Codec::Char: return 1;
    case Codec::Address: return 8;
    case Codec::Real: return 6;
    case Codec::NumberSet: return 32;
    default: return f.width;
    }
}

// The largest room of a string field in any section (the external
// programs' switches, setup/archivers.cpp, have it): a tool looking for the
// length byte of a string that holds a given byte looks no further back.
inline constexpr std::size_t kLongestStringRoom = 128;
// True when no string field of the table has a larger room.
constexpr bool withinLongestRoom(std::span<const Field> table) {
    for (const Field& f : table)
        if (f.codec == Codec::String && f.width > kLongestStringRoom) return false;
    return true;
}

struct Step;
// Writes one field's line; `run` is handed to its hooks.
void writeField(IniWriter& w, const Field& f, const std::uint8_t* base, const Context* run = nullptr);
// Writes the fields in table order, or in `order` (see exportOrder) when
// given.
void writeFields(IniWriter& w, std::span<const Field> table, const std::uint8_t* base,
                 std::span<const Step> order = {}, const Context* run = nullptr);

// "%s %u" ("%s %2u" for a field with twoColumnNumber): the key of slot n of
// a numbered field.
std::string numberedKey(std::string_view key, unsigned n, bool twoColumns = false);

// Number as stored: clamp and narrow the way the field says.
std::int64_t clampNumber(const Field& f, std::int32_t parsed);
// The numbers the field can hold: its clamp's range within its width.
struct NumberRange {
    std::int64_t lo, hi;
};
NumberRange numberRange(const Field& f);

// Enumeration: "(n)", "(n) label" with the label of n in any letter case,
// or for 0 its label alone; anything else is named with what is stored
// (`stored`, the number parseEnum gave, as the field keeps it).
Verdict judgeEnum(std::string_view value, std::int64_t stored, Labels labels, std::string_view key);
// "(n) label", "(n)" when there is no label: how messages name a value.
std::string enumText(std::int64_t n, Labels labels);
// Judges for hooks whose reader stores what a codec would: the field's
// codec judges (its clamp and labels), or the field's lo..hi, which the
// hook keeps in its own way.
Verdict judgeByCodec(const Field& f, const HookLine& line);
Verdict judgeInRange(const Field& f, const HookLine& line);

// For a section's own code: the reader's current value was stored as the
// verdict says; a value not stored as typed becomes a warning of the log.
inline void warnIf(Log& log, const IniReader& r, const Verdict& v) {
    if (v) log.warnings().add(r, *v);
}
// Whether `value`, just stored by the field's codec at `at` (the slot's
// bytes), was stored as typed. Hex blocks are judged by their reader (they
// span lines); fields with a reader hook by the hook's judge.
Verdict judgeCodec(const Field& f, std::string_view value, const std::uint8_t* at, std::uint64_t passedOver = 0);

// How a section compares its keys: most ignore ASCII letter case, a few
// know their keys only as written.
enum class KeyCase : std::uint8_t { Ignore, Exact };

// Reading a table-driven section: keeps the per-field state the hex blocks
// need (a block is filled over several lines of its key).
class FieldReader {
public:
    // `run` is handed to the fields' hooks.
    FieldReader(std::span<const Field> table, Log& log, KeyCase keyCase = KeyCase::Ignore,
                Context* run = nullptr);
    FieldReader(std::span<const Field> table, Log& log, Context& run)
        : FieldReader(table, log, KeyCase::Ignore, &run) {}
    // The first field whose key matches the current key, or null.
    const Field* find(const IniReader& r) const;
    // Stores the current value into the field at base; a line the field
    // refuses is logged as a bad key.
    Taken store(const Field& f, const IniReader& r, std::uint8_t* base);
    // A new record begins: hex blocks and lists start again at their first
    // entry.
    void restart();

private:
    std::span<const Field> table_;
    Log& log_;
    KeyCase keyCase_;
    Context* run_;
    std::vector<HexBlockReader> hex_;
    std::vector<std::uint32_t> count_;  // HookLine::count of each field
    // Every line of a section is looked up: a hash table of the keys (open
    // addressing, 1 + the field's index, 0 free) instead of a walk through
    // the table. Of keys that compare equal only the first field is entered,
    // which is the one a walk in table order would find. Made by the first
    // find(): readers that only store (the archivers', twenty a run) never
    // need it.
    void index() const;
    mutable std::vector<std::uint16_t> slots_;
    // The fields taken by the beginning of a key (Field::keyPrefix), tried
    // when no key matches whole; empty for nearly every table.
    std::vector<std::uint16_t> prefixed_;
};

// What a flat section does with a key that its table does not know.
enum class Unknown : std::uint8_t { Report, Skip };

// What a flat section's lines were.
struct FlatRead {
    unsigned known = 0;    // lines whose key the table knows (their values stored)
    unsigned unknown = 0;  // the others
};
// A flat section: every line up to the next header is looked up in the
// table; a known key's value is stored, an unknown key is logged as a bad
// key (or, for the sections that ignore them, skipped without a word).
FlatRead readFlatSection(IniReader& r, std::span<const Field> table, std::uint8_t* base, Log& log,
                         KeyCase keyCase = KeyCase::Ignore, Unknown unknown = Unknown::Report,
                         Context* run = nullptr);

// ---- Export orders ----
// An export order names the table's rows by key, with the comment lines
// between them, and is resolved when the program is compiled, so a row
// inserted into a table cannot shift an export: a key the table lacks, or
// one named twice, stops the build.

// One step of an export: a row of the table, or a comment line.
struct Step {
    std::uint8_t row = 0;
    std::string_view comment = {};  // not empty: this whole line instead of a row
};

// The row of the first field with that key.
consteval std::uint8_t rowOf(std::span<const Field> table, std::string_view key) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].key == key) return static_cast<std::uint8_t>(i);
    throw "no such key in the field table";
}

// The steps of the names, in the order given: a name that begins with ';'
// is a comment line (one that begins with a line feed, an empty line and
// a comment), any other the key of a row.
template <std::size_t N>
consteval std::array<Step, N> exportOrder(std::span<const Field> table, const std::string_view (&names)[N]) {
    std::array<Step, N> steps{};
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i].starts_with(';') || names[i].starts_with('\n')) {
            steps[i].comment = names[i];
            continue;
        }
        steps[i].row = rowOf(table, names[i]);
        for (std::size_t j = 0; j < i; ++j)
            if (steps[j].comment.empty() && steps[j].row == steps[i].row)
                throw "a key named twice in one export order";
    }
    return steps;
}

}  // namespace ini
