// The file system in memory of the dry runs: a large file moves to an
// unnamed temporary file as it is written, a copy of a base file refers to
// it, and either way every read gives the bytes back and nothing reaches
// the base.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "platform/paths.hpp"

using namespace fixture;

namespace {

Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

// Everything a reader of the layer can ask about a file, compared with the
// bytes it must hold.
void expectHolds(platform::OverlayFs& fs, const std::string& path, const Bytes& want) {
    ASSERT_TRUE(fs.exists(path)) << path;
    EXPECT_EQ(fs.size(path), want.size());
    EXPECT_EQ(fs.contents(path), want);
    EXPECT_EQ(fs.readHead(path, 1000), Bytes(want.begin(), want.begin() + std::min<std::size_t>(1000, want.size())));
    auto in = fs.openRead(path);
    ASSERT_TRUE(in);
    Bytes got, buf(777);
    for (long n; (n = in->read(buf.data(), buf.size())) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(got, want);
    // A piece across the point where the file left memory, and one past its end.
    const std::uint64_t at = want.size() / 2 - 3;
    Bytes piece(10);
    ASSERT_EQ(in->readAt(at, piece.data(), piece.size()), 10);
    EXPECT_EQ(piece, Bytes(want.begin() + static_cast<std::ptrdiff_t>(at), want.begin() + static_cast<std::ptrdiff_t>(at) + 10));
    EXPECT_EQ(in->readAt(want.size() + 5, piece.data(), piece.size()), 0);
}

}  // namespace

TEST(Overlay, LargeFilesAndCopiesOfBaseFilesReadBackWhole) {
    TempDir dir;
    const Bytes old = pattern(3 << 20, 1);
    dir.write("DATA.ORV", old);
    platform::OverlayFs fs(&platform::realFileSystem());

    // Written in pieces, far past what stays in memory.
    const Bytes big = pattern(20 << 20, 2);
    auto out = fs.createVia(dir.file("DATA.TMP"), dir.file("DATA.ORV"));
    ASSERT_TRUE(out);
    for (std::size_t at = 0; at < big.size(); at += 1 << 20)
        ASSERT_TRUE(out->write(big.data() + at, std::min<std::size_t>(1 << 20, big.size() - at)));
    // The backup, then the new file in its place: the backup is the base's
    // file as it was.
    ASSERT_TRUE(platform::backupFile(fs, dir.file("DATA.ORV")));
    ASSERT_TRUE(out->commit());
    expectHolds(fs, dir.file("DATA.ORV"), big);
    expectHolds(fs, dir.file("DATA.BRV"), old);
    EXPECT_FALSE(fs.exists(dir.file("DATA.TMP")));

    // A copy of the large file, then the file itself renamed away.
    ASSERT_TRUE(fs.duplicate(dir.file("DATA.ORV"), dir.file("COPY.ORV")));
    ASSERT_TRUE(fs.rename(dir.file("DATA.ORV"), dir.file("MOVED.ORV")));
    expectHolds(fs, dir.file("COPY.ORV"), big);
    expectHolds(fs, dir.file("MOVED.ORV"), big);

    // The base has only what it had.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"DATA.ORV"});
    EXPECT_EQ(dir.read("DATA.ORV"), old);
}

// A file in memory is held in pieces: written in writes of every size, put
// in whole and then appended to, it reads back whole, across the pieces too.
TEST(Overlay, FilesInMemoryReadBackWholeAcrossTheirPieces) {
    platform::OverlayFs fs;
    const Bytes want = pattern(700000, 3);
    auto out = fs.createVia("/m/DATA.TMP", "/m/DATA.ORV");
    ASSERT_TRUE(out);
    std::size_t at = 0;
    for (std::size_t n : {1u, 7u, 65535u, 65537u, 200000u, 3u}) {
        ASSERT_TRUE(out->write(want.data() + at, n));
        at += n;
    }
    ASSERT_TRUE(out->write(want.data() + at, want.size() - at));
    ASSERT_TRUE(out->commit());
    expectHolds(fs, "/m/DATA.ORV", want);

    fs.put("/m/LOG.TXT", Bytes(want.begin(), want.begin() + 100000));
    for (std::size_t from = 100000; from < want.size(); from += 90001) {
        const std::size_t n = std::min<std::size_t>(90001, want.size() - from);
        ASSERT_TRUE(fs.append("/m/LOG.TXT", std::string_view(reinterpret_cast<const char*>(want.data() + from), n)));
    }
    expectHolds(fs, "/m/LOG.TXT", want);
}

// A folder lists its own files, those of the layer merged with the base's,
// whatever the paths around it share with its name.
TEST(Overlay, AFolderListsItsOwnFilesAlone) {
    TempDir dir;  // its path ends in a slash
    dir.write("BASE.ORV", "b");
    dir.write("GONE.ORV", "g");
    platform::OverlayFs fs(&platform::realFileSystem());
    std::string folder = dir.path();
    folder.pop_back();
    for (const std::string& path : {dir.file("LONGNAME1.ORV"), dir.file("LONGNAME2.ORV"), dir.file("sub/LONGNAME1.ORV"),
                                    folder + "x/LONGNAME3.ORV", dir.file("\xE9t\xE9.ORV"), folder + ".ORV"})
        fs.put(path, Bytes{1});
    ASSERT_TRUE(fs.remove(dir.file("GONE.ORV")));
    auto names = fs.list(folder);
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"BASE.ORV", "LONGNAME1.ORV", "LONGNAME2.ORV", "\xE9t\xE9.ORV"}));
    EXPECT_EQ(fs.list(dir.file("sub")), std::vector<std::string>{"LONGNAME1.ORV"});
}

