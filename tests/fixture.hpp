#pragma once
// Test fixtures: a temporary processor directory, a builder that composes
// SETUP.ORV from named fields, and a file system that fails on request.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/bytes.hpp"
#include "platform/fs.hpp"
#include "setup/record.hpp"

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

// Text with LF line ends turned into the CR LF the tool writes.
std::string crlf(std::string_view lf);

// Composes a setup record. It starts as version 5.00 build 20; with noise(),
// every byte first gets a pseudo-random value, so a byte an import should not
// touch shows whether it kept its value.
class SetupBuilder {
public:
    SetupBuilder();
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

// The index entries of the two files, as the processor builds them.
Bytes fileEchoIndex(const RecordBuilder& b, const std::vector<int>& numbers);
Bytes groupIndex(const RecordBuilder& b, const std::vector<int>& numbers);

// A file system over the real one that fails the n-th call (1-based) of one
// kind of operation: "create", "write", "finish", "commit", "rename",
// "duplicate", "remove", "open", "append".
class FaultyFs final : public platform::FileSystem {
public:
    FaultyFs(std::string op, int nth) : op_(std::move(op)), nth_(nth) {}
    int calls(const std::string& op) const;

    std::unique_ptr<platform::InFile> openRead(const std::string& path) override;
    std::optional<Bytes> readHead(const std::string& path, std::size_t max) override;
    std::optional<std::uint64_t> size(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::unique_ptr<platform::OutFile> createVia(const std::string& temp,
                                                 const std::string& target) override;
    std::unique_ptr<platform::OutFile> createReplacing(const std::string& target) override;
    bool remove(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool duplicate(const std::string& from, const std::string& to) override;
    bool append(const std::string& path, std::string_view text) override;
    int createExclusive(const std::string& path) override;

    // True when this call of op is the one to fail.
    bool fails(const std::string& op);

private:
    std::unique_ptr<platform::OutFile> wrap(std::unique_ptr<platform::OutFile> f);
    std::string op_;
    int nth_;
    std::vector<std::pair<std::string, int>> counts_;
};

}  // namespace fixture
