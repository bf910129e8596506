#pragma once
// Test fixtures: a temporary processor directory, builders that compose
// SETUP.ORV and the record files from named fields, the record layout those
// builders and the round-trip expectations share, the one run fixture
// (ToolRun), the one pseudo-random generator (Xorshift), and a file system
// that fails on request.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ini/bytes.hpp"
#include "ini/log.hpp"
#include "ini/fields.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "setup/record.hpp"
#include "setup/run_state.hpp"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending in "/".
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + std::string(name); }
    void write(std::string_view name, const Bytes& bytes) const;
    void write(std::string_view name, std::string_view text) const;
    Bytes read(std::string_view name) const;
    std::string readText(std::string_view name) const;
    bool exists(std::string_view name) const;
    std::vector<std::string> list() const;
    // Every file with its bytes.
    std::map<std::string, Bytes> files() const;
    // Makes the folder hold exactly these files.
    void restore(const std::map<std::string, Bytes>& files) const;

private:
    std::string path_;
};

// An INI file in memory; counts rewinds, so a test can tell a section search
// that rewinds from one that does not.
class StringFile final : public platform::InFile {
public:
    explicit StringFile(std::string t) : t_(std::move(t)) {}
    long read(void* b, std::size_t n) override;
    bool rewind() override;
    int rewinds = 0;

private:
    std::string t_;
    std::size_t p_ = 0;
};

// The bytes of tests/golden/name, exactly as stored (CR LF kept).
std::string goldenText(std::string_view name);

// Every entry of a folder with its bytes and its modification time, and the
// folder's own time (which any file created and removed again would change):
// two snapshots are equal when nothing was written there.
struct Snapshot {
    std::map<std::string, std::pair<Bytes, long long>> files;
    long long folderTime = 0;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const TempDir& dir);
// Modification time in nanoseconds; -1 when there is no such file.
long long mtimeOf(const std::string& path);
// Dates every entry and the folder back (to 1,000,000,000 s), so that any
// rewrite shows.
void backdate(const TempDir& dir);
// Every entry of a folder as the system shows it, links not followed: its
// kind, mode, owner and group, and a file's bytes or a link's text (a
// folder's entries are described as they stand, one level down). Equal
// states describe equal folders: nothing was created, removed, changed or
// given another mode or owner.
std::map<std::string, std::string> entries(const std::string& folder);
// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> linesOf(const std::string& text);
// ZUTRA.LOG without the line each import adds about the files it rebuilt
// and left unchanged ("Import of ...: ..."): the entries alone.
std::string logEntries(const std::string& log);

// Text with LF line ends turned into the CR LF the tool writes.
std::string crlf(std::string_view lf);

// Composes a setup record. It starts as version 5.00 build 20; with noise(),
// every byte first gets a pseudo-random value, so a byte an import should not
// touch shows whether it kept its value.
// One archiver entry as the processor's editor shows it.
struct ArchiverEntry {
    std::string_view compression, compressionSwitches, banner;
    std::string_view decompression, decompressionSwitches, ticArc;
    std::string_view signature;
    std::uint16_t offset = 0;
    std::string_view extension;
};

class SetupBuilder {
public:
    SetupBuilder();
    explicit SetupBuilder(const Bytes& from);
    SetupBuilder& noise(std::uint32_t seed);
    SetupBuilder& version(std::uint16_t word, std::uint8_t build);
    SetupBuilder& address(int k, std::string_view text);  // address list entry k (0 = main)
    SetupBuilder& clearAddresses();
    SetupBuilder& fake(std::string_view text);
    SetupBuilder& akaMatch(int slot, std::uint16_t zone, std::uint16_t net, std::uint8_t index);
    SetupBuilder& clearAkaMatching();
    SetupBuilder& domain(int slot, std::uint16_t zone, std::string_view name);
    SetupBuilder& clearDomains();
    SetupBuilder& origin(int n, std::string_view text);
    SetupBuilder& clearOrigins();
    SetupBuilder& colour(int entry, std::uint8_t attr);
    SetupBuilder& numberOfSystems(std::uint8_t n);
    SetupBuilder& sortByGroups(bool on);
    // Uplink k (1-20): its address; the other fields as given.
    SetupBuilder& uplink(int k, std::string_view address, std::string_view program = "",
                         std::string_view password = "", std::uint16_t flags = 0,
                         std::string_view groups = "", std::string_view areasFile = "",
                         std::uint8_t origin = 0);
    SetupBuilder& clearUplinks();
    // "Extension" of archiver entry e (0-9) of the DOS or the OS/2 list.
    SetupBuilder& archiverExtension(bool os2, int e, std::string_view text);

