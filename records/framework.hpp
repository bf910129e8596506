#pragma once
// Record files. Apart from the setup record, the processor keeps its
// configuration objects in pairs of files: NAME.ORV, fixed-size records back
// to back with no header (record n at n x record size), and NAME.IDX, index
// entries in the order the processor presents the records. Every entry ends
// with the 16-bit record number of its record; the bytes before it are
// copies of record fields that the processor sorts and shows.
//
// One INI section per file holds one block of keys per record. The export
// walks NAME.IDX; the import writes the records to NAME.TMP and the new
// index to a second temporary and adds both, complete on disk, to the run's
// commit set, which keeps the old pair as NAME.BRV and NAME.BDX and puts
// the new pair in place together with the run's other files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/fingerprint.hpp"
#include "setup/run_state.hpp"

namespace records {

// Record numbers are 16-bit: a file holds at most this many records.
inline constexpr std::size_t kMaxRecords = 65536;

// `size` bytes of an index entry copied from record offset `from`; the parts
// follow each other from entry offset 0, the record number comes last.
struct EntryPart {
    std::uint16_t from = 0;
    std::uint16_t size = 0;
};

// How index entries are ordered. Entries that compare equal keep the order of
// their records in NAME.ORV.
enum class Compare : std::uint8_t {
    None,         // no key (file order when the first key is None)
    Text,         // the characters of the length-prefixed string at `at` (room
                  // `room`), as unsigned bytes, case-sensitive, a prefix first
    Byte,         // the unsigned byte at `at`
    AddressText,  // the node address at `at`, as its text "%u:%u/%u.%u"
};
struct SortKey {
    Compare how = Compare::None;
    std::uint16_t at = 0;    // entry offset
    std::uint16_t room = 0;  // Text: capacity of the string
};

// Records the index leaves out (they stay in NAME.ORV, so later record
// numbers are not disturbed).
enum class LeaveOut : std::uint8_t {
    Never,
    EmptyString,  // the string at record offset `leaveOutAt` has length 0
    ZoneZero,     // the node address at `leaveOutAt` has zone 0
};

// What names a record in "SERIOUS ERROR: Record not written! -> %s".
enum class KeyText : std::uint8_t {
    String,     // the characters of the string at `keyAt`, room `keyRoom`
    NumberSet,  // the 32-byte set at `keyAt`, as a number list
    Number16,   // the unsigned 16-bit number at `keyAt`
    Address,    // the node address at `keyAt`
};

// A run of bytes carried through as hexadecimal under its own key.
struct ExtraBytes {
    std::string_view key;  // empty: no block
    std::uint16_t at = 0;
    std::uint16_t size = 0;
};

// One entry of an export-system list: the node address (zone, net, node,
// point: four 16-bit numbers) and a flag byte.
inline constexpr std::size_t kSystemEntrySize = 9;

// The export-system list of a record: kSystemEntrySize-byte entries from `at`.
struct SystemList {
    std::uint16_t at = 0;     // 0: the file has none
    std::uint16_t slots = 0;  // entries the record holds; 0: "Number of systems"
    std::uint8_t mask = 0xFF; // flag bits kept on import
};

// One record file, as data.
struct RecordFile {
    std::string_view section;  // INI section name
    std::string_view name;     // file name without extension
    // The key whose line starts each record's block, written first; the
    // reader starts a record at it, and whatever splits an export into
    // records splits it there. `alsoStartKey`: a second key that starts a
    // record where the record's kind picks the key's name.
    std::string_view startKey = {};
    std::string_view alsoStartKey = {};
    // Record size: baseSize + perSystem x "Number of systems".
    std::uint16_t baseSize = 0;
    std::uint8_t perSystem = 0;
    std::array<EntryPart, 4> entry{};
    std::uint16_t entrySize = 0;  // the parts and the 2-byte record number
    std::array<SortKey, 2> order{};
    // Entry offset of the group byte by which the setup option "Sort by
    // groups" orders first; -1 where the option does not apply.
    std::int16_t groupsAt = -1;
    LeaveOut leaveOut = LeaveOut::Never;
    std::uint16_t leaveOutAt = 0;
    KeyText keyText = KeyText::String;
    std::uint16_t keyAt = 0;
    std::uint16_t keyRoom = 0;
    // An unrecognised key rejects the record that holds it.
    bool rejectsUnknown = false;
    // An empty line after every record; otherwise one empty line ends the
    // section, records or none.
    bool emptyLineAfterEach = true;
    SystemList systems{};
    std::array<ExtraBytes, 2> extras{};
    std::string_view exporting, importing, indexing;  // status lines
};

// The nine record files (records/table.cpp).
extern const RecordFile kFileEchoFile;   // FAREAS
extern const RecordFile kGroupFile;      // GRPFILE
extern const RecordFile kFileFindFile;   // AREAS
extern const RecordFile kHatchFile;      // HATCH
extern const RecordFile kMagicFile;      // MGICFILE
extern const RecordFile kReportFile;     // REPORTS
extern const RecordFile kNewFilesFile;   // NEWFILES
extern const RecordFile kNodeFile;       // NODEFILE
extern const RecordFile kAllFilesFile;   // ALLFILES
std::span<const RecordFile* const> recordFiles();

// "Number of systems" as the setup record in memory holds it now.
std::uint8_t numberOfSystems(const setup::RunState& s);
std::size_t recordSize(const RecordFile& f, const setup::RunState& s);
// The record size for a "Number of systems" of `systems`.
std::size_t recordSize(const RecordFile& f, std::uint8_t systems);
// The largest record of the file, whatever "Number of systems" is.
std::size_t maxRecordSize(const RecordFile& f);
std::size_t systemSlots(const RecordFile& f, const setup::RunState& s);

// True when the index leaves the record out.
bool leftOut(const RecordFile& f, const std::uint8_t* record);
// The text that names a record in the log.
std::string keyText(const RecordFile& f, const std::uint8_t* record);
// The index entry (f.entrySize bytes) of the record with that number.
void makeEntry(const RecordFile& f, const std::uint8_t* record, std::uint16_t number,
               std::uint8_t* entry);

// ---- Export ----

// The records of NAME.ORV that no entry of NAME.IDX names (the index
// missing, empty, shorter than the data, pointing past the end, or leaving a
// record out): the export walks the index, so it cannot show them, and an
// import of the section drops them. Whole records only; numbers below
// kMaxRecords are listed in record order, the records past them (which no
// 16-bit entry can name) only counted.
struct Unindexed {
    std::vector<std::uint32_t> numbers;
    std::uint64_t beyond = 0;
    std::uint64_t count() const { return numbers.size() + beyond; }
};
Unindexed unindexedRecords(platform::FileSystem& fs, const std::string& orv, const std::string& idx,
                           const RecordFile& f, std::size_t recordSize);
// "FAREAS.ORV: 3 records are not in FAREAS.IDX and are not exported; an
// import of this file removes them" (names without their folder).
std::string unindexedText(const std::string& orv, const std::string& idx, std::uint64_t count);

// Writes the records of the section, after the status line and header that
// its descriptor writes: for every entry of NAME.IDX the record it names
// (read at record number x record size; a record wholly or partly past the
// end of NAME.ORV is padded with zero bytes) through writeRecord, with the
// empty lines of the file's layout. Missing files give no records.
void exportWalk(setup::RunState& s, ini::IniWriter& w, const RecordFile& f,
                const std::function<void(const std::uint8_t* record)>& writeRecord);

// ";{Begin export systems}", one "Export System" line for each of the first
// `count` entries whose zone is not 0, ";{End export systems}".
void writeExportSystems(ini::IniWriter& w, const std::uint8_t* list, std::size_t count);
// The file's export-system list (the first "Number of systems" entries) and
// its extra-byte block `which`, through their rows below.
void writeSystems(ini::IniWriter& w, const setup::RunState& s, const RecordFile& f,
                  const std::uint8_t* record);
void writeExtra(ini::IniWriter& w, const RecordFile& f, int which, const std::uint8_t* record);

// ---- Keys with rules of their own, as the hooks of their rows ----
// The hooks read the run the table is written and read for (the address
// list, the archiver entries, "Number of systems").

// An export-system list: "Export System" lines between ";{Begin export
// systems}" and ";{End export systems}", one per entry whose zone is not 0,
// of at most `cap` entries (0: "Number of systems") and at most "Number of
// systems"; each line read fills the next entry, the flags kept by `mask`,
// and lines beyond the entries are passed over unread.
extern const ini::Hooks kExportSystemHooks;
constexpr ini::Field systemsRow(const RecordFile& f) {
    return {.key = "Export System", .offset = f.systems.at, .codec = ini::Codec::Address, .width = 8,
            .cap = f.systems.slots, .mask = f.systems.mask, .hooks = &kExportSystemHooks};
}
// The file's extra-byte block `which` as a row of hexadecimal.
constexpr ini::Field extraRow(const RecordFile& f, std::size_t which) {
    const ExtraBytes& x = f.extras[which];
    return {.key = x.key, .offset = x.at, .codec = ini::Codec::Hex, .width = x.size};
}

// ---- AKA references and archiver numbers ----

// The value 255 of an AKA reference: the processor picks the address itself.
inline constexpr std::uint8_t kAkaMatching = 255;
// "Aka Matching" for 255, otherwise the address of that entry of the address
// list (empty when it is empty or beyond the list).
void writeAkaMatchingRef(ini::IniWriter& w, std::string_view key, const setup::RunState& s,
                         std::uint8_t value);
// The address of that entry (empty beyond the list).
void writeAkaPlainRef(ini::IniWriter& w, std::string_view key, const setup::RunState& s,
                      std::uint8_t value);
// "Aka matching" in any letter case.
bool isAkaMatching(std::string_view value);
// The first of address list entries 0 to entries - 1 equal to the address in
// text; -1 when none is.
int findAddress(const setup::RunState& s, std::string_view text, int entries);
// Fileecho rule: empty, "Aka matching" or an unknown address give 255.
std::uint8_t readAkaFileEcho(const setup::RunState& s, std::string_view value);
// Plain rule: entries 0 to 39; empty or unknown give 0.
std::uint8_t readAkaPlain(const setup::RunState& s, std::string_view value);
// Whether an AKA reference's value, read as `stored` by the rule's reader,
// was stored as typed: an address of the system, or what the rule takes
// for none ("Aka matching"; for nodes "Setup/Aka matching").
enum class AkaRule : std::uint8_t { Matching, Plain, Node };
ini::Verdict judgeAkaReference(const setup::RunState& s, std::string_view value, std::uint8_t stored, AkaRule rule);
// The two as the hooks of a one-byte row: written by writeAkaMatchingRef
// and read by readAkaFileEcho; written by writeAkaPlainRef and read by
// readAkaPlain.
extern const ini::Hooks kAkaMatchingRefHooks;
extern const ini::Hooks kAkaPlainRefHooks;
// An archiver number as the hooks of a one-byte row: written as the number
// in parentheses and archiverLabel(), read as the number in parentheses.
extern const ini::Hooks kArchiverNumberHooks;
// An origin line number (0 random, k origin line k) as the hooks of a
// one-byte row: written as the number in parentheses and the line's text
// ("Random Origin Line" for 0, nothing beyond the twenty lines), read as
// the number in parentheses.
extern const ini::Hooks kOriginLineHooks;

// The text after an archiver number: "None" and the six built-in archivers
// for 0 to 6, the "Extension" of setup archiver entry v - 1 for 7 to 10,
// empty beyond.
std::string_view archiverLabel(const setup::RunState& s, std::uint8_t v);
// "Extension" of setup archiver entry e (0-9). The DOS build on plain DOS
// reads the DOS archiver list; under any other host (an OS/2 DOS box,
// DESQview, Windows) the processor runs its OS/2 configuration, so the OS/2
// list applies. The OS/2 build always reports plain DOS as its host.
std::string_view archiverExtension(const setup::RunState& s, int e);

// ---- Import ----

// One import of one record file: the pass over its section and the rebuild.
//
// Records are appended to NAME.TMP through one buffer; only the index entries
// are held in memory. At the end of the section the entries are sorted
// (stable, O(n log n)) and written to a second temporary. Both, complete and
// on disk, join the run's commit set (RunState::commits), which keeps the
// old files as backups (by hard link, so NAME.ORV and NAME.IDX exist at
// every moment) and renames the new ones into place with the rest of the
// run's files. On any failure the old files stay as they were, the
// temporaries are removed, the log names the file and the run fails.
class ImportPass {
public:
    ImportPass(setup::RunState& s, const RecordFile& f);
    // A pass ended without finish() leaves the old files as they were; its
    // NAME.TMP goes with it.
    ~ImportPass() = default;
    ImportPass(const ImportPass&) = delete;
    ImportPass& operator=(const ImportPass&) = delete;

