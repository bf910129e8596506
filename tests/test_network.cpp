// [Network addresses], [AKA matching], [Domain names], [Origin lines].
#include <gtest/gtest.h>

#include "ini/codecs.hpp"
#include "section_harness.hpp"
#include "setup/sections.hpp"

using fixture::crlf;
using fixture::SectionHarness;
using fixture::SetupBuilder;
using namespace setup;

namespace {
SetupBuilder identity() {
    SetupBuilder b;
    b.address(0, "2:280/1").address(1, "2:280/1.5").address(3, "21:1/100").fake("2:280/9999");
    return b;
}
std::string addr(const SectionHarness& h, int k) {
    return ini::formatAddress(h.state.setup.address(k));
}
}  // namespace

TEST(NetworkAddresses, Export) {
    SectionHarness h(identity());
    EXPECT_EQ(h.exportWith(writeNetworkAddresses),
              crlf("[Network addresses]\n"
                   "Fake=2:280/9999\n"
                   "Main=2:280/1\n"
                   "Aka  1=2:280/1.5\n"
                   "Aka  3=21:1/100\n"
                   "\n"));
    SectionHarness empty;
    EXPECT_EQ(empty.exportWith(writeNetworkAddresses, 25),
              crlf("[Network addresses]\n"
                   "Fake                     =\n"
                   "Main                     =\n"
                   "\n"));
    EXPECT_EQ(h.console.statuses.back(), "Exporting Network Addresses...");
}

TEST(NetworkAddresses, ImportReplacesTheListAndKeepsFake) {
    SectionHarness h(identity());
    EXPECT_EQ(h.importWith(readNetworkAddresses, "[Next]\n"), "[Next]");
    for (int k = 0; k < kAddresses; ++k) EXPECT_EQ(addr(h, k), "") << k;
    EXPECT_EQ(ini::formatAddress(ini::getAddress(h.at(off::kFakeAddress))), "2:280/9999");
    EXPECT_FALSE(h.state.setupChanged) << "no key, no change";
}

TEST(NetworkAddresses, ImportKeys) {
    SectionHarness h(identity());
    h.importWith(readNetworkAddresses,
                 "Main=2:280/2\n"
                 "Aka 0=2:280/3\n"    // number 0 is the main address
                 "Aka 40=3:3/3.3\n"
                 "Aka 41=4:4/4\n"     // no such entry: not stored
                 "main=9:9/9\n"       // these keys are exact
                 "Fake=\n");
    EXPECT_EQ(addr(h, 0), "2:280/3");
    EXPECT_EQ(addr(h, 40), "3:3/3.3");
    EXPECT_EQ(addr(h, 1), "");
    EXPECT_EQ(ini::getAddress(h.at(off::kFakeAddress)), ini::Address{});
    EXPECT_TRUE(h.state.setupChanged);
    EXPECT_EQ(h.logText(), crlf("ERROR: Bad key: main , in line 5\n"));
}

TEST(AkaMatching, ExportKeepsSlotNumbersAndGaps) {
    SetupBuilder b = identity();
    b.clearAkaMatching().akaMatch(0, 2, 280, 1).akaMatch(2, 21, 1, 3).akaMatch(3, 5, 5, 77);
    SectionHarness h(b);
    EXPECT_EQ(h.exportWith(writeAkaMatching),
              crlf("[AKA matching]\n"
                   "Aka Match  1=2:280 2:280/1.5\n"
                   "Aka Match  3=21:1 21:1/100\n"
                   "Aka Match  4=5:5 \n"  // an index beyond the list: empty address
                   "\n"));
}

TEST(AkaMatching, ImportPacksSlotsAndBlocksOnForeignAddress) {
    SetupBuilder b = identity();
    b.clearAkaMatching().akaMatch(0, 9, 9, 0).akaMatch(1, 9, 9, 0).akaMatch(2, 7, 7, 3);
    SectionHarness h(b);
    h.importWith(readAkaMatching,
                 "Aka Match  1=2:280 2:280/1.5\n"
                 "Aka Match  3=21:1 21:1/100\n"
                 "aka match 9=2:281\n"          // no address: nothing stored
                 "Aka Match 4=2:282 2:282/7\n"  // not one of our addresses
                 "Colour=blue\n");
    auto slot = [&](int i) {
        const std::uint8_t* p = h.at(off::kAkaMatching + 5 * i);
        return std::to_string(ini::get16(p)) + ":" + std::to_string(ini::get16(p + 2)) + "#" +
               std::to_string(p[4]);
    };
    EXPECT_EQ(slot(0), "2:280#1");
    EXPECT_EQ(slot(1), "21:1#3");
    EXPECT_EQ(slot(2), "7:7#3") << "slots after the last line keep what they held";
    EXPECT_TRUE(h.state.setupChanged);
    EXPECT_TRUE(h.state.setupBlocked);
    EXPECT_EQ(h.logText(), crlf("SERIOUS ERROR: Record not written! -> AKA matching\n"
                                "ERROR: Bad key: Colour , in line 5\n"));
}

