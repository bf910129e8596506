/*
 * Builds the binary setup, record and area files byte by byte in temporary folders, runs the
 * tool's section readers, writers and drivers over them in the same process, and compares the
 * bytes that come back. The builders write at fixed offsets into one growing byte buffer; record
 * setters act on the record added last, so a new record has to be added before its fields are set.
 * A tool run ties a folder, a log and the tool's state to one file system: the real one, one
 * handed in, or one that makes a chosen operation fail. Random data comes from a seeded generator
 * whose draws run in sequence, so an extra draw anywhere changes every value after it for that
 * seed.
 */
#include "fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "ini/codecs.hpp"
#include "shell/drivers.hpp"

namespace fixture {

// An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so it needs the string's
// own buffer, and path_ is taken only afterwards; it ends in a slash.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zutra-test-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ + "/";
}

TempDir::~TempDir() {
    // Whole, with what the tests made below it (folders, links: a link is
    // removed, never followed); a failure leaves the rest for the system.
    std::error_code ignored;
    // The overload with an error code reports failure through that code instead of throwing, which
    // a destructor must not do.
    std::filesystem::remove_all(path_, ignored);
}

// The old content is cut off first, so a shorter text leaves no tail of a longer one. The stream
// state covers both a failed open and a failed write.
void TempDir::write(std::string_view name, const Bytes& bytes) const {
    std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write fixture file");
}

void TempDir::write(std::string_view name, std::string_view text) const {
    write(name, Bytes(text.begin(), text.end()));
}

// Opened at its end, so the position is the size. A missing file gives -1 and an empty one 0; both
// return no bytes, so use exists() where the difference matters.
Bytes TempDir::read(std::string_view name) const {
    std::ifstream f(file(name), std::ios::binary | std::ios::ate);
    auto n = f.tellg();
    if (n <= 0) return {};
    Bytes b(static_cast<std::size_t>(n));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(b.data()), n);
    return b;
}

std::string TempDir::readText(std::string_view name) const {
    Bytes b = read(name);
    return std::string(b.begin(), b.end());
}

// access follows links, so a link whose target is gone counts as absent.
bool TempDir::exists(std::string_view name) const { return ::access(file(name).c_str(), F_OK) == 0; }

// Names come in the order the system returns them, folders included; a folder that cannot be
// opened gives an empty list. Callers that need an order put the names into a map.
std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path_.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

std::map<std::string, Bytes> TempDir::files() const {
    std::map<std::string, Bytes> m;
    for (const auto& n : list()) m[n] = read(n);
    return m;
}

// Describes each entry of a folder as text: mode in octal, owner and group numbers, then the link
// target, the file's content or, for a folder, its entries in brackets. A file of mode 644 owned
// by 0:0 holding "x" reads "100644 0:0 x". Two maps are equal when names, rights, owners and
// contents agree; times are left out. A folder that cannot be opened gives an empty map.
std::map<std::string, std::string> entries(const std::string& folder) {
    std::map<std::string, std::string> m;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return m;
    std::vector<std::string> names;
    // All names are gathered and the folder is closed before the descent below, so a deep tree
    // does not hold one open handle per level.
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& n : names) {
        const std::string path = dir + n;
        struct stat st {};
        // lstat describes a link itself rather than what it points to. An entry that cannot be
        // examined is left out of the map.
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::ostringstream about;
        about << std::oct << st.st_mode << std::dec << ' ' << st.st_uid << ':' << st.st_gid << ' ';
        if (S_ISLNK(st.st_mode)) {
            char to[4096];
            // readlink adds no terminating zero, so the text is built from the returned length; a
            // failure (-1) gives an empty target.
            ssize_t k = ::readlink(path.c_str(), to, sizeof to);
            about << "-> " << std::string(to, k > 0 ? static_cast<std::size_t>(k) : 0);
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            // Inserting an empty file's buffer sets the fail bit of the text stream. Nothing is
            // written after it and str() still returns what came before.
            about << in.rdbuf();
        } else if (S_ISDIR(st.st_mode)) {
            // The inner map is sorted by name, so the description does not depend on the order in
            // which the folder lists its entries.
            for (const auto& [inner, what] : entries(path)) about << '[' << inner << ' ' << what << ']';
        }
        m[n] = about.str();
    }
    return m;
}

// Brings the folder's files back to a state taken by files(): names not in the map go first, then
// every file of the map is rewritten, changed or not. Rewriting sets new modification times, so
// take a snapshot after this call, not before.
void TempDir::restore(const std::map<std::string, Bytes>& files) const {
    for (const auto& n : list())
        if (!files.count(n)) ::unlink(file(n).c_str());
    for (const auto& [n, bytes] : files) write(n, bytes);
}

// Copies at most what is left and moves on by that much, so p_ never passes the end. At the end it
// returns 0 and never reports an error.
long StringFile::read(void* b, std::size_t n) {
    std::size_t k = std::min(n, t_.size() - p_);
    std::memcpy(b, t_.data() + p_, k);
    p_ += k;
    return static_cast<long>(k);
}

// Counts its calls, so a test can tell how often the text was started over.
bool StringFile::rewind() {
    p_ = 0;
    ++rewinds;
    return true;
}

#ifdef ZUTRA_GOLDEN
// Golden files come from the folder fixed at compile time and are read as bytes, line ends
// included. A missing one throws, so it cannot pass for an empty expectation.
std::string goldenText(std::string_view name) {
    std::ifstream f(std::string(ZUTRA_GOLDEN) + "/" + std::string(name), std::ios::binary);
    if (!f) throw std::runtime_error("missing golden file " + std::string(name));
    return std::string(std::istreambuf_iterator<char>(f), {});
}
#endif

// Nanoseconds since the epoch, or -1 when the path cannot be examined: 2 s and 5 ns give
// 2000000005. Links are followed.
long long mtimeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Takes content and time of each file, then the folder's own time. That one moves whenever an
// entry is created, renamed or removed, so it also shows a temporary file that has already gone
// again.
Snapshot snapshot(const TempDir& dir) {
    Snapshot s;
    for (const auto& n : dir.list()) s.files[n] = {dir.read(n), mtimeOf(dir.file(n))};
    s.folderTime = mtimeOf(dir.path());
    return s;
}

// Sets access and modification times of all entries and then of the folder to second 1000000000. A
// later write then shows as a different time even if it follows at once, which a coarse file clock
// could otherwise hide.
void backdate(const TempDir& dir) {
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& n : dir.list()) ::utimensat(AT_FDCWD, dir.file(n).c_str(), past, 0);
    ::utimensat(AT_FDCWD, dir.path().c_str(), past, 0);
}

// Returns the log without the lines that start with "Import of ". A last line without a line end
// is kept as it is.
std::string logEntries(const std::string& log) {
    std::string out;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t nl = log.find('\n', at);
        // From here nl is one past the line's end, so the copied piece includes its line feed.
        nl = nl == std::string::npos ? log.size() : nl + 1;
        // The ten characters compared hold no line feed, so a match lies within this one line; a
        // shorter rest of the text simply differs.
        if (log.compare(at, 10, "Import of ") != 0) out.append(log, at, nl - at);
        at = nl;
    }
    return out;
}

