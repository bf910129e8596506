/*
 * Checks file fingerprints and byte comparison against real files in a temporary directory. The
 * tests write pseudo-random bytes, fingerprint them by path through a shared helper, and compare
 * the results across thread counts, with bytes fed in by hand, or with altered copies. One test
 * goes through a whole export and import and compares the fingerprints stored in the base with
 * those computed from the run's state. The last one compares two files directly, one of them
 * behind a five-byte header.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/merge.hpp"
#include "fixture.hpp"
#include "platform/fingerprint.hpp"

namespace {

// Must be above 70,000 for the offsets below to fall in the pieces their cases name: 2 * kPiece +
// 70000 has to lie in the third.
constexpr std::size_t kPiece = platform::kFingerprintPiece;

// The same size and seed give the same bytes again, so a test can rebuild a file's content without
// reading it back.
fixture::Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    fixture::Bytes b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(g());
    return b;
}

// The fingerprints of the files, read one after another and on several
// threads: both must give the same.
std::vector<std::optional<std::uint64_t>> printsOf(const fixture::TempDir& dir, const std::vector<std::string>& names,
                                                   unsigned threads) {
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(dir.file(n));
    return platform::fingerprintFiles(platform::realFileSystem(), paths, threads);
}

}  // namespace

TEST(Fingerprint, OneThreadManyThreadsAndBytesAddedInPartsAgree) {
    // Sizes about the 32-byte stripes and the pieces.
    const std::vector<std::size_t> sizes = {0, 1, 31, 32, 33, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 17};
    fixture::TempDir dir;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        names.push_back(std::string("F").append(std::to_string(i)));
        dir.write(names.back(), noise(sizes[i], static_cast<unsigned>(i)));
    }
    // Never written, and named last so that alone[i] still belongs to sizes[i].
    names.push_back("MISSING");
    const auto alone = printsOf(dir, names, 1);
    EXPECT_EQ(printsOf(dir, names, 4), alone);
    EXPECT_FALSE(alone.back().has_value()) << "no such file";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The empty file must have a value too; only a file that can't be read has none.
        ASSERT_TRUE(alone[i].has_value()) << sizes[i];
        const fixture::Bytes b = noise(sizes[i], static_cast<unsigned>(i));
        // As written: in parts of sizes that cross stripes and pieces.
        for (std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{40}, kPiece - 3}) {
            platform::Fingerprinter f;
            // The last part is cut to what is left: 33 bytes in parts of 7 go in as 7, 7, 7, 7 and
            // 5. For the empty file nothing is added, so a fresh Fingerprinter must already give
            // that file's value.
            for (std::size_t at = 0; at < b.size(); at += part) f.add(b.data() + at, std::min(part, b.size() - at));
            EXPECT_EQ(f.value(), *alone[i]) << sizes[i] << " in parts of " << part;
        }
    }
}

TEST(Fingerprint, AnyChangeOfTheBytesShows) {
    const fixture::Bytes original = noise(2 * kPiece + 100, 7);
    struct Change {
        const char* what;
        void (*apply)(fixture::Bytes&);
    } changes[] = {
        {"first byte", [](fixture::Bytes& b) { b[0] ^= 1; }},
        {"a byte in the second piece", [](fixture::Bytes& b) { b[kPiece + 12345] ^= 0x80; }},
        {"the last byte", [](fixture::Bytes& b) { b.back() ^= 1; }},
        {"the top bits of two words in a row",
         [](fixture::Bytes& b) {
             // Bytes 7 and 15 end two neighbouring 8-byte words, so on a little-endian reading
             // 0x80 is the top bit of each. Adding, or multiplying by an odd number, leaves such a
             // difference in the top bit, where two of them could cancel out.
             b[kPiece + 7] ^= 0x80;
             b[kPiece + 15] ^= 0x80;
         }},
        {"a zero byte appended", [](fixture::Bytes& b) { b.push_back(0); }},
        {"the last byte cut", [](fixture::Bytes& b) { b.pop_back(); }},
        {"two pieces swapped",
         [](fixture::Bytes& b) {
             // Length and content of the pieces stay the same; only a fingerprint that depends on
             // their order can tell.
             std::swap_ranges(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(kPiece),
                              b.begin() + static_cast<std::ptrdiff_t>(kPiece));
         }},
        {"two words swapped", [](fixture::Bytes& b) {
             // Bytes 64 to 71 change places with 72 to 79, both within the stripe that starts at
             // 64.
             std::swap_ranges(b.begin() + 64, b.begin() + 72, b.begin() + 72);
         }},
    };
    fixture::TempDir dir;
    std::vector<std::string> names{"ORIGINAL"};
    dir.write("ORIGINAL", original);
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        fixture::Bytes b = original;
        changes[i].apply(b);
        names.push_back("CHANGED" + std::to_string(i));
        dir.write(names.back(), b);
    }
    // Zero bytes that stand for a shorter file's missing ones.
    dir.write("ZEROS5", fixture::Bytes(5, 0));
    // Padded to a full word, five and six zero bytes look alike; only the length tells them apart.
    dir.write("ZEROS6", fixture::Bytes(6, 0));
    names.push_back("ZEROS5");
    names.push_back("ZEROS6");
    for (unsigned threads : {1u, 3u}) {
        // ORIGINAL is at 0, so change i is at i + 1, and the two zero files come last.
        const auto prints = printsOf(dir, names, threads);
        for (std::size_t i = 0; i < std::size(changes); ++i)
            EXPECT_NE(prints[i + 1], prints[0]) << changes[i].what << ", " << threads << " threads";
        EXPECT_NE(prints[names.size() - 1], prints[names.size() - 2]);
    }
}

TEST(Fingerprint, AfterAnImportTheBaseHoldsThoseOfTheFilesItWrote) {
    // HATCH.ORV of 400 records (96,800 bytes): its first 64 KiB come back
    // as they were, so the new file is written from the old one's bytes up
    // to there and from the records after; the base must hold the
    // fingerprint of the whole of it, on one thread and on several.
    for (unsigned threads : {1u, 4u}) {
        fixture::ToolRun run;
        run.saveSetup();
        run.state.readsBase = run.state.writesBase = true;
        run.state.threads = threads;
        fixture::RecordBuilder hatch(fixture::kHatchLayout, 242);
        std::vector<int> numbers;
        for (int i = 0; i < 400; ++i) {
            char name[16];
            // Fixed width, AREA000 to AREA399, so a name can be replaced by another of seven
            // characters.
            std::snprintf(name, sizeof name, "AREA%03d", i);
            hatch.add().set("Name", name);
            numbers.push_back(i);
        }
        hatch.writeTo(run.dir, "HATCH", fixture::hatchIndex(hatch, numbers));
        ASSERT_TRUE(run.exportIni(engine::kAllCategories));
        std::string text = run.dir.readText("ORVANE.INI");
        // Record 399 starts at byte 399 * 242 = 96,558, well past the first 65,536.
        const std::size_t last = text.find("AREA399");
        ASSERT_NE(last, std::string::npos);
        text.replace(last, 7, "AREAZZZ");
        const fixture::Bytes before = run.dir.read("HATCH.ORV");
        ASSERT_TRUE(run.import(text));
        const fixture::Bytes after = run.dir.read("HATCH.ORV");
        // These three checks prove that the import made the case described above; equal sizes also
        // keep the 64 KiB comparison within both buffers.
        ASSERT_EQ(after.size(), before.size());
        ASSERT_NE(after, before);
        ASSERT_TRUE(std::equal(after.begin(), after.begin() + 65536, before.begin())) << "the first 64 KiB as they were";
        const auto base = engine::readBase(run.state.fs, engine::basePath(run.iniPath()));
        ASSERT_TRUE(base && base->files) << threads;
        EXPECT_EQ(*base->files, engine::fingerprintsOf(run.state)) << threads;
    }
}

TEST(Fingerprint, SameBytesFindsEveryDifferenceOnAnyNumberOfThreads) {
    // The text of a base after its header, against the INI file.
    const fixture::Bytes text = noise(3 * kPiece + 5, 3);
    fixture::TempDir dir;
    dir.write("INI", text);
    struct Case {
        const char* what;
        std::ptrdiff_t flip;  // the byte of the base's text changed, -1 none
        bool shorter;         // the base lacks the text's last byte
        bool same;
    } cases[] = {
        {"the same", -1, false, true},
        {"the first byte", 0, false, false},
        {"a byte in the third piece", static_cast<std::ptrdiff_t>(2 * kPiece + 70000), false, false},
        {"the last byte", static_cast<std::ptrdiff_t>(text.size() - 1), false, false},
        {"a byte short", -1, true, false},
    };
    for (const Case& c : cases) {
        fixture::Bytes base(5 + text.size() - (c.shorter ? 1 : 0), '\n');  // "\n\n\n\n\n" standing for a header
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(base.size() - 5), base.begin() + 5);
        // The flip counts from the start of the text, so 0 changes byte 5 of the base.
        if (c.flip >= 0) base[5 + static_cast<std::size_t>(c.flip)] ^= 1;
        dir.write("BASE", base);
        for (unsigned threads : {1u, 3u}) {
            auto a = platform::realFileSystem().openRead(dir.file("INI"));
            auto b = platform::realFileSystem().openRead(dir.file("BASE"));
            ASSERT_TRUE(a && b);
            // For the base that is a byte short, the length asked for runs past its end, which
            // must count as a difference and not as a match of the shorter part.
            EXPECT_EQ(platform::sameBytes(*a, 0, *b, 5, text.size(), threads), c.same) << c.what << ", " << threads;
        }
    }
}