    // The settings whose 0 an import refuses (and replaces by a default, with
    // a log line) set to those defaults, as the processor's own setup stores
    // them: an all-zero record then travels through a round trip unchanged.
    SetupBuilder& processorDefaults();
    SetupBuilder& recognitionString(int n, std::string_view text);  // n = 1-5
    SetupBuilder& dayName(int d, std::string_view text);            // 0 = "Sun"
    SetupBuilder& monthName(int m, std::string_view text);          // 0 = "Jan"
    SetupBuilder& excludeFile(int i, std::string_view text);        // entry 0-19
    SetupBuilder& clearExcludeFiles();
    SetupBuilder& filterString(int n, std::string_view text);       // n = 1-3
    // A 32-byte group set holding exactly the given numbers.
    SetupBuilder& groupSet(std::size_t off, std::initializer_list<int> groups);
    // A string field as an import leaves it: the whole room cleared, then
    // the length byte and the characters.
    SetupBuilder& freshString(std::size_t off, std::size_t room, std::string_view text);
    // A string of [Site information], [Pathnames] or [Filenames] by its key
    // ("Phone 2" for the second telephone number); the room is cleared first.
    SetupBuilder& siteString(std::string_view key, std::string_view text);
    SetupBuilder& pathname(std::string_view key, std::string_view text);
    SetupBuilder& filename(std::string_view key, std::string_view text);
    // Archiver entry e (0-9); every field's room is cleared first.
    SetupBuilder& archiver(setup::Platform p, int e, const ArchiverEntry& a);
    // "SCAN", "EAC", "GUS" or "Editor" (whose switches are ignored); rooms
    // cleared first.
    SetupBuilder& externalProgram(setup::Platform p, std::string_view name,
                                  std::string_view program, std::string_view switches = {});
    SetupBuilder& externalExtra(setup::Platform p, const Bytes& bytes105);
    // A number, enumeration or yes/no byte of [External program options] or
    // [Global options], by its key, stored in the field's width.
    SetupBuilder& option(std::string_view key, std::int64_t value);
    SetupBuilder& logBits(std::uint32_t bits);
    // Any field by offset.
    SetupBuilder& u8(std::size_t off, std::uint8_t v);
    SetupBuilder& u16(std::size_t off, std::uint16_t v);
    SetupBuilder& u32(std::size_t off, std::uint32_t v);
    SetupBuilder& str(std::size_t off, std::size_t room, std::string_view text);
    SetupBuilder& raw(std::size_t off, const Bytes& bytes);

    const Bytes& bytes() const { return b_; }
    void writeTo(const TempDir& dir, std::string_view name = "SETUP.ORV") const;

private:
    Bytes b_;
};

// A field of a record layout, by name.
struct RecordField {
    std::string_view name;
    std::size_t offset;
    char kind;  // 's' string[room], 'b' byte, 'w' u16, 'a' node address, 'r' 6-byte real
    std::size_t room = 0;
};
// The fileecho area record (FAREAS) and the group record (GRPFILE), written
// down here independently of the tool's own tables.
extern const std::vector<RecordField> kFileEchoLayout;
extern const std::vector<RecordField> kGroupLayout;
// Node systems (NODEFILE, 388 bytes), hatch entries (HATCH, 242), magic
// filenames (MGICFILE, 2556) and new file reports (REPORTS, 2637). 'g' is a
// 32-byte number set.
extern const std::vector<RecordField> kNodeLayout;
extern const std::vector<RecordField> kHatchLayout;
extern const std::vector<RecordField> kMagicLayout;
extern const std::vector<RecordField> kReportLayout;

// Composes NAME.ORV from records of one size and NAME.IDX from entries made of
// record bytes, in any order the test wants (sorted or not, numbers past
// the end included).
class RecordBuilder {
public:
    RecordBuilder(const std::vector<RecordField>& layout, std::size_t recordSize);
    // A new record, all zero; the setters below work on it.
    RecordBuilder& add();
    // Every byte of the current record pseudo-random.
    RecordBuilder& noise(std::uint32_t seed);
    RecordBuilder& set(std::string_view field, std::string_view text);  // 's' and 'a' fields
    RecordBuilder& set(std::string_view field, std::int64_t v);         // 'b' and 'w' fields
    RecordBuilder& amount(std::string_view field, double v);           // 'r' fields
    RecordBuilder& numbers(std::string_view field, std::initializer_list<int> set);  // 'g' fields
    // Export-system entry `slot` of a list at `listOffset`.
    RecordBuilder& system(std::size_t listOffset, int slot, std::string_view address,
                          std::uint8_t flags);
    RecordBuilder& raw(std::size_t offset, const Bytes& bytes);

