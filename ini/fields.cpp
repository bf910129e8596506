/*
 * Turns rows of a field table into INI lines and INI lines back into bytes at fixed offsets from a
 * record's base. On export, writeFields picks the rows and writeField formats each one from its
 * bytes, through the field's hook or its codec. On import, readFlatSection walks the lines,
 * FieldReader::find maps a key to its row and FieldReader::store parses, clamps and stores the
 * value. A judge then compares the typed text with the bytes just stored, so storing must come
 * first, and a difference becomes a warning. FieldReader also holds per-field state that spans
 * lines, which restart() clears between records.
 */
#include "ini/fields.hpp"

#include <algorithm>
#include <cstring>

#include "ini/text.hpp"

namespace ini {

// The first entry wins when a value is listed twice. An entry with an empty text cannot be told
// from a missing one.
std::string_view labelOf(Labels labels, std::int32_t value) {
    for (const Label& l : labels)
        if (l.value == value) return l.text;
    return {};
}

namespace {

// A width other than 1 or 2 reads four bytes, so the caller must have that many at p.
std::uint32_t loadUnsigned(const std::uint8_t* p, int width) {
    switch (width) {
    case 1: return p[0];
    case 2: return get16(p);
    default: return get32(p);
    }
}

// The cast to the signed type of the same size extends the sign: a byte FFh gives -1, where
// loadUnsigned gives 255.
std::int32_t loadSigned(const std::uint8_t* p, int width) {
    switch (width) {
    case 1: return static_cast<std::int8_t>(p[0]);
    case 2: return static_cast<std::int16_t>(get16(p));
    default: return static_cast<std::int32_t>(get32(p));
    }
}

// Keeps only the low bits that fit: 300 stored with width 1 leaves 44.
void storeBits(std::uint8_t* p, int width, std::uint32_t v) {
    switch (width) {
    case 1: p[0] = static_cast<std::uint8_t>(v); break;
    case 2: put16(p, static_cast<std::uint16_t>(v)); break;
    default: put32(p, v); break;
    }
}

std::int64_t narrow(const Field& f, std::int64_t v) {
    auto bits = static_cast<std::uint32_t>(v);
    std::uint8_t b[4];
    storeBits(b, f.width, bits);
    return f.codec == Codec::Signed ? loadSigned(b, f.width) : loadUnsigned(b, f.width);
}

}  // namespace

// With twoColumns a number below 10 gets a second space, so 3 gives "Aka  3" and 12 gives "Aka
// 12"; larger numbers simply run wider.
std::string numberedKey(std::string_view key, unsigned n, bool twoColumns) {
    std::string k(key);
    k += ' ';
    if (twoColumns && n < 10) k += ' ';
    k += std::to_string(n);
    return k;
}

// The zero test looks at the number as parsed, before any cut. With Low16, 65536 is therefore not
// kept as a zero: its low half is 0, and that is then clamped like any other number.
std::int64_t clampNumber(const Field& f, std::int32_t parsed) {
    std::int64_t v = parsed;
    if (f.clamp && !(f.zeroStays && parsed == 0)) {
        // 65535 becomes -1 here and so ends at lo when lo is 0, whereas a clamp on the parsed
        // number would bring it down to hi.
        if (f.clampOn == ClampOn::Low16) v = static_cast<std::int16_t>(parsed & 0xFFFF);
        if (f.clampOn == ClampOn::Narrowed) v = narrow(f, v);
        if (v < f.lo) v = f.lo;
        if (v > f.hi) v = f.hi;
    }
    // An unclamped number, or a limit wider than the field, is still cut to the width: 300 in an
    // unsigned byte comes back as 44.
    return narrow(f, v);
}

// Worked out in 64 bits because 1 << 32 is needed for a four-byte field. A signed byte gives
// -128..127; an unsigned byte clamped to 1..300 gives 1..255. A zero kept by zeroStays is not part
// of the range, so judgeCodec passes that on separately.
NumberRange numberRange(const Field& f) {
    const int bits = 8 * std::min<int>(f.width, 4);
    NumberRange r = f.codec == Codec::Signed
                        ? NumberRange{-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1}
                        : NumberRange{0, (std::int64_t{1} << bits) - 1};
    if (f.clamp) {
        r.lo = std::max<std::int64_t>(r.lo, f.lo);
        r.hi = std::min<std::int64_t>(r.hi, f.hi);
    }
    return r;
}

std::string enumText(std::int64_t n, Labels labels) {
    // Appended piece by piece: GCC 12 at -O3 misreads "(" + std::string as
    // an overlapping copy (-Wrestrict).
    std::string t = "(";
    t += std::to_string(n);
    t += ')';
    // A missing or empty label leaves the bare "(n)", without a trailing space.
    if (const std::string_view label = labelOf(labels, static_cast<std::int32_t>(n)); !label.empty()) {
        t += ' ';
        t += label;
    }
    return t;
}

namespace {

// Strips spaces only; a tab stays part of the value. The result points into the caller's text.
std::string_view trimmedSpaces(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

// Empty labels are passed over, so an empty value never matches one. The pointer returned leads
// into the caller's label table.
const Label* labelNamed(Labels labels, std::string_view text) {
    for (const Label& l : labels)
        if (!l.text.empty() && equalsNoCase(l.text, text)) return &l;
    return nullptr;
}

// "A, B, C", or the first three, "..." and the last of a long list.
std::string labelList(Labels labels) {
    std::string t;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // At the fourth label of nine or more, the index jumps to the last one, which the lines
        // below then append: ten labels give "A, B, C, ..., J".
        if (labels.size() > 8 && i == 3) {
            t += ", ...";
            i = labels.size() - 1;
        }
        if (!t.empty()) t += ", ";
        t += labels[i].text;
    }
    return t;
}

}  // namespace

// No verdict means the value was stored as typed. `stored` must be the number as the field keeps
// it, since every message quotes it and the tests compare against it.
Verdict judgeEnum(std::string_view value, std::int64_t stored, Labels labels, std::string_view key) {
    const std::string_view v = trimmedSpaces(value);
    // Named only in a message: the quiet path makes no text.
    auto as = [&] { return enumText(stored, labels); };
    const std::size_t open = v.find('(');
    if (open == std::string_view::npos) {
        // The label alone is read as 0: right only for the label of 0.
        if (const Label* l = labelNamed(labels, v)) {
            if (l->value == stored) return std::nullopt;
            return NotAsTyped{"is stored as " + as() + "; a label is read only after its number: \"" +
                              enumText(l->value, labels) + "\""};
        }
        if (const auto n = typedNumber(v))
            return NotAsTyped{"is stored as " + as() + "; a number is read only in brackets: \"" +
                              enumText(*n, labels) + "\""};
        // With nothing typed, or no labels to offer, a list of labels would not help, so only the
        // stored value is named.
        if (v.empty() || labels.empty()) return NotAsTyped{"is stored as " + as()};
        return NotAsTyped{"is not a label of " + std::string(key) + " (" + labelList(labels) + "); stored as " + as()};
    }
    // "(n)", then nothing or n's label.
    const std::size_t close = v.find(')', open);
    if (open == 0 && close != std::string_view::npos) {
        // The opening bracket is at 0, so close - 1 is the length of the text between the
        // brackets: in "(12) X" close is 3 and two characters are taken.
        const auto n = typedNumber(v.substr(1, close - 1));
        const std::string_view label = trimmedSpaces(v.substr(close + 1));
        // A number that does not fit the field fails here: "(300)" in a one-byte field cannot
        // equal what was stored, and ends at the general message below.
        if (n && *n == stored) {
            // A field without labels of its own is written with a text from
            // elsewhere (an archiver's name, an origin line): only the
            // number is read back.
            if (label.empty() || labels.empty() ||
                equalsNoCase(label, labelOf(labels, static_cast<std::int32_t>(stored))))
                return std::nullopt;
            if (labelNamed(labels, label))
                return NotAsTyped{"is stored as " + as() + "; the number counts, not the label"};
        }
    }
    return NotAsTyped{"is stored as " + as()};
}

// Must run after the value is stored, for several codecs compare the text with the bytes at p. The
// string capacity is chosen as in FieldReader::store, so both speak of the same limit; passedOver
// matters to strings alone.
Verdict judgeCodec(const Field& f, std::string_view v, const std::uint8_t* p, std::uint64_t passedOver) {
    switch (f.codec) {
    case Codec::String: return judgeString(v, f.cap ? f.cap : f.width, passedOver);
    case Codec::Unsigned:
    case Codec::Signed: {
        const NumberRange range = numberRange(f);
        const std::int64_t stored = f.codec == Codec::Signed ? std::int64_t{loadSigned(p, f.width)}
                                                             : std::int64_t{loadUnsigned(p, f.width)};
        // The last argument is true only when the clamp lets 0 stay although the range begins
        // above it, as with a field that takes 0 or 5..60.
        return judgeNumber(v, stored, range.lo, range.hi, f.clamp && f.zeroStays && range.lo > 0);
    }
    case Codec::YesNo:
    case Codec::Bit: return judgeYesNo(v);
    case Codec::Enum: return judgeEnum(v, p[0], f.labels, f.key);
    case Codec::Char: return judgeChar(v);
    case Codec::Address: return judgeAddress(v);
    case Codec::Real:
        // Without a clamp the huge bounds stand for no limit.
        return judgeReal(v, p, f.clamp ? f.lo : -1e300, f.clamp ? f.hi : 1e300);
    case Codec::NumberSet: return judgeNumberSet(v, p);
    case Codec::Hex: return std::nullopt;
    }
    return std::nullopt;
}

Verdict judgeByCodec(const Field& f, const HookLine& l) { return judgeCodec(f, l.r.value(), l.at); }

// Uses lo and hi even when the field's clamp flag is off, and does not cut them to the width as
// numberRange does.
Verdict judgeInRange(const Field& f, const HookLine& l) {
    const std::int64_t stored = f.codec == Codec::Signed ? std::int64_t{loadSigned(l.at, f.width)}
                                                         : std::int64_t{loadUnsigned(l.at, f.width)};
    return judgeNumber(l.r.value(), stored, f.lo, f.hi);
}

// A numbered field is written by calling itself once for each slot with a copy that describes that
// slot alone. A write hook therefore gets the slot's full key and bytes, but its Field is not a
// row of the table.
void writeField(IniWriter& w, const Field& f, const std::uint8_t* base, const Context* run) {
    if (f.slots > 0) {
        for (unsigned n = 1; n <= f.slots; ++n) {
            Field one = f;
            std::string k = numberedKey(f.key, n, f.twoColumnNumber);
            // The copy's key is only a view, so k has to live until the call below returns.
            one.key = k;
            // Zero slots makes the copy a plain field, which ends the recursion. With offset 10
            // and stride 4, slot 3 is then written from offset 18.
            one.slots = 0;
            one.offset = f.offset + f.stride * (n - 1);
            writeField(w, one, base, run);
        }
        return;
    }
    const std::uint8_t* p = base + f.offset;
    // The hook writes the whole line, key included, so nothing of the codec's output may follow.
    if (f.hooks && f.hooks->write) {
        f.hooks->write(w, f, p, run);
        return;
    }
    switch (f.codec) {
    case Codec::String:
        if (f.unquoted) w.text(f.key, lpsText(p, f.width));
        else w.quoted(f.key, lpsText(p, f.width));
        break;
    case Codec::Unsigned: w.number(f.key, loadUnsigned(p, f.width)); break;
    case Codec::Signed: w.signedNumber(f.key, loadSigned(p, f.width)); break;
    case Codec::YesNo: w.yesNo(f.key, p[0] != 0); break;
    case Codec::Enum: w.enumeration(f.key, p[0], labelOf(f.labels, p[0])); break;
    case Codec::Char:
        // A character of 0 is written as an empty value, which reads back as
        // 0: a zero byte would make the whole INI file binary to every text
        // tool.
        w.key(f.key);
        if (p[0] != 0) w.put(static_cast<char>(p[0]));
        w.endLine();
        break;
    case Codec::Address: w.address(f.key, getAddress(p)); break;
    case Codec::Hex: w.byteBlock(f.key, p, f.width); break;
    case Codec::Real: w.text(f.key, formatReal2(decodeReal(p))); break;
    case Codec::Bit: w.yesNo(f.key, (loadUnsigned(p, f.width) & f.mask) != 0); break;
    case Codec::NumberSet: w.text(f.key, formatNumberSet(p)); break;
    }
}

void writeFields(IniWriter& w, std::span<const Field> table, const std::uint8_t* base,
                 std::span<const Step> order, const Context* run) {
    // Without an order every row is written; with one, a row it does not name is left out.
    if (order.empty()) {
        for (const Field& f : table) writeField(w, f, base, run);
        return;
    }
    for (const Step& st : order) {
        if (st.comment.empty()) {
            writeField(w, table[st.row], base, run);
        } else {
            w.put(st.comment);
            w.endLine();
        }
    }
}

namespace {

// The length and the first and last characters tell the keys of a section
// apart well enough; the probe compares whole keys.
inline std::uint32_t keyHash(std::string_view key, KeyCase keyCase) {
    std::size_t n = key.size();
    if (n == 0) return 0;
    std::uint32_t first = static_cast<unsigned char>(key[0]);
    std::uint32_t last = static_cast<unsigned char>(key[n - 1]);
    // The folding has to agree with sameKey: keys that compare equal must hash alike, or find()
    // would start probing in the wrong place. The subtraction is unsigned, so characters below 'a'
    // wrap to large numbers and fail the test.
    if (keyCase == KeyCase::Ignore) {
        // ASCII letters fold to capitals.
        if (first - 'a' < 26u) first -= 32;
        if (last - 'a' < 26u) last -= 32;
    }
    std::uint32_t h = (static_cast<std::uint32_t>(n) << 16) ^ (first << 8) ^ last;
    return (h * 0x9E3779B1u) >> 16;
}

bool sameKey(std::string_view a, std::string_view b, KeyCase keyCase) {
    return keyCase == KeyCase::Ignore ? equalsNoCase(a, b) : a == b;
}

}  // namespace

// The table and the log are referred to, not copied, and must outlive the reader.
FieldReader::FieldReader(std::span<const Field> table, Log& log, KeyCase keyCase, Context* run)
    : table_(table), log_(log), keyCase_(keyCase), run_(run), count_(table.size(), 0) {
    hex_.reserve(table.size());
    // Every field gets an entry, of size 0 when it is no hex block, so that one index serves
    // table_, hex_ and count_.
    for (const Field& f : table) hex_.emplace_back(f.codec == Codec::Hex ? f.width : 0);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].keyPrefix) prefixed_.push_back(static_cast<std::uint16_t>(i));
}