// Splits at line feeds and takes one carriage return off each line. A final line end adds no empty
// line, but empty lines in between stay: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Expects bare line feeds. Every one gets a carriage return, so text that already has them would
// end up with two.
std::string crlf(std::string_view lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Starts from a record of zeros that carries version word 5 and build 20.
SetupBuilder::SetupBuilder() : b_(setup::kSetupSize, 0) { version(5, 20); }

// Starts from a copy of an existing record. The exact size is required because several methods
// below index by fixed offsets without checking them again.
SetupBuilder::SetupBuilder(const Bytes& from) : b_(from) {
    if (b_.size() != setup::kSetupSize) throw std::invalid_argument("not a setup record");
}

// Overwrites the whole record, so it has to come before any other setter; the version is put back
// because the noise has just covered it.
SetupBuilder& SetupBuilder::noise(std::uint32_t seed) {
    Xorshift rng(seed);
    for (auto& byte : b_) byte = static_cast<std::uint8_t>(rng.next());
    return version(5, 20);
}

SetupBuilder& SetupBuilder::version(std::uint16_t word, std::uint8_t build) {
    u16(setup::off::kVersion, word);
    return u8(setup::off::kBuild, build);
}

// Entries count from 0 and take 8 bytes each, so k = 2 starts 16 bytes into the list.
SetupBuilder& SetupBuilder::address(int k, std::string_view text) {
    ini::putAddress(&b_[setup::off::kAddressList + 8 * k], ini::parseAddress(text));
    return *this;
}

SetupBuilder& SetupBuilder::clearAddresses() {
    std::memset(&b_[setup::off::kAddressList], 0, 8 * setup::kAddresses);
    return *this;
}

SetupBuilder& SetupBuilder::fake(std::string_view text) {
    ini::putAddress(&b_[setup::off::kFakeAddress], ini::parseAddress(text));
    return *this;
}

// Slots count from 0 and take five bytes: zone word, net word, index byte. Slot 3 starts 15 bytes
// into the table.
SetupBuilder& SetupBuilder::akaMatch(int slot, std::uint16_t zone, std::uint16_t net,
                                     std::uint8_t index) {
    std::size_t o = setup::off::kAkaMatching + 5 * slot;
    u16(o, zone);
    u16(o + 2, net);
    return u8(o + 4, index);
}

SetupBuilder& SetupBuilder::clearAkaMatching() {
    std::memset(&b_[setup::off::kAkaMatching], 0, 5 * setup::kAkaSlots);
    return *this;
}

// Slots count from 0 and take 28 bytes: the zone word, a length byte and room for 25 characters.
SetupBuilder& SetupBuilder::domain(int slot, std::uint16_t zone, std::string_view name) {
    std::size_t o = setup::off::kDomains + 28 * slot;
    u16(o, zone);
    return str(o + 2, 25, name);
}

SetupBuilder& SetupBuilder::clearDomains() {
    std::memset(&b_[setup::off::kDomains], 0, 28 * setup::kDomainSlots);
    return *this;
}

SetupBuilder& SetupBuilder::origin(int n, std::string_view text) {
    return str(setup::off::kOriginLines + 61 * (n - 1), 60, text);
}

SetupBuilder& SetupBuilder::clearOrigins() {
    std::memset(&b_[setup::off::kOriginLines], 0, 61 * setup::kOriginSlots);
    return *this;
}

SetupBuilder& SetupBuilder::colour(int entry, std::uint8_t attr) {
    return u8(setup::off::kColours + entry, attr);
}

SetupBuilder& SetupBuilder::numberOfSystems(std::uint8_t n) {
    return u8(setup::off::kNumberOfSystems, n);
}

SetupBuilder& SetupBuilder::sortByGroups(bool on) { return u8(setup::off::kSortByGroups, on ? 1 : 0); }

// Uplinks count from 1. The entry is cleared first, so nothing of an earlier uplink or of noise is
// left behind the new strings. Its fields follow each other without gaps: address 0-7, program
// 8-16, password 17-33, flags 34-35, group set 36-67, areas file 68-80, origin 81.
SetupBuilder& SetupBuilder::uplink(int k, std::string_view address, std::string_view program,
                                   std::string_view password, std::uint16_t flags,
                                   std::string_view groups, std::string_view areasFile,
                                   std::uint8_t origin) {
    std::size_t o = setup::off::kUplinks + setup::kUplinkEntry * static_cast<std::size_t>(k - 1);
    std::memset(&b_.at(o), 0, setup::kUplinkEntry);
    ini::putAddress(&b_[o], ini::parseAddress(address));
    str(o + 8, 8, program);
    str(o + 17, 16, password);
    u16(o + 34, flags);
    ini::parseNumberSet(groups, &b_[o + 36]);
    str(o + 68, 12, areasFile);
    return u8(o + 81, origin);
}

SetupBuilder& SetupBuilder::clearUplinks() {
    std::memset(&b_[setup::off::kUplinks], 0, setup::kUplinkEntry * setup::kUplinkSlots);
    return *this;
}

// The place comes from the setup header's own entry function, not from the offsets written out
// below. The rest of the three-character room keeps its bytes when the text is shorter.
SetupBuilder& SetupBuilder::archiverExtension(bool os2, int e, std::string_view text) {
    setup::Platform p = os2 ? setup::Platform::Os2 : setup::Platform::Dos;
    return str(setup::archiverEntry(p, e) + setup::kArchiverExtension, 3, text);
}

// Counts from 1 in steps of 21 bytes: a length byte and 20 characters.
SetupBuilder& SetupBuilder::recognitionString(int n, std::string_view text) {
    return str(15128 + 21 * (n - 1), 20, text);
}

// Days count from 0. Seven names of 21 bytes take 147 bytes, so they end exactly where the month
// names start (10865 + 147 = 11012).
SetupBuilder& SetupBuilder::dayName(int d, std::string_view text) {
    return str(10865 + 21 * d, 20, text);
}

SetupBuilder& SetupBuilder::monthName(int m, std::string_view text) {
    return str(11012 + 21 * m, 20, text);
}

// Slots count from 0: 20 of them, 13 bytes each, the area that clearExcludeFiles() empties in one
// go.
SetupBuilder& SetupBuilder::excludeFile(int i, std::string_view text) {
    return str(14613 + 13 * i, 12, text);
}

SetupBuilder& SetupBuilder::clearExcludeFiles() {
    std::memset(&b_[14613], 0, 13 * 20);
    return *this;
}

SetupBuilder& SetupBuilder::filterString(int n, std::string_view text) {
    return str(16019 + 21 * (n - 1), 20, text);
}

// Replaces the 32-byte set: group g is bit g % 8 of byte g / 8, so group 10 is bit 2 of byte 1.
// Numbers have to lie in 0 to 255.
SetupBuilder& SetupBuilder::groupSet(std::size_t off, std::initializer_list<int> groups) {
    // Asks for the last byte with a checked access and steps back to the first, so a set that
    // would run past the record throws before anything is cleared.
    std::memset(&b_.at(off + 31) - 31, 0, 32);
    for (int g : groups) b_[off + g / 8] = static_cast<std::uint8_t>(b_[off + g / 8] | 1 << (g % 8));
    return *this;
}

// The offsets below are written out as the record layout gives them, apart
// from the section tables, so that a test built on them checks the tables.
namespace {

// offset is the place of the length byte and room the number of characters after it, so a string
// takes room + 1 bytes.
struct Slot {
    std::string_view key;
    std::size_t offset;
    std::size_t room;
};

// The keys must match the names the tests pass character for character. Fields that touch check
// each other: "Phone 1" at 1376 with room 30 ends at 1406, and "Phone 2" starts at 1407.
constexpr Slot kSiteSlots[] = {
    {"BBS name", 1216, 30}, {"Phone 1", 1376, 30}, {"Phone 2", 1407, 30},
    {"Phone 3", 1438, 30},  {"Location", 1284, 30}, {"SysOp", 1099, 30},
    {"Max baud", 1247, 5},  {"Flags", 1253, 30},
};
// Rows are ordered by key as the tests use them, not by offset; the lookup goes by name, so their
// order has no effect.
constexpr Slot kPathSlots[] = {
    {"WC! BBS Path", 1, 60},   {"MSG path", 123, 60},   {"Net mail", 62, 60},
    {"Netmail out", 977, 60},  {"Inbound", 184, 60},    {"Sec Inbound", 1038, 60},
    {"Outbound", 916, 60},     {"PKT in", 306, 60},     {"PKT out", 367, 60},
    {"Tic path", 489, 60},     {"Queue path", 428, 60}, {"DB queue", 15297, 60},
    {"FileBox", 15836, 60},    {"List path", 1155, 60}, {"Rcvd path", 672, 60},
    {"Bad tics", 794, 60},     {"Dupe path", 16157, 60}, {"Auto-add", 733, 60},
    {"Tag path", 15358, 60},   {"Tmp path", 15524, 60}, {"Template", 15728, 60},
    {"Billing", 16096, 60},    {"Old bills", 16772, 60},
};
constexpr Slot kFileSlots[] = {
    {"Alias", 550, 60},     {"Log file", 245, 60},      {"Mgr log", 855, 60},
    {"Rp log", 15958, 60},  {"Bad log", 9477, 60},      {"Dupe log", 9538, 60},
    {"Echotoss", 15460, 60}, {"Unwanted", 16710, 60},   {"Wanted", 16837, 60},
    {"Semaphore-Netmail", 16898, 60}, {"Semaphore-Echomail", 611, 60},
};
// Width in bytes in place of the room.
constexpr Slot kOptionSlots[] = {
    {"Swapping method", 14612, 1},       {"Redirect output", 15451, 1},
    {"No virus errorlevel", 15452, 1},   {"Files to scan", 15453, 1},
    {"(EAC) virus errorlevel", 15791, 1}, {"(EAC) error errorlevel", 15792, 1},
    {"Log style", 14971, 1},             {"Mailer mode", 15115, 1},
    {"Date format", 15124, 1},           {"MSG compatibility", 16095, 1},
    {"Process local requests", 14972, 1}, {"Replace extension", 15077, 1},
    {"Max age of requests", 15523, 1},   {"ORVANE priority", 14882, 1},
    {"RP priority", 16082, 1},           {"Keep exported messages", 14610, 1},
    {"Days to keep on hold", 15122, 2},  {"Size of stat file", 15125, 2},
    {"UTC offset", 15789, 2},            {"Max Msg Size", 16771, 1},
    {"Next invoice number", 16833, 4},   {"Disable auto clean up", 15419, 1},
    {"Speech friendly", 17103, 1},       {"Add tear and origin", 17102, 1},
};

// Throws on an unknown key, so a misspelled name stops the test instead of leaving a field unset
// without notice.
template <std::size_t N>
const Slot& slot(const Slot (&slots)[N], std::string_view key) {
    for (const Slot& s : slots)
        if (s.key == key) return s;
    throw std::invalid_argument("no such key: " + std::string(key));
}

// The two platform blocks are 3136 bytes apart: ten archiver entries (2400), the external programs
// (631) and the 105 extra bytes. The first therefore ends exactly where the second begins.
std::size_t platformBase(setup::Platform p) { return p == setup::Platform::Dos ? 1524 : 4660; }

// A string of an archiver entry or of the external programs block: its
// offset in the entry or block, its room and how many characters an import
// takes (the rest of the room keeps its bytes).
struct StringSlot {
    // The length byte is counted in neither room nor cap, and cap is never above room.
    std::size_t offset, room, cap;
};
// Archiver entry e of a platform: 240 bytes from its list's start.
constexpr StringSlot kArchiverStrings[] = {
    {0, 60, 12},   // compression program
    {61, 60, 12},  // decompression program
    {122, 20, 20}, {143, 20, 20},  // their switches
    {164, 20, 20},  // banner
    {187, 18, 18},  // TIC arc
    {206, 3, 3},    // extension
    {210, 29, 29},  // signature
};
constexpr std::size_t kArchiverEntrySize = 240, kArchiverCount = 10;
// The external programs block after a platform's ten archiver entries:
// GUS, SCAN, EAC (each a program and its switches) and the editor.
constexpr std::size_t kExternalBlock = kArchiverEntrySize * kArchiverCount;
// The strings lie end to end: 0 + 61 = 61, 61 + 129 = 190 and so on up to 570 + 61 = 631, where
// the extra bytes start. Of the second program's switches an import takes 50 characters although
// the room is 128.
constexpr StringSlot kExternalStrings[] = {
    {0, 60, 12},   {61, 128, 128},  {190, 60, 12}, {251, 128, 50},
    {380, 60, 12}, {441, 128, 128}, {570, 60, 60},
};

// Where every string of the site, path, filename, archiver and external
// program sections lies in the record, with its room and import capacity,
// and the width of every number of the option sections: the layout written
// down from the record itself, apart from the tool's field tables.
struct Layout {
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> string;  // {room, cap}
    std::map<std::size_t, std::size_t> numberWidth;
};
// Built once, at the first call, and shared by setupFieldSpans(), fillStrings() and
// exportImport(). Keys are absolute offsets in the record, so a lookup must add the base of its
// block first.
const Layout& layout() {
    static const Layout l = [] {
        Layout l;
        // Strings of these three sections are imported in full, so their capacity equals their
        // room.
        for (auto slots : {std::span<const Slot>(kSiteSlots), std::span<const Slot>(kPathSlots),
                           std::span<const Slot>(kFileSlots)})
            for (const Slot& s : slots) l.string[s.offset] = {s.room, s.room};
        for (setup::Platform p : {setup::Platform::Dos, setup::Platform::Os2}) {
            for (std::size_t e = 0; e < kArchiverCount; ++e) {
                std::size_t entry = platformBase(p) + kArchiverEntrySize * e;
                for (const StringSlot& s : kArchiverStrings) l.string[entry + s.offset] = {s.room, s.cap};
                // These two bytes fill the gap between the banner, which ends at 164 + 20 = 184,
                // and the string at 187.
                l.numberWidth[entry + 185] = 2;  // where the signature lies in a file
            }
            for (const StringSlot& s : kExternalStrings)
                l.string[platformBase(p) + kExternalBlock + s.offset] = {s.room, s.cap};
        }
        // In the option table the third member is already a width in bytes, so nothing is added
        // for a length byte.
        for (const Slot& s : kOptionSlots) l.numberWidth[s.offset] = s.room;
        return l;
    }();
    return l;
}

}  // namespace

// Maps the offset of each field in the layout to the bytes it takes. A test can use it to tell
// field bytes from the rest, or to compare a field table with the layout. The map is built once
// and the reference stays valid.
const std::map<std::size_t, std::size_t>& setupFieldSpans() {
    static const std::map<std::size_t, std::size_t> spans = [] {
        std::map<std::size_t, std::size_t> m;
        // One more than the room, for the length byte.
        for (const auto& [at, roomCap] : layout().string) m[at] = roomCap.first + 1;
        for (const auto& [at, width] : layout().numberWidth) m[at] = width;
        // After the programs, 105 bytes the tool carries as they are.
        for (setup::Platform p : {setup::Platform::Dos, setup::Platform::Os2})
            m[platformBase(p) + kExternalBlock + 631] = 105;
        m[14973] = 4;  // the log option bits, one word
        return m;
    }();
    return spans;
}

namespace {

// Looks a place up in the layout and throws when nothing starts there. A field table with a
// shifted offset then fails by name rather than touching the wrong bytes.
template <class Value>
Value known(const std::map<std::size_t, Value>& m, std::size_t at, std::string_view key) {
    auto it = m.find(at);
    if (it == m.end())
        throw std::logic_error(std::string(key).append(": the layout has no such field at offset ").append(std::to_string(at)));
    return it->second;
}

}  // namespace

// Unlike str(), clears the whole field first, so no bytes of an earlier or noisy value remain
// after the text.
SetupBuilder& SetupBuilder::freshString(std::size_t off, std::size_t room, std::string_view text) {
    // Checks the field's last byte before the first is written; the access throws when the field
    // would leave the record.
    b_.at(off + room);
    std::memset(&b_[off], 0, room + 1);
    return str(off, room, text);
}

// Here and in the next two methods the key selects offset and room. An unknown key or a text
// longer than the room throws.
SetupBuilder& SetupBuilder::siteString(std::string_view key, std::string_view text) {
    const Slot& s = slot(kSiteSlots, key);
    return freshString(s.offset, s.room, text);
}

SetupBuilder& SetupBuilder::pathname(std::string_view key, std::string_view text) {
    const Slot& s = slot(kPathSlots, key);
    return freshString(s.offset, s.room, text);
}

SetupBuilder& SetupBuilder::filename(std::string_view key, std::string_view text) {
    const Slot& s = slot(kFileSlots, key);
    return freshString(s.offset, s.room, text);
}

// Entries count from 0 to 9. The fields set here cover all 240 bytes without a gap, so nothing of
// the former entry survives.
SetupBuilder& SetupBuilder::archiver(setup::Platform p, int e, const ArchiverEntry& a) {
    std::size_t o = platformBase(p) + 240 * static_cast<std::size_t>(e);
    auto field = [&](std::size_t at, std::size_t room, std::string_view text) {
        freshString(o + at, room, text);
    };
    field(0, 60, a.compression);
    field(61, 60, a.decompression);
    field(122, 20, a.compressionSwitches);
    field(143, 20, a.decompressionSwitches);
    field(164, 20, a.banner);
    // The one number among the strings, a 16-bit word between banner and TIC arc.
    u16(o + 185, a.offset);
    field(187, 18, a.ticArc);
    field(206, 3, a.extension);
    field(210, 29, a.signature);
    return *this;
}

// A switches offset of 0 marks a program without switches. It can serve as the mark because offset
// 0 belongs to the first program's name. For "Editor" the switches argument is therefore ignored.
SetupBuilder& SetupBuilder::externalProgram(setup::Platform p, std::string_view name,
                                            std::string_view program, std::string_view switches) {
    struct Where {
        std::string_view name;
        std::size_t program, programRoom, switches;
    } const where[] = {{"GUS", 0, 60, 61}, {"SCAN", 190, 60, 251}, {"EAC", 380, 60, 441},
                       {"Editor", 570, 60, 0}};
    // The block follows ten archiver entries of 240 bytes.
    std::size_t block = platformBase(p) + 2400;
    for (const Where& w : where) {
        if (w.name != name) continue;
        freshString(block + w.program, w.programRoom, program);
        if (w.switches) freshString(block + w.switches, 128, switches);
        return *this;
    }
    throw std::invalid_argument("no such program: " + std::string(name));
}

// Takes exactly the 105 bytes that follow the last program string, 631 bytes into the block.
SetupBuilder& SetupBuilder::externalExtra(setup::Platform p, const Bytes& bytes) {
    if (bytes.size() != 105) throw std::invalid_argument("the extra bytes are 105");
    return raw(platformBase(p) + 2400 + 631, bytes);
}

// The table's width decides how many low bytes are stored, so negative numbers go in as two's
// complement: -60 in a two-byte field becomes 0xFFC4. A value too large for the field loses its
// high bits.
SetupBuilder& SetupBuilder::option(std::string_view key, std::int64_t value) {
    const Slot& s = slot(kOptionSlots, key);
    auto v = static_cast<std::uint32_t>(value);
    if (s.room == 1) return u8(s.offset, static_cast<std::uint8_t>(v));
    if (s.room == 2) return u16(s.offset, static_cast<std::uint16_t>(v));
    return u32(s.offset, v);
}

SetupBuilder& SetupBuilder::logBits(std::uint32_t bits) { return u32(14973, bits); }

// Sets these six bytes and nothing else. Call it after noise(), which would overwrite them.
SetupBuilder& SetupBuilder::processorDefaults() {
    // [Internet]: "Message Size", "Resend delay", "Resend retry", "Age of Spool".
    u8(8049, 16).u8(8050, 1).u8(8051, 3).u8(8114, 14);
    // [Uplink Options]: "Re-request rate" and "Auto-add delay" (1-30 days).
    return u8(setup::off::kUplinkOptions, 30).u8(setup::off::kUplinkOptions + 3, 30);
}

SetupBuilder& SetupBuilder::u8(std::size_t off, std::uint8_t v) {
    b_.at(off) = v;
    return *this;
}

// Low byte first. The checked access to the second byte makes sure that both lie in the record
// before either is written.
SetupBuilder& SetupBuilder::u16(std::size_t off, std::uint16_t v) {
    ini::put16(&b_.at(off + 1) - 1, v);
    return *this;
}

// As with u16(), the last of the four bytes is checked first.
SetupBuilder& SetupBuilder::u32(std::size_t off, std::uint32_t v) {
    ini::put32(&b_.at(off + 3) - 3, v);
    return *this;
}

// The length byte and the characters; the rest of the room keeps its bytes,
// as in a record the processor wrote.
SetupBuilder& SetupBuilder::str(std::size_t off, std::size_t room, std::string_view text) {
    // A text that is too long throws instead of being cut, so a test never works with another
    // value than the one it names.
    if (text.size() > room) throw std::invalid_argument("string longer than its field");
    b_.at(off + room);
    b_[off] = static_cast<std::uint8_t>(text.size());
    std::memcpy(&b_[off + 1], text.data(), text.size());
    return *this;
}

// The last byte is checked before the copy, so a block that would pass the record's end throws and
// leaves the record as it was.
SetupBuilder& SetupBuilder::raw(std::size_t off, const Bytes& bytes) {
    b_.at(off + bytes.size() - 1);
    std::memcpy(&b_[off], bytes.data(), bytes.size());
    return *this;
}

void SetupBuilder::writeTo(const TempDir& dir, std::string_view name) const { dir.write(name, b_); }

// ---- Record files ----

const std::vector<RecordField> kFileEchoLayout = {
    {"Tag", 0, 's', 40},        {"Template", 41, 's', 12}, {"Desc", 54, 's', 55},
    {"Group", 110, 'b'},        {"Options", 111, 'w'},     {"Keep #", 113, 'b'},
    {"Convert", 114, 'b'},      {"Dest", 116, 's', 60},    {"Sequence", 183, 'w'},
    {"Use aka", 185, 'b'},      {"LongDesc", 186, 'b'},    {"Banner", 187, 's', 8},
    {"Unit cost", 196, 'r'},    {"Unit size", 202, 'b'},   {"Div cost", 203, 'b'},
    {"Add %", 204, 'r'},        {"Inc cost", 210, 'b'},    {"Options2", 211, 'w'},
    {"Max size", 213, 'w'},     {"Max file", 215, 'w'},    {"Max days", 217, 'w'},
    {"Level", 221, 'w'},        {"Distribution", 223, 'b'}, {"Hatching", 224, 'b'},
    {"Return Channel", 225, 'b'},
};

// A group record keeps most fields at the places they have in a fileecho record, so they are
// copied from that layout. Tag and Sequence are dropped and the group's own fields added; Mask
// takes Tag's place at offset 0. The copy relies on the fileecho layout standing above it, as
// objects of one source file are initialised in order.
const std::vector<RecordField> kGroupLayout = [] {
    std::vector<RecordField> g;
    for (const auto& f : kFileEchoLayout) {
        std::string_view n = f.name;
        if (n == "Tag" || n == "Sequence") continue;
        g.push_back(f);
    }
    g.push_back({"Mask", 0, 's', 40});
    g.push_back({"Uplink", 115, 'b'});
    g.push_back({"BBS mask", 219, 'w'});
    // Lies after the system slots: 240 + 255 x 9 = 2535.
    g.push_back({"Name", 2535, 's', 25});
    return g;
}();

// The kind letters decide which setter accepts a field and how many bytes it takes: 'a' an address
// of 8, 's' a length byte and room characters, 'b' one byte, 'w' a word, 'r' an amount of 6, 'g' a
// number set of 32. Only 's' uses the room.
const std::vector<RecordField> kNodeLayout = {
    {"System", 0, 'a'},
    {"Sysop", 8, 's', 35},
    {"Fileecho password", 44, 's', 20},
    {"Authorized groups", 65, 'g'},
    {"Reserved", 97, 'b'},
    {"Inactive", 98, 'b'},
    {"Notify new fileechos", 99, 'b'},
    {"Copy other files", 100, 'b'},
    {"Send .TIC with Freq", 101, 'b'},
    {"File attach status", 102, 'b'},
    {"Other mail status", 103, 'b'},
    {"TIC file mode", 104, 'b'},
    {"Use Aka", 105, 'b'},
    {"Include template file", 106, 'b'},
    {"Send notify list", 107, 'b'},
    {"Compression type", 108, 'b'},
    {"Forward requests", 109, 'b'},
    {"Allow Auto-add", 110, 'b'},
    {"AreaMgr password", 111, 's', 20},
    {"Remote maintenance", 132, 'b'},
    {"Packing mode", 133, 'b'},
    {"Route via", 134, 'a'},
    {"Billing", 142, 'b'},
    {"Bill groups", 143, 'g'},
    {"Credit", 175, 'r'},
    {"Warn level", 181, 'r'},
    {"Stop level", 187, 'r'},
    {"Send bill", 193, 'b'},
    {"Send on", 194, 'b'},
    {"Add %", 195, 'r'},
    {"Holding directory", 203, 's', 60},
    {"Membership fee", 264, 'r'},
    {"PKT Password", 270, 's', 8},
    {"Internet Address", 279, 's', 60},
    {"Send", 340, 'b'},
    {"Act as GateWay", 341, 'b'},
    {"Encode FREQs", 342, 'b'},
    {"Mail flags", 343, 'b'},
};

// The strings fill the record from 0 to 235 without gaps, each taking its room plus the length
// byte; the two option bytes follow.
const std::vector<RecordField> kHatchLayout = {
    {"Name", 0, 's', 40},     {"Spec", 41, 's', 79}, {"Replace", 121, 's', 12},
    {"Magic", 134, 's', 20},  {"Desc", 155, 's', 80}, {"Days", 236, 'b'},
    {"Always", 237, 'b'},
};

// Type is stored before Key, but magicIndex() lists the key first.
const std::vector<RecordField> kMagicLayout = {
    {"Type", 0, 'b'},           {"Key", 1, 's', 12},         {"From area", 14, 's', 40},
    {"To area", 55, 's', 40},   {"Directory", 96, 's', 60},  {"Command", 157, 's', 60},
    {"Keep #", 218, 'b'},       {"Days", 219, 'b'},          {"New task", 220, 'b'},
};

const std::vector<RecordField> kReportLayout = {
    {"Groups", 0, 'g'},          {"Inactive", 33, 'b'},      {"Use Aka", 37, 'b'},
    {"Origin", 38, 'b'},         {"Template", 39, 's', 8},   {"From", 48, 's', 35},
    {"To", 84, 's', 35},         {"Subject", 120, 's', 72},  {"Format", 193, 'b'},
    {"Board", 194, 'w'},         {"Echo tag", 196, 's', 40}, {"Name", 237, 's', 60},
};

// Starts without records; add() has to come before the first setter.
RecordBuilder::RecordBuilder(const std::vector<RecordField>& layout, std::size_t recordSize)
    : layout_(layout), size_(recordSize) {}

// Appends a record of zeros, which all setters then work on. Growing the buffer may move it, so a
// pointer from at() must not be kept across this call.
RecordBuilder& RecordBuilder::add() {
    data_.resize(data_.size() + size_, 0);
    return *this;
}

// Fills the last record only and needs one to exist. Fields set before are lost, so call it right
// after add().
RecordBuilder& RecordBuilder::noise(std::uint32_t seed) {
    Xorshift rng(seed);
    for (std::size_t i = data_.size() - size_; i < data_.size(); ++i) data_[i] = static_cast<std::uint8_t>(rng.next());
    return *this;
}

// An address within the last record. An offset at or past the record size throws, so a setter that
// checks its field's last byte first cannot run past the record.
std::uint8_t* RecordBuilder::at(std::size_t offset) {
    if (data_.empty() || offset >= size_) throw std::out_of_range("no such record byte");
    return &data_[data_.size() - size_ + offset];
}

// Searches by name and throws when the layout has no such field.
const RecordField& RecordBuilder::field(std::string_view name) const {
    for (const auto& f : layout_)
        if (f.name == name) return f;
    throw std::invalid_argument("no such record field: " + std::string(name));
}

// Takes an address or a string, as the field's kind says; any other kind throws.
RecordBuilder& RecordBuilder::set(std::string_view name, std::string_view text) {
    const RecordField& f = field(name);
    if (f.kind == 'a') {
        // Only the check is wanted here: the last of the address's eight bytes must lie in the
        // record.
        at(f.offset + 7);
        ini::putAddress(at(f.offset), ini::parseAddress(text));
        return *this;
    }
    if (f.kind != 's' || text.size() > f.room) throw std::invalid_argument("bad string field");
    at(f.offset + f.room);
    std::uint8_t* p = at(f.offset);
    // The whole room is cleared, so a shorter text set later leaves nothing of a longer one.
    std::memset(p, 0, f.room + 1);
    p[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(p + 1, text.data(), text.size());
    return *this;
}

// Stores the low 8 or 16 bits of the value; larger numbers lose their high bits without an error.
RecordBuilder& RecordBuilder::set(std::string_view name, std::int64_t v) {
    const RecordField& f = field(name);
    if (f.kind == 'b') *at(f.offset) = static_cast<std::uint8_t>(v);
    else if (f.kind == 'w') ini::put16(at(f.offset + 1) - 1, static_cast<std::uint16_t>(v));
    else throw std::invalid_argument("bad number field");
    return *this;
}

// Amounts are six-byte reals, so the sixth byte is checked before encoding.
RecordBuilder& RecordBuilder::amount(std::string_view name, double v) {
    const RecordField& f = field(name);
    if (f.kind != 'r') throw std::invalid_argument("bad amount field");
    at(f.offset + 5);
    ini::encodeReal(v, at(f.offset));
    return *this;
}

// Replaces the set rather than adding to it. Number n is bit n % 8 of byte n / 8, so 9 is bit 1 of
// byte 1; numbers have to lie in 0 to 255.
RecordBuilder& RecordBuilder::numbers(std::string_view name, std::initializer_list<int> set) {
    const RecordField& f = field(name);
    if (f.kind != 'g') throw std::invalid_argument("bad number-set field");
    at(f.offset + 31);
    std::memset(at(f.offset), 0, 32);
    for (int n : set) *at(f.offset + static_cast<std::size_t>(n) / 8) |= static_cast<std::uint8_t>(1u << (n % 8));
    return *this;
}

// Slots count from 0 and take nine bytes, the address and a flag byte. With the list at 240, slot
// 2 starts at 258 and its flags are at 266.
RecordBuilder& RecordBuilder::system(std::size_t listOffset, int slot, std::string_view address,
                                     std::uint8_t flags) {
    std::size_t o = listOffset + 9 * static_cast<std::size_t>(slot);
    at(o + 8);
    ini::putAddress(at(o), ini::parseAddress(address));
    *at(o + 8) = flags;
    return *this;
}

RecordBuilder& RecordBuilder::raw(std::size_t offset, const Bytes& bytes) {
    at(offset + bytes.size() - 1);
    std::memcpy(at(offset), bytes.data(), bytes.size());
    return *this;
}

// A copy of record n, counted from 0; n must name a record that was added.
Bytes RecordBuilder::record(std::size_t n) const {
    return Bytes(data_.begin() + static_cast<std::ptrdiff_t>(n * size_),
                 data_.begin() + static_cast<std::ptrdiff_t>((n + 1) * size_));
}

// Builds one index entry per number, in the order given: the listed pieces (offset, length) of
// that record, then the record number in two bytes, low byte first. Record 300 ends in 0x2C 0x01.
// The entries are not sorted here, so the caller's order is the file's order.
Bytes RecordBuilder::index(const std::vector<std::pair<std::size_t, std::size_t>>& parts,
                           const std::vector<int>& numbers) const {
    Bytes idx;
    for (int n : numbers) {
        for (auto [off, len] : parts)
            for (std::size_t i = 0; i < len; ++i) {
                std::size_t p = static_cast<std::size_t>(n) * size_ + off + i;
                // Bytes past the last record read as zero, so an index may name a record that does
                // not exist.
                idx.push_back(p < data_.size() ? data_[p] : 0);
            }
        idx.push_back(static_cast<std::uint8_t>(n));
        idx.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    return idx;
}

void RecordBuilder::writeTo(const TempDir& dir, std::string_view name, const Bytes& index) const {
    dir.write(std::string(name) + ".ORV", data_);
    dir.write(std::string(name) + ".IDX", index);
}

// An entry is 44 bytes: the tag with its length byte, the group and the record number.
Bytes fileEchoIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{0, 41}, {110, 1}}, numbers);
}

