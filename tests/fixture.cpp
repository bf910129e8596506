#include "fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "ini/codecs.hpp"

namespace fixture {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zutra-test-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ + "/";
}

TempDir::~TempDir() {
    for (const auto& name : list()) ::unlink(file(name).c_str());
    ::rmdir(path_.c_str());
}

void TempDir::write(std::string_view name, const Bytes& bytes) const {
    std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write fixture file");
}

void TempDir::write(std::string_view name, std::string_view text) const {
    write(name, Bytes(text.begin(), text.end()));
}

Bytes TempDir::read(std::string_view name) const {
    std::ifstream f(file(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string TempDir::readText(std::string_view name) const {
    Bytes b = read(name);
    return std::string(b.begin(), b.end());
}

bool TempDir::exists(std::string_view name) const { return ::access(file(name).c_str(), F_OK) == 0; }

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

long StringFile::read(void* b, std::size_t n) {
    std::size_t k = std::min(n, t_.size() - p_);
    std::memcpy(b, t_.data() + p_, k);
    p_ += k;
    return static_cast<long>(k);
}

bool StringFile::rewind() {
    p_ = 0;
    ++rewinds;
    return true;
}

std::string crlf(std::string_view lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

SetupBuilder::SetupBuilder() : b_(setup::kSetupSize, 0) { version(5, 20); }

SetupBuilder& SetupBuilder::noise(std::uint32_t seed) {
    std::uint32_t x = seed ? seed : 1;
    for (auto& byte : b_) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return version(5, 20);
}

SetupBuilder& SetupBuilder::version(std::uint16_t word, std::uint8_t build) {
    u16(setup::off::kVersion, word);
    return u8(setup::off::kBuild, build);
}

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

SetupBuilder& SetupBuilder::archiverExtension(bool os2, int e, std::string_view text) {
    std::size_t base = os2 ? setup::off::kOs2ArchiverExtension : setup::off::kDosArchiverExtension;
    return str(base + setup::off::kArchiverEntry * static_cast<std::size_t>(e), 3, text);
}

SetupBuilder& SetupBuilder::u8(std::size_t off, std::uint8_t v) {
    b_.at(off) = v;
    return *this;
}

SetupBuilder& SetupBuilder::u16(std::size_t off, std::uint16_t v) {
    ini::put16(&b_.at(off + 1) - 1, v);
    return *this;
}

SetupBuilder& SetupBuilder::u32(std::size_t off, std::uint32_t v) {
    ini::put32(&b_.at(off + 3) - 3, v);
    return *this;
}

// The length byte and the characters; the rest of the room keeps its bytes,
// as in a record the processor wrote.
SetupBuilder& SetupBuilder::str(std::size_t off, std::size_t room, std::string_view text) {
    if (text.size() > room) throw std::invalid_argument("string longer than its field");
    b_.at(off + room);
    b_[off] = static_cast<std::uint8_t>(text.size());
    std::memcpy(&b_[off + 1], text.data(), text.size());
    return *this;
}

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
    g.push_back({"Name", 2535, 's', 25});
    return g;
}();

RecordBuilder::RecordBuilder(const std::vector<RecordField>& layout, std::size_t recordSize)
    : layout_(layout), size_(recordSize) {}

RecordBuilder& RecordBuilder::add() {
    data_.resize(data_.size() + size_, 0);
    return *this;
}

RecordBuilder& RecordBuilder::noise(std::uint32_t seed) {
    std::uint32_t x = seed ? seed : 1;
    for (std::size_t i = data_.size() - size_; i < data_.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data_[i] = static_cast<std::uint8_t>(x);
    }
    return *this;
}

std::uint8_t* RecordBuilder::at(std::size_t offset) {
    if (data_.empty() || offset >= size_) throw std::out_of_range("no such record byte");
    return &data_[data_.size() - size_ + offset];
}

const RecordField& RecordBuilder::field(std::string_view name) const {
    for (const auto& f : layout_)
        if (f.name == name) return f;
    throw std::invalid_argument("no such record field: " + std::string(name));
}

RecordBuilder& RecordBuilder::set(std::string_view name, std::string_view text) {
    const RecordField& f = field(name);
    if (f.kind == 'a') {
        at(f.offset + 7);
        ini::putAddress(at(f.offset), ini::parseAddress(text));
        return *this;
    }
    if (f.kind != 's' || text.size() > f.room) throw std::invalid_argument("bad string field");
    at(f.offset + f.room);
    std::uint8_t* p = at(f.offset);
    std::memset(p, 0, f.room + 1);
    p[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(p + 1, text.data(), text.size());
    return *this;
}

RecordBuilder& RecordBuilder::set(std::string_view name, std::int64_t v) {
    const RecordField& f = field(name);
    if (f.kind == 'b') *at(f.offset) = static_cast<std::uint8_t>(v);
    else if (f.kind == 'w') ini::put16(at(f.offset + 1) - 1, static_cast<std::uint16_t>(v));
    else throw std::invalid_argument("bad number field");
    return *this;
}

RecordBuilder& RecordBuilder::amount(std::string_view name, double v) {
    const RecordField& f = field(name);
    if (f.kind != 'r') throw std::invalid_argument("bad amount field");
    at(f.offset + 5);
    ini::encodeReal(v, at(f.offset));
    return *this;
}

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

Bytes RecordBuilder::record(std::size_t n) const {
    return Bytes(data_.begin() + static_cast<std::ptrdiff_t>(n * size_),
                 data_.begin() + static_cast<std::ptrdiff_t>((n + 1) * size_));
}

Bytes RecordBuilder::index(const std::vector<std::pair<std::size_t, std::size_t>>& parts,
                           const std::vector<int>& numbers) const {
    Bytes idx;
    for (int n : numbers) {
        for (auto [off, len] : parts)
            for (std::size_t i = 0; i < len; ++i) {
                std::size_t p = static_cast<std::size_t>(n) * size_ + off + i;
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

Bytes fileEchoIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{0, 41}, {110, 1}}, numbers);
}

Bytes groupIndex(const RecordBuilder& b, const std::vector<int>& numbers) {
    return b.index({{110, 1}, {0, 41}, {2535, 26}, {115, 1}}, numbers);
}

// ---- FaultyFs ----

namespace {

class FaultyOut final : public platform::OutFile {
public:
    FaultyOut(FaultyFs& fs, std::unique_ptr<platform::OutFile> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    bool write(const void* d, std::size_t n) override {
        if (fs_.fails("write")) {
            bad_ = true;
            return false;
        }
        return inner_->write(d, n) && !bad_;
    }
    bool finish() override {
        if (!finished_) {
            finished_ = true;
            if (fs_.fails("finish")) bad_ = true;
        }
        return inner_->finish() && !bad_;
    }
    bool commit() override {
        if (!finish() || fs_.fails("commit")) {
            bad_ = true;
            return false;
        }
        return inner_->commit();
    }
    const std::string& tempPath() const override { return inner_->tempPath(); }
    bool failed() const override { return bad_ || inner_->failed(); }

private:
    FaultyFs& fs_;
    std::unique_ptr<platform::OutFile> inner_;
    bool bad_ = false;
    bool finished_ = false;
};

platform::FileSystem& real() { return platform::realFileSystem(); }

}  // namespace

bool FaultyFs::fails(const std::string& op) {
    for (auto& [name, n] : counts_) {
        if (name == op) return ++n == nth_ && op == op_;
    }
    counts_.emplace_back(op, 1);
    return nth_ == 1 && op == op_;
}

int FaultyFs::calls(const std::string& op) const {
    for (const auto& [name, n] : counts_)
        if (name == op) return n;
    return 0;
}

std::unique_ptr<platform::OutFile> FaultyFs::wrap(std::unique_ptr<platform::OutFile> f) {
    if (!f) return nullptr;
    return std::make_unique<FaultyOut>(*this, std::move(f));
}

std::unique_ptr<platform::InFile> FaultyFs::openRead(const std::string& p) {
    return fails("open") ? nullptr : real().openRead(p);
}
std::optional<Bytes> FaultyFs::readHead(const std::string& p, std::size_t max) {
    return real().readHead(p, max);
}
std::optional<std::uint64_t> FaultyFs::size(const std::string& p) { return real().size(p); }
bool FaultyFs::exists(const std::string& p) { return real().exists(p); }
std::unique_ptr<platform::OutFile> FaultyFs::createVia(const std::string& t, const std::string& target) {
    return fails("create") ? nullptr : wrap(real().createVia(t, target));
}
std::unique_ptr<platform::OutFile> FaultyFs::createReplacing(const std::string& target) {
    return fails("create") ? nullptr : wrap(real().createReplacing(target));
}
bool FaultyFs::remove(const std::string& p) { return !fails("remove") && real().remove(p); }
bool FaultyFs::rename(const std::string& a, const std::string& b) {
    return !fails("rename") && real().rename(a, b);
}
bool FaultyFs::duplicate(const std::string& a, const std::string& b) {
    return !fails("duplicate") && real().duplicate(a, b);
}
bool FaultyFs::append(const std::string& p, std::string_view t) {
    return !fails("append") && real().append(p, t);
}
int FaultyFs::createExclusive(const std::string& p) { return real().createExclusive(p); }

}  // namespace fixture