void FieldReader::index() const {
    // A power of two lets a mask replace the division, and at least twice the table's size keeps
    // free slots, without which a probe for an unknown key would never end. Twenty fields give 64
    // slots.
    std::size_t size = 8;
    while (size < 2 * table_.size()) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < table_.size(); ++i) {
        std::size_t at = keyHash(table_[i].key, keyCase_) & (size - 1);
        while (slots_[at] != 0 && !sameKey(table_[slots_[at] - 1u].key, table_[i].key, keyCase_))
            at = (at + 1) & (size - 1);
        // The probe stopped at a free slot or at an equal key; in the second case the earlier
        // field keeps its place. Index plus one must fit 16 bits.
        if (slots_[at] == 0) slots_[at] = static_cast<std::uint16_t>(i + 1);
    }
}

// Whole keys are tried before prefixes, so a field with keyPrefix cannot take a line that another
// row names exactly. Among prefixes the first in table order wins.
const Field* FieldReader::find(const IniReader& r) const {
    if (slots_.empty()) index();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = keyHash(r.key(), keyCase_) & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const Field& f = table_[slots_[at] - 1u];
        if (keyCase_ == KeyCase::Exact ? r.keyIsExact(f.key) : r.keyIs(f.key)) return &f;
    }
    for (std::uint16_t i : prefixed_)
        if (r.keyStartsWith(table_[i].key)) return &table_[i];
    return nullptr;
}