    std::size_t count() const { return data_.size() / size_; }
    std::size_t recordSize() const { return size_; }
    const Bytes& data() const { return data_; }
    Bytes record(std::size_t n) const;
    // One entry per number in `numbers`: the record bytes of `parts`
    // ({offset, size} each), then the 16-bit number.
    Bytes index(const std::vector<std::pair<std::size_t, std::size_t>>& parts,
                const std::vector<int>& numbers) const;
    void writeTo(const TempDir& dir, std::string_view name, const Bytes& index) const;

private:
    const RecordField& field(std::string_view name) const;
    std::uint8_t* at(std::size_t offset);

    const std::vector<RecordField>& layout_;
    std::size_t size_;
    Bytes data_;
};

// The one pseudo-random generator of the tests (a 32-bit xorshift): the
// same seed gives the same values on every machine, so a failing seed can be
// run again. A seed of 0 is taken as 1 (xorshift would stay at 0).
struct Xorshift {
    explicit Xorshift(std::uint32_t seed = 1) : x(seed ? seed : 1) {}
    std::uint32_t x;
    std::uint32_t next();
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // 0 to maxLen printable characters, code page 437 bytes included, never
    // a line end; `upper` leaves out a-z (fields an import upper-cases).
    std::string text(std::size_t maxLen, bool upper = false);
    // 0 to maxLen bytes from space to 255: every byte a line can carry.
    std::string lineText(std::size_t maxLen);
    // "zone:net/node", with a point half the time; zone 1 to 4.
    std::string address();
    // A 32-byte number set: up to three short runs, or one time in three any
    // numbers at all (its line then runs to hundreds of characters).
    Bytes numberSet();
    Bytes bytes(std::size_t n);
};

// The index entries of the two files, as the processor builds them.
Bytes fileEchoIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes groupIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes nodeIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes hatchIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes magicIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes reportIndex(const RecordBuilder& b, const std::vector<int>& numbers);

// The FileFind area (AREAS, 8400 bytes), BBS new file directory (NEWFILES,
// 63) and ALLFILES list (ALLFILES, 8192) records, and their index entries.
// Area sets and extra bytes are set with raw().
extern const std::vector<RecordField> kFileFindLayout;
extern const std::vector<RecordField> kNewFilesLayout;
extern const std::vector<RecordField> kAllFilesLayout;
inline constexpr std::size_t kFileFindAreaSet = 297, kFileFindExtra = 8297;
inline constexpr std::size_t kAllFilesAreaSet = 113, kAllFilesExtra = 8113;
Bytes fileFindIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes newFilesIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes allFilesIndex(const RecordBuilder& b, const std::vector<int>& numbers);
// An 8000-byte set of BBS file area positions (1-64000).
Bytes areaSet(std::initializer_list<int> positions);

// Composes FILEAREA.ORV: a 512-byte header whose byte 0 is the BBS type,
// then 230-byte area records.
class FileAreaBuilder {
public:
    explicit FileAreaBuilder(std::uint8_t bbsType = 0);
    FileAreaBuilder& add(std::string_view name, std::string_view path = "",
                         std::string_view filesList = "", std::uint16_t number = 0,
                         std::uint8_t flags = 0);
    // Areas named "Area <position>" up to `count` records in all.
    FileAreaBuilder& upTo(std::size_t count);
    // Bytes after the last record (a piece of a record).
    FileAreaBuilder& tail(std::size_t bytes);
    std::size_t count() const { return (b_.size() - 512) / 230; }
    const Bytes& bytes() const { return b_; }
    void writeTo(const TempDir& dir) const;

private:
    Bytes b_;
};