TEST(AkaMatching, TwentySlotsButForeignAddressesStillBlock) {
    SetupBuilder b = identity();
    b.u16(off::kAkaMatching + 100, 0xBEEF);  // the byte after the table
    SectionHarness h(b);
    std::string lines;
    for (int i = 1; i <= 20; ++i) lines += "Aka Match=" + std::to_string(i) + ":1 2:280/1\n";
    lines += "Aka Match=99:1 2:280/1\n";   // known address, no slot left: dropped quietly
    lines += "Aka Match=98:1 8:8/8\n";     // unknown: still logged and blocking
    h.importWith(readAkaMatching, lines);
    EXPECT_EQ(ini::get16(h.at(off::kAkaMatching + 5 * 19)), 20);
    EXPECT_EQ(ini::get16(h.at(off::kAkaMatching + 100)), 0xBEEF) << "nothing written past the table";
    EXPECT_TRUE(h.state.setupBlocked);
    EXPECT_EQ(h.logText(), crlf("SERIOUS ERROR: Record not written! -> AKA matching\n"));
}

TEST(DomainNames, ExportAndImport) {
    SetupBuilder b;
    b.clearDomains().domain(0, 2, "fidonet").domain(5, 21, "zone 21 net");
    SectionHarness h(b);
    EXPECT_EQ(h.exportWith(writeDomainNames),
              crlf("[Domain names]\n"
                   "Domain  1=Zone  2 \"fidonet\"\n"
                   "Domain  6=Zone 21 \"zone 21 net\"\n"
                   "\n"));
    h.importWith(readDomainNames,
                 "Domain 4=Zone 21 \"  othernet  \"\n"
                 "Domain 5=21 othernet\n"            // no "Zone": ignored
                 "Domain 0=Zone 3 \"x\"\n"           // no such slot
                 "Domain 41=Zone 3 \"x\"\n"
                 "Domain 7=zone   44   \"a-very-long-domain-name-cut-here\"\n"
                 "Domains 8=Zone 1 x\n");
    auto domain = [&](int slot) {
        const std::uint8_t* p = h.at(off::kDomains + 28 * slot);
        return std::to_string(ini::get16(p)) + " " + std::string(ini::lpsText(p + 2, 25));
    };
    EXPECT_EQ(domain(3), "21   othernet  ");
    EXPECT_EQ(domain(4), "0 ");
    EXPECT_EQ(domain(6), "44 a-very-long-domain-name-c");
    EXPECT_EQ(h.logText(), crlf("ERROR: Bad key: Domains 8, in line 6\n"));
}

TEST(OriginLines, ExportAndImport) {
    SetupBuilder b;
    b.clearOrigins().origin(1, "First").origin(20, "Last");
    b.u8(off::kOriginLines + 61 * 2, 200);  // a length byte beyond the room
    SectionHarness h(b);
    EXPECT_EQ(h.exportWith(writeOriginLines),
              crlf("[Origin lines]\n"
                   "Origin  1=\"First\"\n"
                   "Origin  3=\"\"\n"  // the room is all zero bytes: the text ends at once
                   "Origin 20=\"Last\"\n"
                   "\n"));
    h.importWith(readOriginLines,
                 "Origins 3=\"taken as line 3\"\n"
                 "Origin 21=\"no such line\"\n"
                 "Origin 0=x\n"
                 "Origin 2=" + std::string(70, 'x') + "\n"
                 "Orig 4=x\n");
    auto line = [&](int n) { return std::string(ini::lpsText(h.at(off::kOriginLines + 61 * (n - 1)), 60)); };
    EXPECT_EQ(line(3), "taken as line 3");
    EXPECT_EQ(line(2), std::string(60, 'x'));
    EXPECT_EQ(line(1), "First");
    EXPECT_EQ(h.logText(), crlf("ERROR: Bad key: Orig 4, in line 5\n"));
}
