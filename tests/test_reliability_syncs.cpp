// The order in which an import's files reach the disk, read from the system
// calls of the built program (strace). A kill cannot show a missing sync:
// the page cache outlives a killed process, and only a power cut loses what
// was never synced. So the calls themselves are checked, for every file an
// import puts into place: its data written, then the file synced, the old
// file kept as its backup, the rename, and the folder synced after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "programs.hpp"
#include "test_reliability_harness.hpp"

using namespace fixture;

namespace {

struct Call {
    std::string name;       // "openat", "write", "fsync", "renameat2", ...
    std::string args;       // the text between the parentheses
    long result = 0;
};

// Parses one line of `strace -f -qq` output ("PID name(args) = result").
bool parse(const std::string& line, Call& c) {
    static const std::regex re(R"(^(?:\[pid +\d+\] |\d+ +)?(\w+)\((.*)\) += (-?\d+).*$)");
    std::smatch m;
    if (!std::regex_match(line, m, re)) return false;
    c.name = m[1];
    c.args = m[2];
    c.result = std::stol(m[3]);
    return true;
}

// The quoted strings of a call's arguments, in order.
std::vector<std::string> paths(const std::string& args) {
    std::vector<std::string> out;
    static const std::regex q("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(args.begin(), args.end(), q); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

int firstNumber(const std::string& args) { return std::atoi(args.c_str()); }

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

}  // namespace

TEST(ReliabilitySyncs, EveryFileIsWrittenSyncedBackedUpRenamedAndItsFolderSynced) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
    TempDir proc, cwd, sem, out;
    reliability::prepareFullImport(proc, false);
    const std::string dir = proc.path().substr(0, proc.path().size() - 1);
    const std::string trace = out.file("trace");
    std::set<std::string> before;
    for (const auto& n : proc.list()) before.insert(n);
    ProgramResult r = runProgram("/usr/bin/strace",
                                 {"-f", "-qq", "-o", trace, "-e",
                                  "trace=openat,open,creat,write,pwrite64,writev,fsync,fdatasync,close,rename,"
                                  "renameat,renameat2,link,linkat,fcntl",
                                  ZUTRA_BIN, "IMPORT:" + proc.path()},
                                 cwd.path(), sem.path(),
                                 // The leak checker of the sanitizer build cannot work
                                 // under a tracer; one thread, so that no call of another
                                 // is cut in two ("<unfinished ...>") in the trace.
                                 {"ASAN_OPTIONS=detect_leaks=0", "ZUTRA_THREADS=1"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // Replay the calls: which path each descriptor names, what was written
    // to it and whether it was synced after its last write.
    struct Temp {
        bool written = false, synced = false;
    };
    std::map<int, std::string> open;          // descriptor -> path
    std::map<std::string, Temp> temps;        // files created by the run
    std::set<std::string> linkedTo;           // names that got a hard link of the old file
    std::map<std::string, int> dirSyncs;      // folder -> syncs so far
    struct Rename {
        std::string from, to;
        Temp state;
        bool backedUp;
        int dirSyncsBefore;
    };
    std::vector<Rename> renames;
    // The calls name files relative to a descriptor of their folder
    // (openat(3, "SETUP.TMP", ...)): each name becomes the path it stands for.
    auto within = [&](const std::string& dirfd, const std::string& name) {
        if (name.empty() || name[0] == '/' || dirfd.empty() || dirfd[0] < '0' || dirfd[0] > '9') return name;
        auto f = open.find(std::atoi(dirfd.c_str()));
        return f == open.end() ? name : f->second + "/" + name;
    };
    // The descriptor arguments before each quoted name ("3, \"A\", 3, \"B\"").
    auto dirfds = [](const std::string& args) {
        std::vector<std::string> out;
        static const std::regex q(R"((?:^|, )([^,"]*), ")");
        for (auto it = std::sregex_iterator(args.begin(), args.end(), q); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    };
    std::ifstream in(trace);
    // A call another thread interrupts stands on two lines, "PID name(args
    // <unfinished ...>" and "PID <... name resumed>rest": joined here.
    std::map<std::string, std::string> unfinished;  // pid -> the call's start
    static const std::regex resumed(R"(^(\d+) +<\.\.\. \w+ resumed>(.*)$)");
    const std::string cut = " <unfinished ...>";
    for (std::string line; std::getline(in, line);) {
        if (line.size() > cut.size() && line.compare(line.size() - cut.size(), cut.size(), cut) == 0) {
            unfinished[line.substr(0, line.find(' '))] = line.substr(0, line.size() - cut.size());
            continue;
        }
        if (std::smatch m; std::regex_match(line, m, resumed)) {
            auto start = unfinished.find(m[1]);
            if (start == unfinished.end()) continue;
            line = start->second + std::string(m[2]);
            unfinished.erase(start);
        }
        Call c;
        if (!parse(line, c) || c.result < 0) continue;
        auto p = paths(c.args);
        if (c.name.size() > 2 && c.name.compare(c.name.size() - 2, 2, "at") == 0) {
            const auto fds = dirfds(c.args);
            for (std::size_t i = 0; i < p.size() && i < fds.size(); ++i) p[i] = within(fds[i], p[i]);
        } else if (c.name == "renameat2") {
            const auto fds = dirfds(c.args);
            for (std::size_t i = 0; i < p.size() && i < fds.size(); ++i) p[i] = within(fds[i], p[i]);
        }
        if (c.name == "fcntl" && c.args.find("F_DUPFD") != std::string::npos) {
            auto f = open.find(firstNumber(c.args));
            if (f != open.end()) open[static_cast<int>(c.result)] = f->second;
            continue;
        }
        if ((c.name == "openat" || c.name == "open" || c.name == "creat") && !p.empty()) {
            std::string path = p[0];
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            open[static_cast<int>(c.result)] = path;
            if (c.args.find("O_CREAT") != std::string::npos) temps[p[0]] = {};
        } else if (c.name == "write" || c.name == "pwrite64" || c.name == "writev") {
            auto f = open.find(firstNumber(c.args));
            if (f != open.end() && temps.count(f->second)) temps[f->second] = {true, false};
        } else if (c.name == "fsync" || c.name == "fdatasync") {
            auto f = open.find(firstNumber(c.args));
            if (f == open.end()) continue;
            if (temps.count(f->second)) temps[f->second].synced = true;
            ++dirSyncs[f->second];
        } else if (c.name == "close") {
            open.erase(firstNumber(c.args));
        } else if ((c.name == "link" || c.name == "linkat") && p.size() == 2) {
            linkedTo.insert(p[0]);
        } else if (c.name.rfind("rename", 0) == 0 && p.size() == 2) {
            if (p[0].rfind(dir + "/", 0) != 0) continue;
            renames.push_back({p[0], p[1], temps[p[0]], linkedTo.count(p[1]) > 0, dirSyncs[folderOf(p[1])]});
        }
    }

    // Every record file of the import and SETUP.ORV went into place.
    std::set<std::string> placed;
    for (const auto& rn : renames) placed.insert(rn.to.substr(rn.to.rfind('/') + 1));
    for (const char* name : {"SETUP.ORV", "FAREAS.ORV", "FAREAS.IDX", "GRPFILE.ORV", "GRPFILE.IDX", "HATCH.ORV",
                             "HATCH.IDX", "MGICFILE.ORV", "MGICFILE.IDX", "AREAS.ORV", "AREAS.IDX"})
        EXPECT_TRUE(placed.count(name)) << name << " was not renamed into place";

    for (std::size_t i = 0; i < renames.size(); ++i) {
        const Rename& rn = renames[i];
        SCOPED_TRACE(rn.from + " -> " + rn.to);
        if (!temps.count(rn.from)) continue;  // not a file this run made (a journal roll-forward)
        EXPECT_TRUE(rn.state.written) << "no data written before the rename";
        EXPECT_TRUE(rn.state.synced) << "not synced after its last write, before the rename";
        const std::string name = rn.to.substr(rn.to.rfind('/') + 1);
        if (before.count(name)) {
            EXPECT_TRUE(rn.backedUp) << "the old file was not kept before it was replaced";
        }
        // The folder is synced after this rename: a sync of it later than
        // the count seen at the rename.
        EXPECT_GT(dirSyncs[folderOf(rn.to)], rn.dirSyncsBefore) << "the folder was never synced after the rename";
    }
}
