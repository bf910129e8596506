// [Network addresses], [AKA matching], [Domain names], [Origin lines].
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ini/codecs.hpp"
#include "fixture.hpp"
#include "setup/sections.hpp"

using fixture::crlf;
using fixture::ToolRun;
using fixture::SetupBuilder;
using namespace setup;

namespace {
// Each test lays out a setup record with SetupBuilder, loads it into a ToolRun and passes it
// through the exporter or importer of one section. Exports are compared as whole text. Imports go
// through importBody, and the result is then read from the record's raw bytes or through addr,
// together with the changed and blocked flags and the log. An import alters the ToolRun it is
// given, so tests that do both export first. The address list built here leaves entry 2 empty,
// which gives the exports a gap to skip.
SetupBuilder identity() {
    SetupBuilder b;
    b.address(0, "2:280/1").address(1, "2:280/1.5").address(3, "21:1/100").fake("2:280/9999");
    return b;
}
std::string addr(const ToolRun& h, int k) { return ini::formatAddress(h.state.setup.address(k)); }

// Runs a reader on the lines of a section body; the header stands on line 1.
template <class Reader>
std::string importBody(ToolRun& h, Reader reader, const std::string& body) {
    h.read("[Section]\n" + body, "Section", reader);
    // This is the header that ended the reading, for example "[Next]" when the body runs into
    // another section.
    return h.stoppedAt();
}

std::string logText(const ToolRun& h) {
    std::string t;
    for (const auto& l : h.logLines()) t += l + "\r\n";
    return t;
}

const std::uint8_t* at(const ToolRun& h, std::size_t off) { return h.state.setup.at(off); }
}  // namespace

TEST(NetworkAddresses, Export) {
    ToolRun h(identity().bytes());
    // Entry 2 is empty and gets no line, while entry 3 keeps its own number.
    EXPECT_EQ(h.write(exportOf<kNetworkAddressesSection>),
              crlf("[Network addresses]\n"
                   "Fake=2:280/9999\n"
                   "Main=2:280/1\n"
                   "Aka  1=2:280/1.5\n"
                   "Aka  3=21:1/100\n"
                   "\n"));
    ToolRun empty;
    // With a width of 25 the keys are padded up to the equals sign. Fake and Main are written even
    // when empty, unlike the numbered entries.
    EXPECT_EQ(empty.write(exportOf<kNetworkAddressesSection>, 25),
              crlf("[Network addresses]\n"
                   "Fake                     =\n"
                   "Main                     =\n"
                   "\n"));
    EXPECT_EQ(h.console.statuses.back(), "Exporting Network Addresses...");
}

TEST(NetworkAddresses, ImportReplacesTheListAndKeepsFake) {
    ToolRun h(identity().bytes());
    EXPECT_EQ(importBody(h, importOf<kNetworkAddressesSection>, "[Next]\n"), "[Next]");
    // The old list is cleared before any key is read, so a section without keys leaves every entry
    // empty.
    for (int k = 0; k < kAddresses; ++k) EXPECT_EQ(addr(h, k), "") << k;
    EXPECT_EQ(ini::formatAddress(ini::getAddress(at(h, off::kFakeAddress))), "2:280/9999");
    EXPECT_FALSE(h.state.setupChanged) << "no key, no change";
}

TEST(NetworkAddresses, ImportKeys) {
    ToolRun h(identity().bytes());
    importBody(h, importOf<kNetworkAddressesSection>,
                 "Main=2:280/2\n"
                 "Aka 0=2:280/3\n"    // number 0 is the main address
                 "Aka 40=3:3/3.3\n"
                 "Aka 41=4:4/4\n"     // no such entry: not stored
                 "main=9:9/9\n"       // these keys are exact
                 "Fake=\n");
    // Main and Aka 0 write the same entry, so the later line wins: 2:280/2 is replaced by 2:280/3.
    EXPECT_EQ(addr(h, 0), "2:280/3");
    EXPECT_EQ(addr(h, 40), "3:3/3.3");
    // Entry 1 held 2:280/1.5 and no line names it, so it stays cleared.
    EXPECT_EQ(addr(h, 1), "");
    // An empty value is stored as the empty address, unlike a missing Fake line, which keeps the
    // old one.
    EXPECT_EQ(ini::getAddress(at(h, off::kFakeAddress)), ini::Address{});
    EXPECT_TRUE(h.state.setupChanged);
    EXPECT_EQ(logText(h), crlf("ERROR: Bad key: main , in line 6\n"));
}

