// One side of a record file as PLAN: and VERIFY: read it: any record by its
// number, whatever the order of the reads, as the bytes of the data file at
// that place, and zero bytes where the file ends before the record does.
// Records read front to back come through a window of about 1 MiB, so the
// cases cross its edges.
#include <gtest/gtest.h>

#include <algorithm>

#include "ini/bytes.hpp"
#include "platform/fs.hpp"
#include "records/framework.hpp"
#include "engine/record_side.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

}  // namespace

TEST(RecordSide, EveryRecordReadsAsItsBytesInAnyOrder) {
    const records::RecordFile& f = records::kAllFilesFile;
    const std::size_t size = records::recordSize(f, 0);
    ASSERT_GT(size, 4000u);
    // Records 0-299 and a piece of record 300: more than two windows.
    const std::size_t whole = 300, part = size / 3;
    Bytes data(whole * size + part);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / size);
    auto expected = [&](std::size_t n) {
        Bytes r(size, 0);
        for (std::size_t k = 0; k < size && n * size + k < data.size(); ++k) r[k] = data[n * size + k];
        return r;
    };
    const std::size_t perWindow = (std::size_t{1} << 20) / size;
    struct Case {
        const char* what;
        std::vector<std::size_t> order;
    } cases[] = {
        {"front to back, past the end", {}},
        {"back to front", {}},
        {"across a window's edge and back", {perWindow - 1, perWindow, perWindow + 1, 3, 4, perWindow - 1}},
        {"the piece at the end, then beyond it", {whole - 1, whole, whole + 1, whole + 2, 0, 1}},
        {"every other record", {}},
    };
    for (std::size_t n = 0; n <= whole + 1; ++n) cases[0].order.push_back(n);
    for (std::size_t n = whole + 1; n-- > 0;) cases[1].order.push_back(n);
    for (std::size_t n = 0; n <= whole; n += 2) cases[4].order.push_back(n);

    platform::OverlayFs fs;
    fs.put("/d/ALLFILES.ORV", data);
    fs.put("/d/ALLFILES.IDX", Bytes{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::RecordSide side(fs, "/d/", f, size);
        ASSERT_TRUE(side.hasData());
        EXPECT_EQ(side.records(), whole);
        EXPECT_EQ(side.dataBytes(), data.size());
        for (std::size_t n : c.order) EXPECT_TRUE(side.numbered(n) == expected(n)) << "record " << n;
    }
}
