// The benchmark behind `make bench`. For each size it generates a processor
// directory (bench/generate.cpp: every record file of its table with that
// many records, 255 export-system slots, 64,000 BBS file areas), then runs,
// each as a process of its own and several times:
//   export   zutra EXPORT:<dir>, unattended, every category
//   import   zutra IMPORT:<dir> of that export
//   again    the export once more, from the files the import wrote
//   cat      cat of the exported INI file            } the I/O floor
//   cp       cp of the binary files the export reads }
//   inih     the inih library parsing the same INI file (bench/inih_parse.cpp)
// and prints the minimum and the median of every time side by side, the
// peak resident memory of export and import, callgrind instruction counts
// for the mid size, and the ratios the targets are stated in. After the
// timed imports it exports once more and checks that the INI file came back
// byte for byte: a benchmark of a conversion that lost data would mean
// nothing.
//
//   zutra_bench                      the whole run
//   zutra_bench generate DIR COUNT   only write a processor directory with
//                                    COUNT records per record file into
//                                    DIR, made if missing (for profiling)
//
// Environment: ZUTRA_BENCH_RUNS (runs per measurement, default 5),
// ZUTRA_BENCH_SIZES (default "1000,10000,65536"; the mid size is the one
// counted by callgrind), ZUTRA_BENCH_CALLGRIND=0 (skip the instruction
// counts), ZUTRA_BENCH_KEEP=1 (keep the directories, one per size, in the
// folder named at the end), TMPDIR (where they go).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/generate.hpp"
#include "shell/catalogue.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct Child {
    double wall = 0;
    double cpu = 0;  // user and system time
    long maxrssKb = 0;
    int status = -1;
    std::string err;  // standard error, when asked for
};

// Runs args in `cwd` with standard input and output on /dev/null and
// ORVANE unset (so zutra takes its directory from the command line).
Child runChild(const std::vector<std::string>& args, const std::string& cwd, bool captureErr = false) {
    Child c;
    int pipefd[2] = {-1, -1};
    if (captureErr && ::pipe(pipefd) != 0) return c;
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (captureErr) {
            ::dup2(pipefd[1], 2);
            ::close(pipefd[0]);
            ::close(pipefd[1]);
        }
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::unsetenv("ORVANE");
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (captureErr) {
        ::close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) c.err.append(buf, static_cast<std::size_t>(n));
        ::close(pipefd[0]);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) < 0) return c;
    c.wall = seconds(start, Clock::now());
    c.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    c.maxrssKb = ru.ru_maxrss;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

struct Series {
    std::vector<double> times;
    long maxrssKb = 0;
    double min() const { return *std::min_element(times.begin(), times.end()); }
    double median() const {
        std::vector<double> t = times;
        std::sort(t.begin(), t.end());
        std::size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }
};