TEST(AkaMatching, ExportKeepsSlotNumbersAndGaps) {
    SetupBuilder b = identity();
    // The arguments are slot, zone, net and an index into the address list: index 1 exports as
    // 2:280/1.5. Slot 1 stays empty, so number 2 is missing from the export.
    b.clearAkaMatching().akaMatch(0, 2, 280, 1).akaMatch(2, 21, 1, 3).akaMatch(3, 5, 5, 77);
    ToolRun h(b.bytes());
    EXPECT_EQ(h.write(exportOf<kAkaMatchingSection>),
              crlf("[AKA matching]\n"
                   "Aka Match  1=2:280 2:280/1.5\n"
                   "Aka Match  3=21:1 21:1/100\n"
                   "Aka Match  4=5:5 \n"  // an index beyond the list: empty address
                   "\n"));
}

TEST(AkaMatching, ImportPacksSlotsAndBlocksOnForeignAddress) {
    SetupBuilder b = identity();
    b.clearAkaMatching().akaMatch(0, 9, 9, 0).akaMatch(1, 9, 9, 0).akaMatch(2, 7, 7, 3);
    ToolRun h(b.bytes());
    importBody(h, importOf<kAkaMatchingSection>,
                 "Aka Match  1=2:280 2:280/1.5\n"
                 "Aka Match  3=21:1 21:1/100\n"
                 "aka match 9=2:281\n"          // no address: nothing stored
                 "Aka Match 4=2:282 2:282/7\n"  // not one of our addresses
                 "Colour=blue\n");
    auto slot = [&](int i) {
        const std::uint8_t* p = at(h, off::kAkaMatching + 5 * i);
        return std::to_string(ini::get16(p)) + ":" + std::to_string(ini::get16(p + 2)) + "#" +
               std::to_string(p[4]);
    };
    EXPECT_EQ(slot(0), "2:280#1");
    EXPECT_EQ(slot(1), "21:1#3");
    EXPECT_EQ(slot(2), "0:0#0") << "slots after the last one stored are cleared";
    EXPECT_TRUE(h.state.setupChanged);
    EXPECT_TRUE(h.state.setupBlocked);
    EXPECT_EQ(logText(h), crlf("SERIOUS ERROR: Record not written! -> AKA matching\n"
                                "ERROR: Bad key: Colour , in line 6\n"));
}

TEST(AkaMatching, TwentySlotsButForeignAddressesStillBlock) {
    SetupBuilder b = identity();
    // Twenty slots of five bytes end at offset 100, so a 21st entry would overwrite this value.
    b.u16(off::kAkaMatching + 100, 0xBEEF);  // the byte after the table
    ToolRun h(b.bytes());
    std::string lines;
    for (int i = 1; i <= 20; ++i) lines += "Aka Match=" + std::to_string(i) + ":1 2:280/1\n";
    lines += "Aka Match=99:1 2:280/1\n";   // known address, no slot left: dropped quietly
    lines += "Aka Match=98:1 8:8/8\n";     // unknown: still logged and blocking
    importBody(h, importOf<kAkaMatchingSection>, lines);
    EXPECT_EQ(ini::get16(at(h, off::kAkaMatching + 5 * 19)), 20);
    EXPECT_EQ(ini::get16(at(h, off::kAkaMatching + 100)), 0xBEEF) << "nothing written past the table";
    EXPECT_TRUE(h.state.setupBlocked);
    EXPECT_EQ(logText(h), crlf("SERIOUS ERROR: Record not written! -> AKA matching\n"));
}