    // The record in progress (recordSize() bytes).
    std::uint8_t* record() { return buf_.data(); }
    std::size_t recordSize() const { return size_; }
    bool inProgress() const { return inProgress_; }

    // A record-start key: finishes the record in progress, clears the
    // buffer, restarts the slot and extra-byte counters.
    void startRecord();
    // An unrecognised key: logged; in files that reject, the record in
    // progress is not written.
    void badKey(const ini::IniReader& r);
    // The record in progress is not written (its key text is logged).
    void reject();
    // "Export System" and the file's extra-byte keys (their rows, see
    // systemsRow and extraRow); true when the current key was one of them.
    bool readShared(const ini::IniReader& r);

    // The end of the section: finishes the last record and rebuilds the
    // files. groupsFirst: order by the group byte first ("Sort by groups").
    void finish(bool groupsFirst = false);

    // No further keys: see readSection.
    struct NoBlock {
        bool operator()(const ini::IniReader&, std::uint8_t*) const { return false; }
    };

    // The loop of a record section, up to the next header: `quirk(record)`
    // takes the keys the file treats specially (its record-start keys among
    // them) and says whether it took the line; the field table takes the
    // rest (a row whose hook refuses the line with Taken::BadRecord rejects
    // the record; a record started by the quirk starts the table's lists
    // and hex blocks again), then `block(reader, record)` the keys of a
    // block the file shares with another (the area settings), then "Export
    // System" and the extra bytes; anything else is a bad key. Ends with
    // finish(groupsFirst).
    template <class Quirk, class Block = NoBlock>
    void readSection(ini::IniReader& r, ini::FieldReader& fields, Quirk quirk, Block block = {},
                     bool groupsFirst = false) {
        for (; !r.atHeader(); r.next()) {
            std::uint8_t* rec = record();
            const std::size_t began = started_;
            const bool took = quirk(rec);
            // A record started: the table's lists and hex blocks start again.
            if (started_ != began) fields.restart();
            if (took) continue;
            if (const ini::Field* f = fields.find(r)) {
                if (fields.store(*f, r, rec) == ini::Taken::BadRecord) reject();
            } else if (!block(r, rec) && !readShared(r)) {
                badKey(r);
            }
        }
        finish(groupsFirst);
    }

