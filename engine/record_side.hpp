#pragma once
// One side of a record file as the dry runs compare it: the index read
// whole (its entries are small), the records read one at a time, so that
// neither side of a file of 65,536 large records is ever held in memory.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "records/framework.hpp"

namespace engine {

// Whether two files hold the same bytes (both missing counts as the same),
// read in pieces.
bool sameFile(platform::FileSystem& a, const std::string& pa, platform::FileSystem& b, const std::string& pb);

// NAME.ORV and NAME.IDX of a record file in a directory, in any letter case:
// the index order and the records it names, read as the export reads them
// (a record past the end of the data file is padded with zero bytes).
class RecordSide {
public:
    using Bytes = std::vector<std::uint8_t>;

    RecordSide(platform::FileSystem& fs, const std::string& dir, const records::RecordFile& f, std::size_t size);

    bool present() const { return present_; }  // the data file or the index exists
    bool hasData() const { return data_ != nullptr; }
    const std::string& orvPath() const { return orv_; }
    const std::string& idxPath() const { return idx_; }
    // Entries of the index (none without a data file to read them in).
    std::size_t count() const { return numbers_.size(); }
    std::size_t number(std::size_t i) const { return numbers_[i]; }
    std::size_t size() const { return size_; }
    // Bytes of the data file, and the whole records in it.
    std::uint64_t dataBytes() const { return dataBytes_; }
    std::size_t records() const { return size_ ? static_cast<std::size_t>(dataBytes_ / size_) : 0; }

    // Entry i's record; valid until the next call.
    const Bytes& record(std::size_t i) { return numbered(numbers_[i]); }
    // The record of that number in the data file; valid until the next call.
    const Bytes& numbered(std::size_t n);

private:
    std::size_t size_;
    std::string orv_, idx_;
    bool present_ = false;
    std::uint64_t dataBytes_ = 0;
    std::unique_ptr<platform::InFile> data_;
    std::vector<std::size_t> numbers_;
    Bytes record_;
    // Records read in the order of the data file come through a window of
    // about 1 MiB: one read for many records instead of one each.
    Bytes window_;
    std::uint64_t windowAt_ = 0;  // the window's first byte in the data file
    std::size_t windowLen_ = 0;
    std::size_t last_ = std::numeric_limits<std::size_t>::max();  // the record read before
};

}  // namespace engine
