// The whole main-configuration category of one small, readable record,
// exported by the built program, byte for byte. The expected text is put
// together from the hand-written golden files of the section families, in
// the category's section order.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "golden_fixtures.hpp"
#include "programs.hpp"

using fixture::Bytes;

namespace {

// One record holding every family's fixture: each contributes the bytes
// where it differs from an empty record.
Bytes mainConfiguration() {
    Bytes empty = fixture::SetupBuilder().bytes();
    Bytes all = fixture::SetupBuilder().processorDefaults().bytes();
    for (const Bytes& part : {fixture::golden::network(), fixture::golden::siteArchiverOptions(),
                              fixture::golden::mainTail()})
        for (std::size_t i = 0; i < all.size(); ++i)
            if (part[i] != empty[i]) all[i] = part[i];
    return all;
}

// The text of a golden file from the line that starts with `from` (at a line
// start) up to the line that starts with `to`, or to the end.
std::string piece(const std::string& file, const std::string& from, const std::string& to = "") {
    std::string text = fixture::goldenText(file);
    auto a = text.find("\n" + from);
    a = text.rfind(from, 0) == 0 ? 0 : (a == std::string::npos ? a : a + 1);
    EXPECT_NE(a, std::string::npos) << from << " in " << file;
    if (a == std::string::npos) return "";
    auto b = to.empty() ? std::string::npos : text.find("\n" + to, a);
    return text.substr(a, b == std::string::npos ? std::string::npos : b + 1 - a);
}

}  // namespace

TEST(MainConfigurationGolden, WholeCategoryByteForByte) {
    for (bool pretty : {false, true}) {
        std::string sfx = pretty ? "-pretty.ini" : ".ini";
        std::string net = "network" + sfx, site = "setup-strings-archivers-options" + sfx,
                    tail = "main-tail" + sfx;
        auto key = [&](const std::string& k) {
            return pretty ? k + std::string(25 - k.size(), ' ') + "=" : k + "=";
        };
        std::string want = ";[Main configuration              ]\r\n" +
                           piece(net, "[Network addresses]", "[AKA matching]") +
                           piece(site, "[Site information]", "[Pathnames]") +
                           piece(net, "[AKA matching]", "[Origin lines]") +
                           // No uplink: the header alone; the options at their defaults.
                           "[Uplink manager]\r\n"
                           "[Uplink Options]\r\n" +
                           key("Re-request rate") + "30\r\n" + key("Re-request times") + "0\r\n" +
                           key("Auto remove passthru") + "No\r\n" + key("Auto-add delay") +
                           "30\r\n\r\n" + piece(site, "[Pathnames]", ";{") +
                           piece(net, "[Origin lines]") + piece(site, ";{") +
                           piece(tail, "[Area manager options]");

        fixture::TempDir cwd, proc, sem;
        proc.write("SETUP.ORV", mainConfiguration());
        std::vector<std::string> args{"EXPORT:" + proc.path()};
        if (pretty) args.push_back("PRETTY");
        auto r = fixture::runProgram(ZUTRA_BIN, args, cwd.path(), sem.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string ini = proc.readText("ORVANE.INI");
        auto a = ini.find(";[Main configuration");
        auto b = ini.find(";[FileFind areas");
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        std::string got = ini.substr(a, b - a);
        EXPECT_EQ(got, want) << (pretty ? "PRETTY" : "plain");
    }
}