// A field of the setup record as a round-trip test sees it: the values that
// must travel through an export and an import unchanged, and what an import
// makes of the bytes around them.
struct FieldSpec {
    enum Kind {
        Text,       // string[size - 1]: the characters travel, the bytes after them become 0
        UpperText,  // the same, without the letters a-z (the import upper-cases)
        Flag,       // one byte, 0 or 1
        Number,     // `size` bytes little-endian, lo..hi, never `avoid`
        Bits,       // only the bits `mask` of a `size`-byte word belong to the field
        Opaque,     // any bytes
        // A 32-byte number set: a few runs, or any numbers at all.
        Set,
    };
    const char* name;
    std::size_t offset;
    std::size_t size;
    Kind kind;
    std::int64_t lo = 0, hi = 0;
    std::int64_t avoid = -1;
    std::uint32_t mask = 0;
};
using FieldSpecs = std::span<const FieldSpec>;

// The record with every field given a pseudo-random value that travels;
// bytes after a string's end keep what they held.
Bytes withTravellingValues(Bytes record, FieldSpecs fields, std::uint32_t seed);
// The record with every field's bytes (a Bits field: its bits) changed, so
// an import has to put each one back.
Bytes withScrambledFields(Bytes record, FieldSpecs fields, std::uint32_t seed);
// What an import of the exported record gives: bytes after a string's end 0.
Bytes afterImport(Bytes record, FieldSpecs fields);
// Empty when equal; else the first differing offset, the field that owns it
// (or "not a field") and both byte values.
std::string firstDifference(const Bytes& got, const Bytes& want, FieldSpecs fields);

// A file system over the real one that fails the n-th call (1-based) of one
// kind of operation: "create", "write", "finish", "commit", "rename",
// "duplicate", "remove", "open", "append", "exclusive" (the busy mark),
// "sync" (the folder sync after a commit's rename, which then has happened).
//
// Crash mode instead takes the program to die just before its n-th change to
// the disk (1-based, counted over create, write, finish, commit, rename,
// duplicate, remove, append and the exclusive create alike): atCrash runs at
// that moment, when the folders hold exactly what a killed run leaves, and
// that change and every later one fail without touching the disk.
class FaultyFs final : public platform::ForwardingFs {
public:
    FaultyFs(std::string op, int nth)
        : ForwardingFs(platform::realFileSystem()), op_(std::move(op)), nth_(nth) {}
    struct CrashAt {
        int change;
        std::function<void()> atCrash;
    };
    explicit FaultyFs(CrashAt crash) : ForwardingFs(platform::realFileSystem()), crash_(std::move(crash)) {}
    int calls(const std::string& op) const;
    // Changes to the disk asked for so far (in crash mode: up to the crash).
    int changes() const { return changes_; }
    bool crashed() const { return crashed_; }
    // The kind of the change before which the program died.
    const std::string& crashedBefore() const { return crashedBefore_; }

    // The calls that can fail; every other call goes to the real files.
    std::unique_ptr<platform::InFile> openRead(const std::string& path) override;
    std::unique_ptr<platform::OutFile> createVia(const std::string& temp,
                                                 const std::string& target) override;
    std::unique_ptr<platform::OutFile> createReplacing(const std::string& target) override;
    bool remove(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool duplicate(const std::string& from, const std::string& to) override;
    bool append(const std::string& path, std::string_view text) override;
    int createExclusive(const std::string& path, std::string_view content = {}) override;
    // After a failure this file system made: says so (the real one's last
    // error belongs to an older call).
    std::string lastError() const override;

    // True when this call of op is the one to fail.
    bool fails(const std::string& op);

private:
    std::unique_ptr<platform::OutFile> wrap(std::unique_ptr<platform::OutFile> f);
    std::string op_;
    int nth_ = 0;
    std::vector<std::pair<std::string, int>> counts_;
    std::optional<CrashAt> crash_;
    int changes_ = 0;
    bool crashed_ = false;
    bool injected_ = false;  // the last call that could fail did
    std::string crashedBefore_;
};

// One run of the tool over a temporary processor directory: the setup
// record in memory, a recording console, ZUTRA.LOG in the directory and the
// RunState that joins them. It drives section writers and readers directly,
// or the export and import drivers over ORVANE.INI in the directory.
//
// Moving from the older fixtures:
//   SectionRun run(rec)            -> ToolRun run(rec)
//   run.write(w, width)            -> run.write(w, width)
//   run.read(name, reader, text)   -> run.read(text, name, reader)
//   run.log() / run.logFile        -> run.logLines() / run.log
//   run.record(), run.stoppedAt()  -> the same
//   Session s(rec, width)          -> ToolRun s(rec, width)
//   s.state() / s.setup()          -> s.state / s.record()
//   s.read(text, name, v, reader)  -> s.read(text, name, reader, v)
//   s.import(text) / s.logLines()  -> the same
//   RecordRun run(b, op, nth)      -> ToolRun run(b.bytes(), op, nth); run.fs -> *run.faults
//   run.exportWith(w, width)       -> run.write(w, width)
//   run.importWith(reader, body)   -> run.readBody(body, reader)
//   run.logText()                  -> the same (LF line ends)
//   a test's own FaultyFs fs       -> ToolRun run(fs, rec); run.saveSetup() puts SETUP.ORV on disk
class ToolRun {
public:
    using Writer = std::function<void(setup::RunState&, ini::IniWriter&)>;
    using Reader = std::function<void(setup::RunState&, ini::IniReader&)>;