// The group number leads although it lies at offset 110 of the record. The mask, the name and the
// uplink byte follow; with the record number that makes 71 bytes.
Bytes groupIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{110, 1}, {0, 41}, {2535, 26}, {115, 1}}, numbers);
}

const std::vector<RecordField> kFileFindLayout = {
    {"Comment", 0, 's', 55},        {"Scan Echo tag", 56, 's', 40}, {"Reply Echo tag", 97, 's', 40},
    {"Origin", 138, 'b'},           {"Scan Board", 139, 'w'},       {"Reply Board", 141, 'w'},
    {"Use aka", 143, 'b'},          {"Scan Name", 144, 's', 60},    {"Reply Name", 205, 's', 60},
    {"Scan Format", 266, 'b'},      {"Reply Format", 267, 'b'},     {"Template", 286, 's', 8},
    {"InActive", 295, 'b'},         {"Files", 296, 'b'},
};

const std::vector<RecordField> kNewFilesLayout = {
    {"Desc", 0, 's', 55}, {"Group", 56, 'b'}, {"File area", 57, 'w'},
};

const std::vector<RecordField> kAllFilesLayout = {
    {"Tag", 0, 's', 40}, {"Template", 41, 's', 8}, {"Age", 50, 'w'}, {"Filename", 52, 's', 60},
};