// A name in any letter case, looked up without a listing: the same answer
// as the listing gives, over a lower layer in memory whose files the upper
// one overwrites, removes and adds to in other cases.
TEST(Overlay, FindsANameInAnyLetterCaseAsItsListingDoes) {
    platform::OverlayFs lower;
    for (const char* path : {"/d/SETUP.ORV", "/d/setup.orv", "/d/AREAS.ORV", "/d/Gone.orv", "/d/b.orv", "/d/sub/NODE.ORV"})
        lower.put(path, Bytes{1});
    platform::OverlayFs fs(&lower);
    for (const char* path : {"/d/areas.orv", "/d/gONE.ORV", "/d/B.ORV", "/d/NEW.IDX", "/d/sub/X.IDX", "/e/NEW.IDX"})
        fs.put(path, Bytes{2});
    fs.put("/d/AREAS.ORV", Bytes{3});
    ASSERT_TRUE(fs.remove("/d/Gone.orv"));
    const struct {
        const char* name;
        std::optional<std::string> found;
    } cases[] = {
        {"setup.ORV", "SETUP.ORV"},  // two in the lower layer: the first in byte order
        {"Areas.Orv", "AREAS.ORV"},  // overwritten above, and a second case added there
        {"gone.orv", "gONE.ORV"},    // the lower layer's first is removed above
        {"B.orv", "B.ORV"},          // the upper layer's comes first
        {"new.idx", "NEW.IDX"},      // only in the upper layer
        {"NODE.ORV", std::nullopt},  // only in a subfolder
        {"X.IDX", std::nullopt},
        {"MISSING.ORV", std::nullopt},
    };
    const auto listed = fs.list("/d");
    ASSERT_TRUE(listed);
    for (const auto& c : cases) {
        EXPECT_EQ(fs.findName("/d", c.name), c.found) << c.name;
        EXPECT_EQ(platform::findNoCase(*listed, c.name), c.found) << c.name;
    }
    EXPECT_EQ(fs.findName("/nowhere", "SETUP.ORV"), std::nullopt);
}