TEST(DomainNames, ExportAndImport) {
    SetupBuilder b;
    b.clearDomains().domain(0, 2, "fidonet").domain(5, 21, "zone 21 net");
    ToolRun h(b.bytes());
    EXPECT_EQ(h.write(exportOf<kDomainNamesSection>),
              crlf("[Domain names]\n"
                   "Domain  1=Zone  2 \"fidonet\"\n"
                   "Domain  6=Zone 21 \"zone 21 net\"\n"
                   "\n"));
    // The 40 slots of 28 bytes and what lies around them.
    const std::vector<std::uint8_t> before(at(h, off::kDomains - 28), at(h, off::kDomains + 28 * 41));
    importBody(h, importOf<kDomainNamesSection>,
                 "Domain 4=Zone 21 \"  othernet  \"\n"
                 "Domain 5=21 othernet\n"            // no "Zone": ignored
                 "Domain 0=Zone 3 \"x\"\n"           // no such slot
                 "Domain 41=Zone 3 \"x\"\n"
                 "Domain 7=zone   44   \"a-very-long-domain-name-cut-here\"\n"
                 "Domains 8=Zone 1 x\n");
    auto domain = [&](int slot) {
        const std::uint8_t* p = at(h, off::kDomains + 28 * slot);
        return std::to_string(ini::get16(p)) + " " + std::string(ini::lpsText(p + 2, 25));
    };
    EXPECT_EQ(domain(3), "21   othernet  ");
    EXPECT_EQ(domain(4), "0 ");
    EXPECT_EQ(domain(6), "44 a-very-long-domain-name-c");
    EXPECT_EQ(logText(h), crlf("ERROR: Bad key: Domains 8, in line 7\n"));
    // Numbers that select no slot store nothing anywhere.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 28, at(h, off::kDomains - 28)));
    EXPECT_TRUE(std::equal(before.end() - 28, before.end(), at(h, off::kDomains + 28 * 40)));
    std::vector<std::string> warned;
    for (const ini::ValueWarning& w : h.log.warnings().inFileOrder()) warned.push_back(std::to_string(w.line) + ": " + w.text);
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "3: \"Domain 5=21 othernet\" is not stored (Zone, its number, then the domain in quotes)",
                          "6: \"Domain 7\" is 32 characters; the first 25 are stored"}));
}

TEST(OriginLines, ExportAndImport) {
    SetupBuilder b;
    b.clearOrigins().origin(1, "First").origin(20, "Last");
    b.u8(off::kOriginLines + 61 * 2, 200);  // a length byte beyond the room
    ToolRun h(b.bytes());
    EXPECT_EQ(h.write(exportOf<kOriginLinesSection>),
              crlf("[Origin lines]\n"
                   "Origin  1=\"First\"\n"
                   "Origin  3=\"\"\n"  // the room is all zero bytes: the text ends at once
                   "Origin 20=\"Last\"\n"
                   "\n"));
    importBody(h, importOf<kOriginLinesSection>,
                 "Origins 3=\"taken as line 3\"\n"
                 "Origin 21=\"no such line\"\n"
                 "Origin 0=x\n"
                 "Origin 2=" + std::string(70, 'x') + "\n"
                 "Orig 4=x\n");
    // Lines count from 1 here, and each takes 61 bytes: a length byte and 60 characters.
    auto line = [&](int n) { return std::string(ini::lpsText(at(h, off::kOriginLines + 61 * (n - 1)), 60)); };
    // "Origins" is accepted as Origin, while the shorter "Orig" is a bad key.
    EXPECT_EQ(line(3), "taken as line 3");
    EXPECT_EQ(line(2), std::string(60, 'x'));
    EXPECT_EQ(line(1), "First");
    EXPECT_EQ(logText(h), crlf("ERROR: Bad key: Orig 4, in line 6\n"));
}