Bytes fileFindIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{0, 56}}, numbers);
}

// Holds just the file area word and the record number, four bytes in all.
Bytes newFilesIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{57, 2}}, numbers);
}

Bytes allFilesIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{0, 41}}, numbers);
}

// Areas count from 1, unlike the number sets above, so position n is bit (n - 1) % 8 of byte (n -
// 1) / 8: area 1 is bit 0 of byte 0, area 9 bit 0 of byte 1. The 8000 bytes hold 64000 positions.
Bytes areaSet(std::initializer_list<int> positions) {
    Bytes set(8000, 0);
    for (int n : positions) {
        if (n < 1 || n > 64000) throw std::invalid_argument("no such area position");
        set[static_cast<std::size_t>(n - 1) / 8] |= static_cast<std::uint8_t>(1u << ((n - 1) % 8));
    }
    return set;
}

// The file starts with a 512-byte header; its first byte is the BBS type and the rest stays zero.
FileAreaBuilder::FileAreaBuilder(std::uint8_t bbsType) : b_(512, 0) { b_[0] = bbsType; }

// Appends a record of 230 bytes. The strings lie end to end, path at 0, name at 61 and files list
// at 142, and the number follows at 213. Lengths are checked before the buffer grows, so a refused
// area leaves nothing behind.
FileAreaBuilder& FileAreaBuilder::add(std::string_view name, std::string_view path,
                                      std::string_view filesList, std::uint16_t number,
                                      std::uint8_t flags) {
    if (name.size() > 80 || path.size() > 60 || filesList.size() > 70)
        throw std::invalid_argument("area string too long");
    std::size_t at = b_.size();
    b_.resize(at + 230, 0);
    auto put = [&](std::size_t off, std::string_view s) {
        b_[at + off] = static_cast<std::uint8_t>(s.size());
        std::memcpy(&b_[at + off + 1], s.data(), s.size());
    };
    put(0, path);
    put(61, name);
    put(142, filesList);
    ini::put16(&b_[at + 213], number);
    b_[at + 229] = flags;
    return *this;
}

