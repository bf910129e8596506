// Large files: the reader's header index (a search lands where a search
// from the top would, without reading the file again), the writer's output
// in pieces, and the export walk's reads of records in file order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "fixture.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// Counts the bytes a reader takes from a file.
class CountingFile final : public platform::InFile {
public:
    explicit CountingFile(platform::InFile& in) : in_(in) {}
    long read(void* b, std::size_t n) override {
        long r = in_.read(b, n);
        if (r > 0) bytes += static_cast<std::uint64_t>(r);
        return r;
    }
    bool rewind() override { return in_.rewind(); }
    bool seek(std::uint64_t at) override { return in_.seek(at); }
    std::uint64_t bytes = 0;

private:
    platform::InFile& in_;
};

// Some 500 KB of sections, so that the file spans several input buffers:
// headers in other letter cases, twice, indented, after comments; a header
// text after other text on its line; lines with CR LF, LF and a lone CR; a
// zero byte before a "["; a line longer than the input buffer; a last line
// ended by a CR and a Ctrl-Z, with a header after it that is never read.
std::string sectionsText() {
    std::string t;
    fixture::Xorshift r(12345);
    for (int s = 0; s < 40; ++s) {
        const char* end = s % 3 ? "\r\n" : "\n";
        if (s == 7) t += "  ";
        if (s == 11) t += ";[Sec 11]" + std::string(end) + "\r\n";
        t += s == 13 ? "[SEC 13]" : "[Sec " + std::to_string(s) + "]";
        t += end;
        int lines = 100 + static_cast<int>(r.below(400));
        for (int k = 0; k < lines; ++k) {
            t += "Key " + std::to_string(k) + "=value " + std::to_string(r.below(100000)) + end;
            if (r.below(50) == 0) t += ";comment" + std::string(end) + end;
            if (r.below(200) == 0) t += "Lone=a\rb" + std::string(end);
            if (r.below(300) == 0) t += std::string("Z=\0[Sec 3]", 10) + end;
        }
        if (s == 15) t += std::string(300, 'y') + end;
        if (s == 22) t += "Long=" + std::string(200000, 'z') + end;
        if (s == 17)
            for (int k = 0; k < 50; ++k) t += "A=1\n\n\r\n";              // several line ends a word
        if (s == 20) t += std::string(126, 'x') + "[Sec 33]" + end;  // no header
        if (s == 25) t += "[Sec 5]\nLater=1\n";                     // the second one is never found
    }
    return t + "Last=1\r\x1A[Missing 42]\r\n";
}

// Where two long texts first differ (npos when they are equal): a diff of
// megabytes would say less.
std::size_t firstDifference(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : n;
}

// What the current line and the two after it hold.
std::string around(ini::IniReader& r) {
    std::string out;
    for (int i = 0; i < 3; ++i) {
        out += std::to_string(r.lineNumber()) + ":" + std::string(r.key()) + "|" + std::string(r.keyNumber()) +
               "|" + std::string(r.value()) + "\n";
        if (i < 2) r.next();
    }
    return out;
}

}  // namespace

TEST(HeaderIndex, SearchesLandWhereASearchFromTheTopWould) {
    const std::string text = sectionsText();
    TempDir dir;
    dir.write("BIG.INI", text);
    // The seek of a real file, and the rewind-and-skip of a file that has
    // none; headers first met by a search that passes over them, and by
    // sections read line by line.
    for (int run = 0; run < 4; ++run) {
        const bool real = run % 2 == 0;
        SCOPED_TRACE(real ? "file on disk" : "file in memory");
        SCOPED_TRACE(run < 2 ? "after a search through the whole file" : "searches only");
        auto disk = platform::realFileSystem().openRead(dir.file("BIG.INI"));
        StringFile memory(text);
        platform::InFile& in = real ? *disk : memory;
        ini::IniReader r(in, nullptr);
        if (run < 2) {
            ASSERT_FALSE(r.findSection("Missing", ini::Variant::Plain));
        }
        fixture::Xorshift rng(12345);
        rng.x += static_cast<std::uint32_t>(run);
        for (int step = 0; step < 150; ++step) {
            int pick = static_cast<int>(rng.below(44));
            std::string name = pick < 40 ? "Sec " + std::to_string(pick) : "Missing " + std::to_string(pick);
            if (pick == 41) name = "sec 13";
            SCOPED_TRACE(name);
            StringFile freshFile(text);
            ini::IniReader fresh(freshFile, nullptr);
            bool found = fresh.findSection(name, ini::Variant::Plain);
            ASSERT_EQ(r.findSection(name, ini::Variant::Plain), found);
            if (!found) continue;
            EXPECT_EQ(around(r), around(fresh));
            // Like a section reader: on to the next header, or only a few lines.
            for (int k = rng.below(3) == 0 ? 5 : 100000; k > 0 && !r.atHeader(); --k) {
                r.next();
                if (rng.below(20) == 0) r.splitAtFirstSpace();
            }
        }
    }
}

