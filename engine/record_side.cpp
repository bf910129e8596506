/*
 * Compares two files piece by piece, and serves the records of a data file by number. The
 * constructor loads the record numbers from the index and keeps the data file open; numbered()
 * then fetches on demand into one buffer that each call overwrites, so a caller comparing two
 * records of one side must copy the first.
 */
#include "engine/record_side.hpp"

#include <algorithm>
#include <cstring>

#include "ini/bytes.hpp"
#include "platform/paths.hpp"

namespace engine {

bool sameFile(platform::FileSystem& a, const std::string& pa, platform::FileSystem& b, const std::string& pb) {
    auto sa = a.size(pa), sb = b.size(pb);
    // A file that exists but whose size cannot be had counts as different, not as missing.
    if (!sa || !sb) return !sa && !sb && !a.exists(pa) && !b.exists(pb);
    if (*sa != *sb) return false;
    auto ia = a.openRead(pa), ib = b.openRead(pb);
    if (!ia || !ib) return false;
    constexpr std::size_t kPiece = 1 << 20;
    std::vector<std::uint8_t> ba(kPiece), bb(kPiece);
    for (std::uint64_t at = 0; at < *sa; at += kPiece) {
        long na = ia->readAt(at, ba.data(), kPiece), nb = ib->readAt(at, bb.data(), kPiece);
        if (na != nb || na < 0) return false;
        if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
        if (na == 0) break;
    }
    return true;
}

RecordSide::RecordSide(platform::FileSystem& fs, const std::string& dir, const records::RecordFile& f,
                       std::size_t size)
    : size_(size), record_(size) {
    orv_ = platform::processorFile(fs, dir, std::string(f.name) + ".ORV");
    idx_ = platform::processorFile(fs, dir, std::string(f.name) + ".IDX");
    present_ = fs.exists(orv_) || fs.exists(idx_);
    data_ = fs.openRead(orv_);
    if (!data_) return;
    dataBytes_ = fs.size(orv_).value_or(0);
    auto bytes = fs.size(idx_);
    auto index = bytes ? fs.readHead(idx_, static_cast<std::size_t>(*bytes)) : std::nullopt;
    if (!index) return;
    // The record number is the last two bytes of an entry: with 34-byte entries, bytes 32 and 33.
    // An incomplete entry at the end is ignored.
    for (std::size_t at = 0; at + f.entrySize <= index->size(); at += f.entrySize)
        numbers_.push_back(ini::get16(index->data() + at + f.entrySize - 2));
}

const RecordSide::Bytes& RecordSide::numbered(std::size_t n) {
    constexpr std::size_t kWindow = std::size_t{1} << 20;
    const std::uint64_t at = std::uint64_t{n} * size_;
    // last_ starts at the largest value, so adding 1 wraps to 0 and a first call for record 0
    // already counts as sequential.
    const bool next = n == last_ + 1;
    last_ = n;
    std::fill(record_.begin(), record_.end(), std::uint8_t{0});
    if (!data_) return record_;
    // A jump leaves the window alone and reads just its own record below.
    if (next && size_ <= kWindow && (at < windowAt_ || at + size_ > windowAt_ + windowLen_)) {
        // Whole records only, so none is split at the window's end: at 3000 bytes each, 349
        // records or 1,047,000 bytes.
        window_.resize(kWindow / size_ * size_);
        long got = data_->readAt(at, window_.data(), window_.size());
        windowAt_ = at;
        // A failed read empties the window, and the direct read below is tried instead.
        windowLen_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    if (windowLen_ && at >= windowAt_ && at < windowAt_ + windowLen_) {
        // A record the window holds, wholly or up to the end of the file.
        const std::size_t from = static_cast<std::size_t>(at - windowAt_);
        std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(from), std::min(size_, windowLen_ - from),
                    record_.begin());
        return record_;
    }
    long got = data_->readAt(at, record_.data(), size_);
    (void)got;  // a short read leaves the zero bytes, as the export pads
    return record_;
}

}  // namespace engine