// Adds numbered areas until there are count of them. Areas already present stay, and nothing
// happens when there are enough. The parameter hides the method of the same name, hence the
// explicit this.
FileAreaBuilder& FileAreaBuilder::upTo(std::size_t count) {
    while (this->count() < count) {
        std::size_t n = this->count() + 1;
        add("Area " + std::to_string(n), "C:\\FILES\\" + std::to_string(n) + "\\", "",
            static_cast<std::uint16_t>(n));
    }
    return *this;
}

// Adds bytes after the last area. Fewer than 230 make a piece of a record that does not count as a
// whole one.
FileAreaBuilder& FileAreaBuilder::tail(std::size_t bytes) {
    b_.resize(b_.size() + bytes, 0x41);
    return *this;
}

void FileAreaBuilder::writeTo(const TempDir& dir) const { dir.write("FILEAREA.ORV", b_); }

// The state is also the result. A state of zero would stay zero for ever, so the seed must not be
// zero.
std::uint32_t Xorshift::next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Draws the length first, from 0 to maxLen, then the characters from 0x20 upwards without 0x7F
// and, with upper, without lower-case letters.
std::string Xorshift::text(std::size_t maxLen, bool upper) {
    std::string t(below(static_cast<std::uint32_t>(maxLen) + 1), ' ');
    for (char& c : t) {
        unsigned v;
        // An unwanted character is drawn again, so the number of draws depends on the text; this
        // moves all later values of the same seed.
        do v = 0x20 + below(0xE0);
        while (v == 0x7F || (upper && v >= 'a' && v <= 'z'));
        c = static_cast<char>(v);
    }
    return t;
}

