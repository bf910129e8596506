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

}  // namespace fixture
