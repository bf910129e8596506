// The log lines and the information header.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.hpp"
#include "ini/info_header.hpp"
#include "ini/log.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"

using fixture::crlf;

TEST(Log, EntriesAppendWithCrLf) {
    fixture::TempDir dir;
    dir.write("ZUTRA.LOG", "earlier run\r\n");
    ini::Log log(platform::realFileSystem(), dir.file("ZUTRA.LOG"));
    log.badKey("Colour", "", 7);
    log.badKey("Aka Matc", "12", 30);
    log.notWritten("Main configuration              ");
    EXPECT_EQ(dir.readText("ZUTRA.LOG"),
              crlf("earlier run\n"
                   "ERROR: Bad key: Colour , in line 7\n"
                   "ERROR: Bad key: Aka Matc 12, in line 30\n"
                   "SERIOUS ERROR: Record not written! -> Main configuration              \n"));
    // The count covers the entries made through this object; the line already in the file is not
    // among them.
    EXPECT_EQ(log.entries(), 3u);
}

TEST(Log, BadKeyTakesTheReaderState) {
    fixture::TempDir dir;
    fixture::StringFile in(";c\n\nAka Matc 12=2:280/1\n");
    ini::IniReader r(in, nullptr);
    r.next();
    ini::Log log(platform::realFileSystem(), dir.file("ZUTRA.LOG"));
    log.badKey(r);
    EXPECT_EQ(dir.readText("ZUTRA.LOG"), "ERROR: Bad key: Aka Matc 12, in line 3\r\n");
}

TEST(Log, UnwritableLogStillCountsTheEntry) {
    // The folder does not exist, so nothing reaches the disk, yet the count must still show that
    // an entry was made.
    ini::Log log(platform::realFileSystem(), "/nonexistent-folder/ZUTRA.LOG");
    log.notWritten("x");
    EXPECT_EQ(log.entries(), 1u);
}

TEST(InfoHeader, PlainAndPretty) {
    ini::IniWriter plain(nullptr, 0);
    ini::writeInfoHeader(plain, 5, 0, 20, 5);
    EXPECT_EQ(plain.text(), crlf("[ORVANE.INI INFO]\n"
                                 "Version=5.00 build 20\n"
                                 "Comment=Designed for use with Orvane 5.00 build 20\n"
                                 "Orvane version=5.00 build 20\n"
                                 "BBS type=ProBoard\n"
                                 "\n"));
    ini::IniWriter pretty(nullptr, 25);
    // Values unlike the fixed 5.00 build 20 show which lines follow the arguments: only "Orvane
    // version" becomes 4.10 build 07, with the build padded to two digits. Type 200 lies beyond
    // the name table and gives an empty value.
    ini::writeInfoHeader(pretty, 4, 10, 7, 200);
    EXPECT_EQ(pretty.text(), crlf("[ORVANE.INI INFO]\n"
                                  "Version                  =5.00 build 20\n"
                                  "Comment                  =Designed for use with Orvane 5.00 build 20\n"
                                  "Orvane version           =4.10 build 07\n"
                                  "BBS type                 =\n"
                                  "\n"));
}

TEST(InfoHeader, BbsTypeTableEnds) {
    EXPECT_EQ(ini::bbsTypeName(0), "RemoteAccess 1.11");
    EXPECT_EQ(ini::bbsTypeName(27), "Magic BBS");
    // 27 is the last index with a name; from 28 on the result is empty.
    EXPECT_EQ(ini::bbsTypeName(28), "");
}

TEST(IniWriter, KeyColumnAndLineEnds) {
    // The width is a minimum: "Key" is padded to 6 characters, while the 9 of "LongerKey" are kept
    // whole.
    ini::IniWriter w(nullptr, 6);
    w.text("Key", "v");
    w.text("LongerKey", "w");
    // A line holds 32 bytes, so the 33rd goes on a second line under the same key.
    w.byteBlock("Hex", std::vector<std::uint8_t>(33, 0xAB).data(), 33);
    // With no bytes the key is still written, with an empty value.
    w.byteBlock("None", nullptr, 0);
    std::string ab;
    for (int i = 0; i < 32; ++i) ab += "AB";
    EXPECT_EQ(w.text(), crlf("Key   =v\n"
                             "LongerKey=w\n"
                             "Hex   =" + ab + "\n"
                             "Hex   =AB\n"
                             "None  =\n"));
}

TEST(IniWriter, WriteErrorsAreSeen) {
    fixture::TempDir dir;
    fixture::FaultyFs fs("write", 1);
    auto out = fs.createReplacing(dir.file("X.INI"));
    ASSERT_TRUE(out);
    {
        // The writer borrows a bare pointer to the output, so its block ends before the output is
        // released.
        ini::IniWriter w(out.get(), 0);
        w.text("K", "v");
        EXPECT_FALSE(w.flush());
    }
    // After a failed write the commit must refuse, or a cut-off X.INI would take the place of the
    // real one.
    EXPECT_FALSE(out->commit());
    // Releasing the output is what removes the temporary, so the directory is listed only
    // afterwards.
    out.reset();
    EXPECT_TRUE(dir.list().empty()) << "the abandoned temporary is removed";
}