// Unlike text(), keeps 0x7F and lower-case letters and takes one draw per character.
std::string Xorshift::lineText(std::size_t maxLen) {
    std::string t(below(static_cast<std::uint32_t>(maxLen) + 1), ' ');
    for (char& c : t) c = static_cast<char>(0x20 + below(0xE0));
    return t;
}

// Zone 1 to 4, net and node below 1000 and, about every second time, a point from 1 to 99.
std::string Xorshift::address() {
    std::string a = std::to_string(1 + below(4)) + ":" + std::to_string(below(1000)) + "/" +
                    std::to_string(below(1000));
    if (below(2)) a += "." + std::to_string(1 + below(99));
    return a;
}

Bytes Xorshift::numberSet() {
    Bytes set(32, 0);
    // One in three: any numbers, whose line runs to hundreds of characters.
    if (below(3) == 0) {
        for (auto& b : set) b = static_cast<std::uint8_t>(next());
        return set;
    }
    // Otherwise up to three runs of at most 12 numbers, cut at 255: a start of 250 with 11 more
    // ends at 255. Runs may overlap, and no run at all gives the empty set.
    for (auto runs = below(4); runs > 0; --runs) {
        unsigned first = below(256), last = std::min(255u, first + below(12));
        for (unsigned n = first; n <= last; ++n) set[n / 8] = static_cast<std::uint8_t>(set[n / 8] | (1u << (n % 8)));
    }
    return set;
}

Bytes Xorshift::bytes(std::size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(next());
    return b;
}

// The key is the address in its stored eight bytes, so an entry takes ten bytes.
Bytes nodeIndex(const RecordBuilder& b, const std::vector<int>& numbers) { return b.index({{0, 8}}, numbers); }

Bytes hatchIndex(const RecordBuilder& b, const std::vector<int>& numbers) { return b.index({{0, 41}}, numbers); }

// The key precedes the type, the reverse of their order in the record.
Bytes magicIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{1, 13}, {0, 1}}, numbers);
}

// Takes the 32-byte group set and the Inactive byte, skipping byte 32 between them.
Bytes reportIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{0, 32}, {33, 1}}, numbers);
}

// ---- Round-trip helpers ----