// Needed before each further record read with the same reader; otherwise count_ and the hex blocks
// would carry on from the previous one. The reader itself only zeroes count_, so a hook that
// relies on it must advance it.
void FieldReader::restart() {
    for (auto& h : hex_) h.restart();
    std::fill(count_.begin(), count_.end(), 0u);
}

// `f` must be a row of this reader's own table, as find() returns it: its address gives the index
// into hex_ and count_. A copy of the field would index wrongly.
Taken FieldReader::store(const Field& f, const IniReader& r, std::uint8_t* base) {
    std::uint8_t* p = base + f.offset;
    if (f.slots > 0) {
        std::int32_t n = r.keyIndex();
        if (n < (f.numberZeroRead ? 0 : 1) || n > f.slots) {
            // Reported as Stored although no byte changes, so the caller sees nothing unusual.
            if (f.strayNumberSkipped) return Taken::Stored;
            log_.badKey(r);
            return Taken::Bad;
        }
        // With offset 20 and stride 4, number 3 goes to offset 28 and number 0 to offset 16, so
        // the record must have `stride` bytes before slot 1.
        if (n == 0) p -= f.stride;
        else p += static_cast<std::size_t>(f.stride) * static_cast<std::size_t>(n - 1);
    }
    std::string_view v = r.value();
    if (f.hooks && f.hooks->read) {
        HookLine line{r, log_, p, run_, count_[static_cast<std::size_t>(&f - table_.data())]};
        const Taken t = f.hooks->read(f, line);
        // Bad and BadRecord are both logged here, once; giving up the record is left to the
        // caller. A refused line is not judged.
        if (t != Taken::Stored) {
            log_.badKey(r);
            return t;
        }
        if (f.hooks->judge)
            if (Verdict not_ = f.hooks->judge(f, line)) log_.warnings().add(r, *not_);
        return t;
    }
    switch (f.codec) {
    case Codec::String: parseString(v, p, f.cap ? f.cap : f.width, f.upper); break;
    case Codec::Unsigned:
    case Codec::Signed:
        storeBits(p, f.width, static_cast<std::uint32_t>(clampNumber(f, parseNumber(v))));
        break;
    case Codec::YesNo: p[0] = parseYesNo(v) ? 1 : 0; break;
    case Codec::Enum: p[0] = static_cast<std::uint8_t>(parseEnum(v)); break;
    case Codec::Char: p[0] = parseChar(v); break;
    case Codec::Address: putAddress(p, parseAddress(v)); break;
    case Codec::Hex: {
        auto& h = hex_[static_cast<std::size_t>(&f - table_.data())];
        if (!h.take(v, p)) {
            log_.badKey(r);
            return Taken::Bad;
        }
        // Hex returns from its own case, because judgeCodec has no verdict for it and surplus
        // digits are known only to the block reader.
        if (h.passedOver()) log_.warnings().add(r, hexSurplus(h.size()));
        return Taken::Stored;
    }
    case Codec::Real: {
        double d = parseReal(v);
        if (f.clamp) {
            if (d < f.lo) d = f.lo;
            if (d > f.hi) d = f.hi;
        }
        encodeReal(d, p);
        break;
    }
    case Codec::Bit: {
        // Clears the field's own bits and keeps the rest of the word, which other fields may
        // share: 13h with mask 02h and "No" becomes 11h.
        std::uint32_t word = loadUnsigned(p, f.width) & ~f.mask;
        if (parseYesNo(v)) word |= f.mask;
        storeBits(p, f.width, word);
        break;
    }
    case Codec::NumberSet: parseNumberSet(v, p); break;
    }
    if (Verdict not_ = judgeCodec(f, v, p, r.passedOver())) log_.warnings().add(r, *not_);
    return Taken::Stored;
}

// Expects the reader on the first line after the section's header; standing on a header it reads
// nothing. The field reader is new for each call, so hex blocks and counts start afresh.
FlatRead readFlatSection(IniReader& r, std::span<const Field> table, std::uint8_t* base, Log& log,
                         KeyCase keyCase, Unknown unknownKeys, Context* run) {
    FieldReader fields(table, log, keyCase, run);
    FlatRead got;
    for (; !r.atHeader(); r.next()) {
        const Field* f = fields.find(r);
        if (!f) {
            if (unknownKeys == Unknown::Report) log.badKey(r);
            ++got.unknown;
            continue;
        }
        // Counts lines with a known key, including those store() then refuses; its result is not
        // used here.
        ++got.known;
        fields.store(*f, r, base);
    }
    return got;
}

}  // namespace ini
