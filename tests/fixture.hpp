#pragma once
// Test fixtures: a temporary processor directory, a builder that composes
// SETUP.ORV from named fields, and a file system that fails on request.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/bytes.hpp"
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

private:
    std::string path_;
};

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

// A run over a temporary processor directory (the log lies there too),
// with a recording console: drives section writers and readers directly or
// through the import driver.
class Session {
public:
    explicit Session(const Bytes& setup, int keyWidth = 0);
    setup::RunState& state() { return state_; }
    Bytes setup() const { return Bytes(state_.setup.bytes.begin(), state_.setup.bytes.end()); }

    // What a writer writes (CR LF line ends).
    std::string write(const std::function<void(setup::RunState&, ini::IniWriter&)>& writer);
    // Reads the section `name` of `text` (LF or CR LF) with `reader`, as the
    // import driver does once it has found the header. False when the file
    // has no such header.
    bool read(std::string_view text, std::string_view name, ini::Variant v,
              const std::function<void(setup::RunState&, ini::IniReader&)>& reader);
    // Imports `text` with the import driver (every search, then the
    // write-back of SETUP.ORV into the directory).
    bool import(std::string_view text);
    std::vector<std::string> logLines() const;

    TempDir dir;

private:
    platform::RecordingConsole console_;
    ini::Log log_;
    setup::RunState state_;
};

// Printable text (with code page 437 bytes) of a random length from 0 to
// maxLen, as the string fields of a round trip hold.
std::string randomText(std::uint32_t& seed, std::size_t maxLen);
// Every string field of the table at base gets such a text, at most
// `maxLen` characters and never more than its room.
void fillStrings(Bytes& record, std::span<const ini::Field> table, std::size_t base,
                 std::uint32_t& seed, std::size_t maxLen = 255);
// Empty when equal, else the first offset where they differ.
std::string firstDifference(const Bytes& got, const Bytes& want);
// What an export followed by an import makes of a field: strings cut to
// the import capacity (the rest of that capacity cleared, the rest of the
// room kept), yes/no bytes to 0 or 1 ("Redirect output": 1 only for 1),
// clamped numbers clamped on their low 16 bits taken as signed.
void exportImport(const ini::Field& f, std::uint8_t* base);

}  // namespace fixture