namespace {

// Reads n bytes, low byte first, by starting at the highest; n may be at most 8.
std::uint64_t loadLe(const Bytes& b, std::size_t off, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[off + i];
    return v;
}

// Keeps the low n bytes, so a negative number passed as unsigned lands in two's complement.
void storeLe(Bytes& b, std::size_t off, std::size_t n, std::uint64_t v) {
    for (std::size_t i = 0; i < n; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Printable text and code page 437 letters; no line ends and no zero bytes,
// which a text line cannot carry.
std::uint8_t textByte(Xorshift& rnd, bool upper) {
    for (;;) {
        auto c = static_cast<std::uint8_t>(rnd.between(0x20, 0xFE));
        if (c == 0x7F) continue;
        if (upper && c >= 'a' && c <= 'z') continue;
        return c;
    }
}

}  // namespace

// Works on its own copy and gives each field a random value meant to survive an export and an
// import. Bytes that belong to no field stay, as do string tails and bits outside a mask, so a
// test can see whether the import keeps or clears them.
Bytes withTravellingValues(Bytes b, FieldSpecs fields, std::uint32_t seed) {
    Xorshift rnd(seed);
    for (const FieldSpec& f : fields) {
        switch (f.kind) {
        case FieldSpec::Text:
        case FieldSpec::UpperText: {
            // A text field's size includes its length byte: size 31 leaves room for 30 characters.
            std::size_t room = f.size - 1;
            auto len = static_cast<std::size_t>(rnd.between(0, static_cast<std::int64_t>(room)));
            b[f.offset] = static_cast<std::uint8_t>(len);
            for (std::size_t i = 1; i <= len; ++i)
                b[f.offset + i] = textByte(rnd, f.kind == FieldSpec::UpperText);
            break;
        }
        case FieldSpec::Flag: b[f.offset] = static_cast<std::uint8_t>(rnd.next() & 1); break;
        case FieldSpec::Number: {
            std::int64_t v;
            // Draws again while the value is the one to avoid, so the range has to hold at least
            // one other.
            do v = rnd.between(f.lo, f.hi);
            while (v == f.avoid);
            storeLe(b, f.offset, f.size, static_cast<std::uint64_t>(v));
            break;
        }
        case FieldSpec::Bits: {
            // Only the masked bits are replaced; the other bits of the word keep their values.
            std::uint64_t word = loadLe(b, f.offset, f.size) & ~std::uint64_t{f.mask};
            storeLe(b, f.offset, f.size, word | (rnd.next() & f.mask));
            break;
        }
        case FieldSpec::Opaque:
            for (std::size_t i = 0; i < f.size; ++i) b[f.offset + i] = static_cast<std::uint8_t>(rnd.next());
            break;
        case FieldSpec::Set: {
            // Cleared first, because the runs below only add bits to the set.
            std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(f.offset), 32, 0);
            // One in three: any numbers, whose line runs to hundreds of
            // characters.
            if (rnd.between(0, 2) == 0) {
                for (std::size_t i = 0; i < 32; ++i) b[f.offset + i] = static_cast<std::uint8_t>(rnd.next());
                break;
            }
            for (auto runs = rnd.between(0, 4); runs > 0; --runs) {
                auto first = rnd.between(0, 255);
                auto last = std::min<std::int64_t>(255, first + rnd.between(0, 20));
                for (auto n = first; n <= last; ++n)
                    b[f.offset + static_cast<std::size_t>(n / 8)] |= static_cast<std::uint8_t>(1 << (n % 8));
            }
            break;
        }
        }
    }
    return b;
}

// Makes the record an import starts from, so that a field still wrong afterwards was not written
// by it. The bytes outside the fields keep their values.
Bytes withScrambledFields(Bytes b, FieldSpecs fields, std::uint32_t seed) {
    Xorshift rnd(seed);
    for (const FieldSpec& f : fields) {
        if (f.kind == FieldSpec::Bits) {
            // Flips a random choice of the masked bits, not necessarily all of them; the bits
            // outside the mask are left alone.
            storeLe(b, f.offset, f.size, loadLe(b, f.offset, f.size) ^ (~rnd.next() & f.mask));
            continue;
        }
        // Every byte changes, so a field the import forgets cannot pass by chance.
        for (std::size_t i = 0; i < f.size; ++i)
            b[f.offset + i] = static_cast<std::uint8_t>(b[f.offset + i] ^ (1 + rnd.next() % 255));
    }
    return b;
}

// What a record looks like once its strings were read back: bytes after the text are zero. With
// size 31 and length 3, bytes 4 to 30 are cleared. Other kinds of field pass unchanged.
Bytes afterImport(Bytes b, FieldSpecs fields) {
    for (const FieldSpec& f : fields) {
        if (f.kind != FieldSpec::Text && f.kind != FieldSpec::UpperText) continue;
        for (std::size_t i = 1 + b[f.offset]; i < f.size; ++i) b[f.offset + i] = 0;
    }
    return b;
}

// Names the field that owns the first differing byte and the place within it. Where fields
// overlap, the last one in the list is named.
std::string firstDifference(const Bytes& got, const Bytes& want, FieldSpecs fields) {
    if (got.size() != want.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        std::string owner = "not a field";
        for (const FieldSpec& f : fields)
            if (i >= f.offset && i < f.offset + f.size)
                owner = std::string(f.name) + " +" + std::to_string(i - f.offset);
        return "offset " + std::to_string(i) + " (" + owner + "): got " + std::to_string(got[i]) +
               ", want " + std::to_string(want[i]);
    }
    return {};
}

// ---- ToolRun ----

ToolRun::ToolRun(const Bytes& setupBytes, int keyWidth) : ToolRun(nullptr, std::nullopt, setupBytes, keyWidth) {}

// The nth call of failOp fails, counted from 1 over the whole run; the key width is 0.
ToolRun::ToolRun(const Bytes& setupBytes, std::string failOp, int nth)
    : ToolRun(nullptr, FaultyFs(std::move(failOp), nth), setupBytes, 0) {}

ToolRun::ToolRun(platform::FileSystem& fs, const Bytes& setupBytes) : ToolRun(&fs, std::nullopt, setupBytes, 0) {}

// The other constructors end here. A file system handed in wins, then the faulty one, then the
// real one, and log and state must get the same choice. Both refer to faults and the folder, so
// these members have to be declared, and thereby initialised, before them.
ToolRun::ToolRun(platform::FileSystem* fs, std::optional<FaultyFs> f, const Bytes& setupBytes, int keyWidth)
    : faults(std::move(f)),
      log(fs ? *fs : faults ? *faults : platform::realFileSystem(), dir.file("ZUTRA.LOG")),
      state(fs ? *fs : faults ? *faults : platform::realFileSystem(), console, log) {
    if (setupBytes.size() != setup::kSetupSize) throw std::invalid_argument("not a setup record");
    std::memcpy(state.setup.bytes.data(), setupBytes.data(), setupBytes.size());
    state.keyWidth = keyWidth;
    state.dir = dir.path();
}

std::string ToolRun::write(const Writer& writer) { return write(writer, state.keyWidth); }

// The writer gets no file and collects its text in memory, which is returned.
std::string ToolRun::write(const Writer& writer, int keyWidth) {
    ini::IniWriter w(nullptr, keyWidth);
    writer(state, w);
    return w.text();
}

// Runs one section reader on text held in memory. Returns false, without calling the reader, when
// the section is not found.
bool ToolRun::read(std::string_view text, std::string_view name, const Reader& reader, ini::Variant v) {
    StringFile in{std::string(text)};
    ini::IniReader r(in, nullptr);
    if (!r.findSection(name, v)) return false;
    reader(state, r);
    stoppedAt_ = std::string(r.key());
    // A section reader must use up its section and stop at the next header. The key it stopped at
    // is saved before this check, so it is still known when the check throws.
    if (!r.atHeader()) throw std::logic_error("section reader stopped before a header");
    return true;
}

// Takes the lines of a section without their header, with bare line feeds. No section search has
// moved the reader on, so next() brings it to the first line. Returns the key the reader stopped
// at.
std::string ToolRun::readBody(std::string_view body, const Reader& reader) {
    StringFile in{crlf(body)};
    ini::IniReader r(in, nullptr);
    r.next();
    reader(state, r);
    return stoppedAt_ = std::string(r.key());
}

void ToolRun::saveSetup() const { dir.write("SETUP.ORV", record()); }

// True when the driver did not fail; what it wrote is then in the run's folder.
bool ToolRun::exportIni(std::uint32_t categories) {
    return !engine::exportDriver(state, categories, iniPath()).failed();
}

// The mode is set before the driver runs and stays on import afterwards. Reuse the same object for
// an export with that in mind.
bool ToolRun::import(std::string_view text) {
    dir.write("ORVANE.INI", text);
    state.mode = setup::RunMode::Import;
    return !engine::importDriver(state, iniPath()).failed();
}

// Splits at line feeds. A final one adds no empty line, while empty lines inside the log are kept.
std::vector<std::string> ToolRun::logLines() const {
    std::vector<std::string> lines;
    std::string all = logText();
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Empty when no log was written. Carriage returns go first, then the "Import of " lines, so a test
// compares just the other entries.
std::string ToolRun::logText() const {
    return dir.exists("ZUTRA.LOG") ? logEntries(lf(dir.readText("ZUTRA.LOG"))) : "";
}

// Copies the setup record into a buffer of the object on each call. The returned reference shows
// later changes to the state only after another call.
const Bytes& ToolRun::record() const {
    record_.assign(state.setup.bytes.begin(), state.setup.bytes.end());
    return record_;
}

std::string lf(std::string_view t) {
    std::string out;
    for (char c : t)
        if (c != '\r') out += c;
    return out;
}

// Gives every string of a field table a random text that fits its room in the layout and maxLen.
// An offset the layout does not know throws. Bytes after the text are left, so a noisy record
// keeps its tails.
void fillStrings(Bytes& record, std::span<const ini::Field> table, std::size_t base,
                 Xorshift& rng, std::size_t maxLen) {
    for (const ini::Field& f : table) {
        if (f.codec != ini::Codec::String) continue;
        std::size_t at = base + f.offset, room = known(layout().string, at, f.key).first;
        std::string t = rng.lineText(room < maxLen ? room : maxLen);
        // The checked access covers the field's last byte, then steps back to the length byte.
        std::uint8_t* p = &record.at(at + room) - room;
        p[0] = static_cast<std::uint8_t>(t.size());
        std::memcpy(p + 1, t.data(), t.size());
    }
}

std::string firstDifference(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "offset " + std::to_string(i) + ": " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    return {};
}

// Changes one field in place to what an export followed by an import would leave there. Applied to
// each field of a table, it turns the original record into the expected one.
void exportImport(const ini::Field& f, Bytes& record, std::size_t base) {
    // The place comes from the table; room, capacity and width from the
    // layout above, so a table with a wrong room expects what the tool does
    // not do.
    const std::size_t at = base + f.offset;
    std::uint8_t* p = &record.at(at);
    switch (f.codec) {
    case ini::Codec::String: {
        auto [room, cap] = known(layout().string, at, f.key);
        record.at(at + room);
        // A length byte larger than the room counts as the full room.
        std::size_t n = p[0] < room ? p[0] : room;
        // A zero byte ends the text. Lowering n to i also ends this loop.
        for (std::size_t i = 0; i < n; ++i)
            if (p[1 + i] == 0) n = i;
        if (n > cap) n = cap;
        std::string t(reinterpret_cast<const char*>(p + 1), n);
        if (f.upper)
            for (char& c : t)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Clears the length byte and cap characters, not the whole room. With room 60 and cap 12,
        // a text of 20 characters is cut to 12 and bytes 13 to 60 stay as they were.
        std::memset(p, 0, cap + 1);
        p[0] = static_cast<std::uint8_t>(n);
        std::memcpy(p + 1, t.data(), n);
        return;
    }
    case ini::Codec::YesNo:
        // "Redirect output" counts as on for the value 1 alone, so a stored 2 becomes 0; in any
        // other yes/no field a 2 becomes 1.
        p[0] = f.key == "Redirect output" ? p[0] == 1 : p[0] != 0;
        return;
    case ini::Codec::Unsigned:
    case ini::Codec::Signed: {
        if (!f.clamp) return;  // written and read back in full
        if (f.clampOn != ini::ClampOn::Low16) throw std::logic_error("no rule for this clamp yet");
        const int width = static_cast<int>(known(layout().numberWidth, at, f.key));
        // The number as written: the field's value, sign-extended when signed.
        std::int64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
        // Two bytes holding 0xFFC4 read as 65476; taking off 65536 gives -60.
        if (f.codec == ini::Codec::Signed && (p[width - 1] & 0x80)) v -= std::int64_t{1} << (8 * width);
        // The limits are applied to the low 16 bits taken as a signed number. 40000 therefore
        // counts as -25536 and, with a lower limit of 0, becomes 0 rather than the upper limit.
        auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
        std::int64_t c = low < f.lo ? f.lo : low > f.hi ? f.hi : low;
        auto bits = static_cast<std::uint64_t>(c);
        for (int i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        return;
    }
    case ini::Codec::Enum:
    case ini::Codec::Bit:
    case ini::Codec::Hex:
        return;  // carried unchanged
    default:
        // A codec without a rule stops the test, so a new kind of field cannot pass unchecked.
        throw std::logic_error("no export-import rule for this codec yet");
    }
}

// ---- FaultyFs ----

namespace {

// Passes each call on to the real output file unless the fault counter says it fails. Once bad_ is
// set it stays set, so after an injected fault the file can no longer be reported as finished or
// committed.
class FaultyOut final : public platform::OutFile {
public:
    FaultyOut(FaultyFs& fs, std::unique_ptr<platform::OutFile> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    bool write(const void* d, std::size_t n) override {
        // A failed write hands nothing to the inner file.
        if (fs_.fails("write")) {
            bad_ = true;
            return false;
        }
        return inner_->write(d, n) && !bad_;
    }
    bool finish() override {
        // Counted once per file, though commit() calls finish() again, so the nth "finish" means
        // the nth file. The inner finish runs even when the fault was injected.
        if (!finished_) {
            finished_ = true;
            if (fs_.fails("finish")) bad_ = true;
        }
        return inner_->finish() && !bad_;
    }
    bool commit() override {
        // A repeated commit after the rename is not counted as a new operation; it reports the
        // earlier result.
        if (inner_->committed()) return !bad_ && inner_->commit();
        // One commit counts up to three operations in this order: "finish", unless done before,
        // then "commit", then "sync". A fault in the first two leaves the inner file uncommitted.
        if (!finish() || fs_.fails("commit")) {
            bad_ = true;
            return false;
        }
        if (!inner_->commit()) return false;
        // The rename is done; the sync of its folder fails.
        if (fs_.fails("sync")) bad_ = true;
        return !bad_;
    }
    const std::string& tempPath() const override { return inner_->tempPath(); }
    const std::string& target() const override { return inner_->target(); }
    bool committed() const override { return inner_->committed(); }
    std::string ownerNote() const override { return inner_->ownerNote(); }

private:
    FaultyFs& fs_;
    std::unique_ptr<platform::OutFile> inner_;
    bool bad_ = false;
    bool finished_ = false;
};

}  // namespace

// Counts the call and decides whether it fails. Without a crash plan, exactly the nth call of the
// chosen operation fails and later ones succeed: with "write" and 2, the third write works again.
// With a crash plan, the counter of changes over all operations decides.
bool FaultyFs::fails(const std::string& op) {
    int nth = 0;
    for (auto& [name, n] : counts_)
        if (name == op) nth = ++n;
    // Stored counts start at 1, so zero means that this operation has not been seen yet.
    if (nth == 0) counts_.emplace_back(op, nth = 1);
    if (op != "open") ++changes_;
    if (crash_) {
        if (op == "open") return false;  // reading changes nothing on disk
        // From the chosen change onward every changing call fails, as if the program had stopped
        // there. The callback runs once, before that change could take place, and so sees the disk
        // as it was left.
        if (!crashed_ && changes_ == crash_->change) {
            crashed_ = true;
            crashedBefore_ = op;
            if (crash_->atCrash) crash_->atCrash();
        }
        // Remembered so that lastError() can tell an injected fault from a real one.
        return injected_ = crashed_;
    }
    return injected_ = nth == nth_ && op == op_;
}

// How often the operation was asked for, failed calls included; 0 when never. A first run without
// faults can thus tell how many places there are to fail at.
int FaultyFs::calls(const std::string& op) const {
    for (const auto& [name, n] : counts_)
        if (name == op) return n;
    return 0;
}

// A file the base could not create stays null, so callers see the real failure.
std::unique_ptr<platform::OutFile> FaultyFs::wrap(std::unique_ptr<platform::OutFile> f) {
    if (!f) return nullptr;
    return std::make_unique<FaultyOut>(*this, std::move(f));
}

// Here and in the calls below, an injected fault returns before the base is reached, so the disk
// stays as it was.
std::unique_ptr<platform::InFile> FaultyFs::openRead(const std::string& p) {
    return fails("open") ? nullptr : base_.openRead(p);
}
std::unique_ptr<platform::OutFile> FaultyFs::createVia(const std::string& t, const std::string& target) {
    return fails("create") ? nullptr : wrap(base_.createVia(t, target));
}
std::unique_ptr<platform::OutFile> FaultyFs::createReplacing(const std::string& target) {
    return fails("create") ? nullptr : wrap(base_.createReplacing(target));
}
bool FaultyFs::remove(const std::string& p) { return !fails("remove") && base_.remove(p); }
bool FaultyFs::rename(const std::string& a, const std::string& b) {
    return !fails("rename") && base_.rename(a, b);
}
bool FaultyFs::duplicate(const std::string& a, const std::string& b) {
    return !fails("duplicate") && base_.duplicate(a, b);
}
bool FaultyFs::append(const std::string& p, std::string_view t) {
    return !fails("append") && base_.append(p, t);
}
// -1 stands for the injected failure; otherwise the base's own result is passed on.
int FaultyFs::createExclusive(const std::string& p, std::string_view content) {
    return fails("exclusive") ? -1 : base_.createExclusive(p, content);
}
// Depends on the latest counted call, so ask right after the failure.
std::string FaultyFs::lastError() const { return injected_ ? "an injected fault" : base_.lastError(); }

}  // namespace fixture