    // `setup` defaults to an all-zero record of version 5.00 build 20;
    // keyWidth is the run's PRETTY width (0 or 25).
    explicit ToolRun(const Bytes& setup = SetupBuilder().bytes(), int keyWidth = 0);
    // Over a FaultyFs that fails the nth call of op ("none": no call fails).
    ToolRun(const Bytes& setup, std::string failOp, int nth);
    // Over a file system the test keeps.
    ToolRun(platform::FileSystem& fs, const Bytes& setup);
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // What a writer writes (CR LF line ends), at the run's key width or the
    // one given.
    std::string write(const Writer& writer);
    std::string write(const Writer& writer, int keyWidth);
    // Finds the section `name` in text (LF or CR LF line ends) and runs the
    // reader on it, as the import driver does once it has found the header.
    // False when the text has no such header. A reader must end on the next
    // header or the end of the text, never inside its section.
    bool read(std::string_view text, std::string_view name, const Reader& reader,
              ini::Variant v = ini::Variant::Plain);
    // Runs the reader on `body` (LF line ends), the lines after a header;
    // returns the key of the line it stopped on.
    std::string readBody(std::string_view body, const Reader& reader);
    // The key of the line the last reader stopped on.
    const std::string& stoppedAt() const { return stoppedAt_; }

    // Writes the in-memory record to SETUP.ORV in the directory.
    void saveSetup() const;
    // ORVANE.INI in the directory.
    std::string iniPath() const { return dir.file("ORVANE.INI"); }
    // Exports the selected categories into ORVANE.INI with the export driver.
    bool exportIni(std::uint32_t categories);
    // Writes text into ORVANE.INI and imports it with the import driver
    // (every search, then the write-back of SETUP.ORV).
    bool import(std::string_view text);

    // ZUTRA.LOG so far: its lines without line ends, or its text with LF
    // line ends; empty when nothing was logged.
    std::vector<std::string> logLines() const;
    std::string logText() const;
    // The setup record in memory.
    const Bytes& record() const;

    TempDir dir;
    std::optional<FaultyFs> faults;  // set by the failOp constructor
    platform::RecordingConsole console;
    ini::Log log;
    setup::RunState state;

private:
    ToolRun(platform::FileSystem* fs, std::optional<FaultyFs> faults, const Bytes& setup, int keyWidth);
    mutable Bytes record_;
    std::string stoppedAt_;
};

// The text with CR LF line ends turned back into LF.
std::string lf(std::string_view crlfText);

// Every string field of the table at base gets a text of any bytes a line
// can carry, at most `maxLen` characters and never more than its room (from
// the fixture's own record layout, as for exportImport).
void fillStrings(Bytes& record, std::span<const ini::Field> table, std::size_t base,
                 Xorshift& rng, std::size_t maxLen = 255);
// Empty when equal, else the first offset where they differ.
std::string firstDifference(const Bytes& got, const Bytes& want);
// The fields of the site, path, filename, archiver, external program and
// option sections in the setup record, from the fixture's own layout: where
// each begins and how many bytes it spans (a string: length byte and room).
const std::map<std::size_t, std::size_t>& setupFieldSpans();
// What an export followed by an import makes of the field f of a table
// placed at `base` in the record: strings cut to the import capacity (the
// rest of that capacity cleared, the rest of the room kept), yes/no bytes to
// 0 or 1 ("Redirect output": 1 only for 1), clamped numbers clamped on their
// low 16 bits taken as signed. Rooms and widths come from the fixture's own
// record layout, not from f; a field the layout does not know throws.
void exportImport(const ini::Field& f, Bytes& record, std::size_t base);

}  // namespace fixture