// Whether two files hold the same bytes, read in small pieces: this process
// stays small, since a child's peak memory counts what it shares with this
// process until it starts its program.
bool sameFiles(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    static char ba[65536], bb[65536];
    while (same) {
        std::size_t na = std::fread(ba, 1, sizeof ba, fa);
        std::size_t nb = std::fread(bb, 1, sizeof bb, fb);
        same = na == nb && std::memcmp(ba, bb, na) == 0;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

std::uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void removeTree(const std::string& dir) {
    runChild({"rm", "-rf", dir}, "/");
}

// "Collected : N" of a callgrind run; 0 when it is missing.
unsigned long long collected(const std::string& err) {
    auto p = err.find("Collected : ");
    return p == std::string::npos ? 0 : std::strtoull(err.c_str() + p + 12, nullptr, 10);
}

std::string machine(const std::string& dir) {
    std::string model = "unknown CPU";
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    long long memKb = 0;
    std::ifstream mem("/proc/meminfo");
    for (std::string line; std::getline(mem, line);)
        if (line.rfind("MemTotal:", 0) == 0) memKb = std::atoll(line.c_str() + 9);
    struct utsname u {};
    ::uname(&u);
    struct statfs fs {};
    std::string fsType = "unknown";
    if (::statfs(dir.c_str(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53: fsType = "ext4"; break;
        case 0x01021994: fsType = "tmpfs"; break;
        case 0x794C7630: fsType = "overlayfs"; break;
        case 0x58465342: fsType = "xfs"; break;
        case 0x9123683E: fsType = "btrfs"; break;
        default: break;
        }
    }
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s, %ld CPUs, %.1f GiB RAM, %s %s; files on %s (%s)", model.c_str(),
                  ::sysconf(_SC_NPROCESSORS_ONLN), memKb / 1048576.0, u.sysname, u.release, dir.c_str(),
                  fsType.c_str());
    return buf;
}

// Whether this build exports the BBS file areas, the one section that reads
// all of FILEAREA.ORV; until then only its header is read.
bool exportsFileAreas() {
    const setup::Section* areas = shell::findSection("File area");
    return areas && areas->exports() && shell::categoryOf(*areas) >= 0;
}

struct SizeResult {
    std::size_t records = 0;
    std::vector<std::string> recordFiles;
    double binaryMb = 0, iniMb = 0;
    Series exp, imp, cat, cp, cpSync, inih;
    Series expAgain;  // exports after the imports, records in index order
    Series expCpu, impCpu, inihCpu;  // CPU time of the same runs
    unsigned long long irExport = 0, irImport = 0, irInih = 0;
    bool roundTrip = false;
};

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// ZUTRA_BENCH_KEEP=1: the generated directories stay for a look afterwards.
bool keepDirectories() { return !env("ZUTRA_BENCH_KEEP", "").empty(); }

std::string sizeLabel(std::size_t n) {
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

// One size: generate, time, count. False when a step failed (it says which).
bool measure(const std::string& base, std::size_t records, int runs, bool callgrind, SizeResult& res) {
    const std::string dir = base + "/" + std::to_string(records) + "/";
    const std::string copy = base + "/copy/";
    ::mkdir(dir.c_str(), 0755);
    bench::Generated gen;
    if (!bench::generateDirectory(dir, ZUTRA_EXAMPLE_DIR "/", records, gen)) {
        std::printf("could not write the directory %s\n", dir.c_str());
        return false;
    }
    ::malloc_trim(0);  // the generator's buffers: see sameFiles()
    res.records = records;
    res.recordFiles = gen.recordFiles;
    // The I/O floor copies what the export reads in full.
    std::vector<std::string> floorFiles;
    for (const std::string& f : gen.files)
        if (f != "FILEAREA.ORV" || exportsFileAreas()) floorFiles.push_back(f);
    std::uint64_t binaryBytes = 0;
    for (const std::string& f : floorFiles) binaryBytes += fileSize(dir + f);
    res.binaryMb = binaryBytes / 1e6;

    const std::string ini = dir + "ORVANE.INI";
    const std::vector<std::string> exportArgs = {ZUTRA_PROGRAM, "EXPORT:" + dir};
    const std::vector<std::string> importArgs = {ZUTRA_PROGRAM, "IMPORT:" + dir};
    auto check = [&](const Child& c, const char* what) {
        if (c.status == 0) return true;
        std::printf("%zu records: %s ended with status %d\n", records, what, c.status);
        return false;
    };

    // Exports first: the imports rewrite the record files in index order,
    // which would make later exports read them front to back.
    for (int i = 0; i < runs; ++i) {
        Child c = runChild(exportArgs, base);
        if (!check(c, "export")) return false;
        res.exp.times.push_back(c.wall);
        res.expCpu.times.push_back(c.cpu);
        res.exp.maxrssKb = std::max(res.exp.maxrssKb, c.maxrssKb);
    }
    res.iniMb = fileSize(ini) / 1e6;
    const std::string first = base + "/FIRST.INI";
    if (!check(runChild({"cp", ini, first}, base), "cp of the INI file")) return false;

    for (int i = 0; i < runs; ++i) {
        Child c = runChild({"cat", ini}, base);
        if (!check(c, "cat")) return false;
        res.cat.times.push_back(c.wall);

        removeTree(copy);
        ::mkdir(copy.c_str(), 0755);
        std::vector<std::string> args = {"cp"};
        for (const std::string& f : floorFiles) args.push_back(dir + f);
        args.push_back(copy);
        c = runChild(args, base);
        if (!check(c, "cp")) return false;
        res.cp.times.push_back(c.wall);

        c = runChild({ZUTRA_INIH, ini}, base);
        if (!check(c, "inih")) return false;
        res.inih.times.push_back(c.wall);
        res.inihCpu.times.push_back(c.cpu);

        // The same copy made durable, as every import makes its files.
        removeTree(copy);
        ::mkdir(copy.c_str(), 0755);
        std::string script = "cp";
        for (const std::string& f : floorFiles) script += " '" + dir + f + "'";
        script += " '" + copy + "' && sync '" + copy + "'*";
        c = runChild({"sh", "-c", script}, base);
        if (!check(c, "cp and sync")) return false;
        res.cpSync.times.push_back(c.wall);
    }
    removeTree(copy);

    for (int i = 0; i < runs; ++i) {
        Child c = runChild(importArgs, base);
        // Status 2 would mean log entries: the generated data is meant to
        // import without a single one.
        if (!check(c, "import")) return false;
        res.imp.times.push_back(c.wall);
        res.impCpu.times.push_back(c.cpu);
        res.imp.maxrssKb = std::max(res.imp.maxrssKb, c.maxrssKb);
    }

    if (callgrind) {
        auto count = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"});
            Child c = runChild(args, base, true);
            return c.status == 0 ? collected(c.err) : 0;
        };
        res.irExport = count(exportArgs);
        res.irImport = count(importArgs);
        res.irInih = count({ZUTRA_INIH, ini});
    }

    // The round trip: what the imports wrote exports as the same text. The
    // imports wrote the records in index order, so these exports read them
    // front to back.
    for (int i = 0; i < runs; ++i) {
        Child c = runChild(exportArgs, base);
        if (!check(c, "export after the imports")) return false;
        res.expAgain.times.push_back(c.wall);
    }
    res.roundTrip = sameFiles(ini, first);
    ::unlink(first.c_str());
    if (!res.roundTrip) std::printf("%zu records: the export after the imports differs\n", records);
    if (!keepDirectories()) removeTree(dir);
    return res.roundTrip;
}

void printSeries(const char* what, const std::vector<SizeResult>& all, Series SizeResult::*s) {
    std::printf("  %-22s", what);
    for (const SizeResult& r : all) std::printf("  %8.3f %8.3f", (r.*s).min(), (r.*s).median());
    std::printf("\n");
}

int benchmark() {
    const int runs = std::max(1, std::atoi(env("ZUTRA_BENCH_RUNS", "5").c_str()));
    std::vector<std::size_t> sizes;
    {
        std::string list = env("ZUTRA_BENCH_SIZES", "1000,10000,65536");
        for (std::size_t p = 0; p < list.size();) {
            std::size_t q = list.find(',', p);
            if (q == std::string::npos) q = list.size();
            sizes.push_back(std::strtoul(list.substr(p, q - p).c_str(), nullptr, 10));
            p = q + 1;
        }
    }
    const bool callgrind = env("ZUTRA_BENCH_CALLGRIND", "1") != "0";
    const std::size_t mid = sizes[sizes.size() / 2];

    std::string templ = env("TMPDIR", "/tmp") + "/zutra-bench-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::printf("cannot create a directory under %s\n", env("TMPDIR", "/tmp").c_str());
        return 1;
    }
    std::printf("Machine: %s\n", machine(templ).c_str());

    std::vector<SizeResult> all;
    for (std::size_t n : sizes) {
        SizeResult r;
        std::fflush(stdout);
        std::fprintf(stderr, "%s records...\n", sizeLabel(n).c_str());
        if (!measure(templ, n, runs, callgrind && n == mid, r)) {
            if (keepDirectories()) std::printf("kept %s\n", templ.c_str());
            else removeTree(templ);
            return 1;
        }
        all.push_back(std::move(r));
    }
    if (keepDirectories()) std::printf("Kept the directories in %s\n", templ.c_str());
    else removeTree(templ);

    const SizeResult& first = all.front();
    std::printf("Record files:");
    for (const std::string& f : first.recordFiles) std::printf(" %s", f.c_str());
    std::printf(", each with the number of records below; %d export-system slots; FILEAREA.ORV with "
                "%zu areas%s.\n",
                bench::kSystems, bench::kFileAreas,
                exportsFileAreas() ? "" : " (only its header is read: no BBS file area export yet)");
    std::printf("Seconds, minimum and median of %d runs, each a process of its own, page cache warm.\n\n", runs);
    std::printf("  %-22s", "records");
    for (const SizeResult& r : all) std::printf("  %17s", sizeLabel(r.records).c_str());
    std::printf("\n  %-22s", "binary MB / INI MB");
    for (const SizeResult& r : all) {
        char b[32];
        std::snprintf(b, sizeof b, "%.1f / %.1f", r.binaryMb, r.iniMb);
        std::printf("  %17s", b);
    }
    std::printf("\n  %-22s", "");
    for (std::size_t i = 0; i < all.size(); ++i) std::printf("  %8s %8s", "min", "median");
    std::printf("\n");
    printSeries("zutra export", all, &SizeResult::exp);
    printSeries("zutra import", all, &SizeResult::imp);
    printSeries("export after import", all, &SizeResult::expAgain);
    printSeries("cat INI", all, &SizeResult::cat);
    printSeries("cp binary files", all, &SizeResult::cp);
    printSeries("inih parse of INI", all, &SizeResult::inih);
    printSeries("cp + sync (not floor)", all, &SizeResult::cpSync);
    std::printf("  CPU time (user + system) of the same runs:\n");
    printSeries("zutra export CPU", all, &SizeResult::expCpu);
    printSeries("zutra import CPU", all, &SizeResult::impCpu);
    printSeries("inih parse CPU", all, &SizeResult::inihCpu);

    std::printf("\n  %-22s", "peak RSS export, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.exp.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS import, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.imp.maxrssKb / 1024.0);
    std::printf("\n");

    for (const SizeResult& r : all) {
        if (!r.irImport) continue;
        std::printf("\nInstructions (callgrind), %s records: export %.1f M, import %.1f M, inih parse %.1f M;"
                    " import / inih %.2f\n",
                    sizeLabel(r.records).c_str(), r.irExport / 1e6, r.irImport / 1e6, r.irInih / 1e6,
                    r.irInih ? static_cast<double>(r.irImport) / r.irInih : 0.0);
    }

    // Ratios of medians.
    std::printf("\nRatios (medians)");
    std::printf("\n  %-38s", "records");
    for (const SizeResult& r : all) std::printf("  %8s", sizeLabel(r.records).c_str());
    auto row = [&](const char* what, auto f) {
        std::printf("\n  %-38s", what);
        for (const SizeResult& r : all) std::printf("  %8.2f", f(r));
    };
    row("import / inih parse        (<= 1.0)", [](const SizeResult& r) { return r.imp.median() / r.inih.median(); });
    row("export / (cat INI + cp)    (<= 3.0)",
        [](const SizeResult& r) { return r.exp.median() / (r.cat.median() + r.cp.median()); });
    row("  export after import",
        [](const SizeResult& r) { return r.expAgain.median() / (r.cat.median() + r.cp.median()); });
    row("import / (cat INI + cp)", [](const SizeResult& r) { return r.imp.median() / (r.cat.median() + r.cp.median()); });
    // Other work on the machine only ever adds time: the minima are the
    // steadier figures where the medians scatter.
    std::printf("\n\nRatios (minima)");
    std::printf("\n  %-38s", "records");
    for (const SizeResult& r : all) std::printf("  %8s", sizeLabel(r.records).c_str());
    row("import / inih parse", [](const SizeResult& r) { return r.imp.min() / r.inih.min(); });
    row("export / (cat INI + cp)", [](const SizeResult& r) { return r.exp.min() / (r.cat.min() + r.cp.min()); });
    row("  export after import", [](const SizeResult& r) { return r.expAgain.min() / (r.cat.min() + r.cp.min()); });
    std::printf("\n");
    // Growth: cost per record at the largest size over that at the next one.
    if (all.size() >= 2) {
        const SizeResult& big = all.back();
        const SizeResult& small = all[all.size() - 2];
        auto growth = [&](Series SizeResult::*s) {
            return ((big.*s).median() / big.records) / ((small.*s).median() / small.records);
        };
        std::printf("\nGrowth, time per record at %s over that at %s (<= 1.3): export %.2f, import %.2f"
                    " (inih %.2f, cat %.2f, cp %.2f)\n",
                    sizeLabel(big.records).c_str(), sizeLabel(small.records).c_str(), growth(&SizeResult::exp),
                    growth(&SizeResult::imp), growth(&SizeResult::inih), growth(&SizeResult::cat),
                    growth(&SizeResult::cp));
    }
    std::printf("Peak import memory at %s records: %.1f MiB (< 64 MiB)\n", sizeLabel(all.back().records).c_str(),
                all.back().imp.maxrssKb / 1024.0);
    std::printf("Round trip: every export after the imports was byte-identical to the first.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "generate") == 0) {
        bench::Generated gen;
        std::string dir = argv[2];
        if (dir.empty() || dir.back() != '/') dir += '/';
        ::mkdir(dir.c_str(), 0755);  // an existing one is written into
        if (bench::generateDirectory(dir, ZUTRA_EXAMPLE_DIR "/", std::strtoul(argv[3], nullptr, 10), gen)) return 0;
        std::fprintf(stderr, "could not write the directory %s\n", dir.c_str());
        return 1;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: zutra_bench [generate DIR COUNT]\n");
        return 2;
    }
    return benchmark();
}