    // Records appended to NAME.TMP so far.
    std::size_t written() const { return written_; }

private:
    void finishRecord();
    void append();
    bool flushOut();
    // Whether the n bytes are those of NAME.ORV from flushed_ on.
    bool matchesOld(const std::uint8_t* data, std::size_t n);
    // Creates NAME.TMP and copies the flushed_ bytes that matched into it.
    bool openTemporary();
    void fail(const std::string& what, const std::string& why);
    void rebuild(bool groupsFirst);

    setup::RunState& s_;
    const RecordFile& f_;
    // NAME.ORV and NAME.IDX as the directory names them when the pass
    // begins (in any letter case, see RunState::path).
    const std::string orv_, idx_;
    std::size_t size_;
    std::vector<std::uint8_t> buf_;
    // NAME.TMP, created at the first byte that differs from NAME.ORV.
    std::unique_ptr<platform::OutFile> tmp_;
    std::unique_ptr<platform::InFile> old_;  // NAME.ORV as it is
    std::uint64_t oldSize_ = 0;
    bool same_ = false;          // every byte so far is NAME.ORV's own
    std::uint64_t flushed_ = 0;  // bytes of the new file handed on so far
    // Of the bytes written to NAME.TMP: the fingerprint the new NAME.ORV
    // has once in place, kept with it in the commit set, so that the base
    // of the INI file need not read the file again.
    platform::Fingerprinter print_;
    std::vector<std::uint8_t> cmp_;
    // Records on their way to NAME.TMP, written in pieces of about 64 KiB.
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> entries_;
    bool inProgress_ = false;
    bool rejected_ = false;
    bool broken_ = false;  // NAME.TMP could not be created or written
    bool finished_ = false;
    std::size_t written_ = 0;
    std::size_t started_ = 0;  // records started so far
    // The rows of the file's export-system list and extra bytes, and their
    // reader.
    std::array<ini::Field, 3> sharedRows_{};
    std::unique_ptr<ini::FieldReader> shared_;
};

// The commit tag of record files rebuilt for a "Number of systems" that
// SETUP.ORV on disk does not hold: they go to disk with the new SETUP.ORV
// or not at all.
inline constexpr std::string_view kSizedBySetup = "number of systems";

// "Number of systems" as SETUP.ORV on disk holds it; nullopt when there is
// no record to disagree with.
std::optional<std::uint8_t> systemsOnDisk(setup::RunState& s);

// Just before SETUP.ORV is written: when its new "Number of systems" would
// not fit the records of a record file that this import did not rebuild for
// it, that file (the number must then stay as on disk); else null.
const RecordFile* sizedFileNotRebuilt(setup::RunState& s);

// The order of the entries (entrySize bytes each, back to back) as a
// permutation, by the file's keys; groupsFirst puts the group byte first.
std::vector<std::uint32_t> sortEntries(const RecordFile& f, const std::uint8_t* entries,
                                       std::size_t count, bool groupsFirst);

// NAME.IDX as a rebuild makes it from the entries of the records written
// (entrySize bytes each, in record order): the entries in index order.
std::vector<std::uint8_t> buildIndex(const RecordFile& f, const std::uint8_t* entries, std::size_t count,
                                     bool groupsFirst);

}  // namespace records