TEST(HeaderIndex, ASearchDoesNotReadTheFileAgain) {
    // 30 sections of about 60 KB, searched last to first, each read to its
    // end: from the top every search would read up to its section again.
    std::string text;
    for (int s = 0; s < 30; ++s) {
        text += "[Part " + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 2000; ++k) text += "Key=" + std::to_string(s * 10000 + k) + "\r\n";
    }
    StringFile file(text);
    CountingFile counting(file);
    ini::IniReader r(counting, nullptr);
    for (int s = 29; s >= 0; --s) {
        ASSERT_TRUE(r.findSection("Part " + std::to_string(s), ini::Variant::Plain)) << s;
        EXPECT_EQ(r.value(), std::to_string(s * 10000));
        while (!r.atHeader()) r.next();
        // A section the file does not have: known to be absent at once.
        EXPECT_FALSE(r.findSection("Part 30", ini::Variant::Plain));
    }
    // Once to find the last section, once more for the sections themselves,
    // and a buffer's worth around each jump.
    EXPECT_LT(counting.bytes, 2 * text.size() + 30 * 65536);
}

TEST(IniWriter, LargeOutputComesOutWhole) {
    // Several times the writer's buffer, with values longer than the pieces
    // in which text is copied, line feeds among them, and a wide key column.
    std::string expected;
    auto write = [&](ini::IniWriter& w, bool note) {
        for (int i = 0; i < 40000; ++i) {
            std::string key = "Key " + std::to_string(i);
            std::string value = i % 997 == 0 ? std::string(5000, 'v') + "\n" + std::string(3000, 'w')
                                             : "value " + std::to_string(i);
            w.text(key, value);
            w.address("Address", {2, static_cast<std::uint16_t>(i), 1, static_cast<std::uint16_t>(i % 3)});
            if (note) {
                expected += key + std::string(key.size() < 25 ? 25 - key.size() : 0, ' ') + "=" + value + "\n";
                expected += "Address                  =2:" + std::to_string(i) + "/1" +
                            (i % 3 ? "." + std::to_string(i % 3) : "") + "\n";
            }
        }
    };
    TempDir dir;
    auto out = platform::realFileSystem().createReplacing(dir.file("OUT.INI"));
    ASSERT_TRUE(out);
    {
        ini::IniWriter w(out.get(), 25);
        write(w, true);
        ASSERT_TRUE(w.flush());
    }
    ASSERT_TRUE(out->commit());
    EXPECT_EQ(firstDifference(dir.readText("OUT.INI"), crlf(expected)), std::string::npos);

    ini::IniWriter memory(nullptr, 25);
    write(memory, false);
    memory.flush();  // without a file the text stays in memory
    memory.put("end\n");
    EXPECT_EQ(firstDifference(memory.text(), crlf(expected + "end\n")), std::string::npos);
    EXPECT_EQ(firstDifference(memory.text(), crlf(expected + "end\n")), std::string::npos) << "asked twice";
}

TEST(ExportWalk, RecordsInFileOrderAndPastTheEnd) {
    // 240-byte areas (no export systems): 6,000 of them are more than one
    // window of reading. The last record is cut after 3 bytes.
    constexpr int kAreas = 6000;
    RecordBuilder b(kFileEchoLayout, 240);
    std::vector<int> numbers;
    std::vector<std::string> expected;
    char tag[16];
    for (int i = 0; i < kAreas; ++i) {
        std::snprintf(tag, sizeof tag, "T%05d", i);
        b.add().set("Tag", tag);
        numbers.push_back(i);
        expected.push_back(i == kAreas - 1 ? "T0" : tag);
    }
    // Past the end, then back into the file and on in file order.
    for (int n : {kAreas, kAreas + 1, 5, 6, 7, 3000, 0}) {
        numbers.push_back(n);
        std::snprintf(tag, sizeof tag, "T%05d", n);
        expected.push_back(n >= kAreas ? "" : tag);
    }
    ToolRun run(SetupBuilder().numberOfSystems(0).bytes());
    Bytes orv = b.data();
    orv.resize(orv.size() - 240 + 3);
    run.dir.write("FAREAS.ORV", orv);
    run.dir.write("FAREAS.IDX", fileEchoIndex(b, numbers));
    std::string ini = run.write(setup::exportOf<records::kFileEchoSection>);
    std::vector<std::string> tags;
    for (std::size_t p = 0; (p = ini.find("Tag=\"", p)) != std::string::npos;) {
        p += 5;
        tags.push_back(ini.substr(p, ini.find('"', p) - p));
    }
    EXPECT_EQ(tags, expected);
    EXPECT_FALSE(run.state.report.failed);
}

TEST(ImportPass, AWriteThatFailsHalfwayStillChecksTheRestOfTheSection) {
    // More records than go to NAME.TMP in one piece; the first piece fails.
    RecordBuilder old(kFileEchoLayout, 240);
    old.add().set("Tag", "OLD");
    const Bytes oldIdx = fileEchoIndex(old, {0});
    std::string body;
    for (int i = 0; i < 6000; ++i) body += "Tag=\"NEW" + std::to_string(i) + "\"\n";
    body += "Hue=red\n";
    ToolRun run(SetupBuilder().numberOfSystems(0).bytes(), "write", 1);
    old.writeTo(run.dir, "FAREAS", oldIdx);
    run.readBody(body, setup::importOf<records::kFileEchoSection>);
    EXPECT_TRUE(run.state.report.failed);
    EXPECT_EQ(run.dir.read("FAREAS.ORV"), old.data());
    EXPECT_EQ(run.dir.read("FAREAS.IDX"), oldIdx);
    EXPECT_FALSE(run.dir.exists("FAREAS.TMP"));
    EXPECT_EQ(run.logText(), "SERIOUS ERROR: Record not written! -> " + run.dir.file("FAREAS.ORV") +
                                 "\nERROR: Bad key: Hue , in line 6001\n"
                                 "SERIOUS ERROR: Record not written! -> NEW5999\n");
}
