// The benchmark behind `make bench`. For each size it generates a processor
// directory (bench/generate.cpp: every record file of its table with that
// many records, 255 export-system slots, 64,000 BBS file areas), then runs,
// each as a process of its own and several times:
//   export   zutra EXPORT:<dir>, unattended, every category
//   import   zutra IMPORT:<dir> of that export
//   plan     zutra PLAN:<dir> of that export, before the imports: the whole
//            import on the copy in memory and what it would change (the
//            generated files hold their records out of index order, so it
//            pairs and compares every record)
//   verify   zutra VERIFY:<dir>, also before the imports: the export, its
//            import into the copy in memory and the comparison of every
//            record with its copy (the imports move every record and clear
//            bytes no key carries, so most records differ)
//   again    the export once more, from the files the import wrote
//   utf8     the export with UTF8, each run right before one of `again`,
//            and the import of that UTF-8 file, each run in a pair with
//            one more import of the first export
//   cat      cat of the exported INI file            } the I/O floor
//   cp       cp of the binary files the export reads }
//   inih     the inih library parsing the same INI file (bench/inih_parse.cpp)
//   get, set GET: and SET: of one key of one fileecho area (the largest
//            record file), beside the export of that category alone
//            (EXPORT: ONLY:fileecho) and the import of that export
//   floors   plain loops over the bytes a run moves (floorLoop): reading the
//            binary files and writing + syncing the INI file (export);
//            reading the INI file and writing + syncing the binary files
//            (import); reading FAREAS.IDX and one record (GET:)
//   1 CPU    the export and the import on the first processor alone, as
//            `taskset -c 0` runs them; the import also with ZUTRA_THREADS=1
//            on every processor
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
// ZUTRA_BENCH_SIZES (default "1000,10000,20000,65536"; the lower mid size
// is the one counted by callgrind), ZUTRA_BENCH_CALLGRIND=0 (skip the instruction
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
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/generate.hpp"
#include "records/framework.hpp"
#include "engine/catalogue.hpp"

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
Child runChild(const std::vector<std::string>& args, const std::string& cwd, bool captureErr = false,
               bool oneCore = false) {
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
        if (oneCore) {
            // As `taskset -c 0`: the program and every thread it starts
            // share the first processor.
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(125);
        }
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
    const setup::Section* areas = engine::findSection("File area");
    return areas && areas->exports() && engine::categoryOf(*areas) >= 0;
}

struct SizeResult {
    std::size_t records = 0;
    std::vector<std::string> recordFiles;
    double binaryMb = 0, iniMb = 0;
    Series exp, imp, plan, verify, cat, cp, cpSync, inih;
    Series expAgain;  // exports after the imports, records in index order
    // After the imports: UTF8 exports in pairs with the exports above, and
    // imports of that file in pairs with imports of the first export.
    Series expUtf8, impUtf8, impAgain;
    Series expCpu, impCpu, inihCpu;  // CPU time of the same runs
    Series expAgainCpu, expUtf8Cpu, impUtf8Cpu, impAgainCpu;
    // One key of one fileecho area: GET:, SET:, and what they are held to,
    // the export of the fileecho category alone and the import of it.
    Series get, set, expOne, impOne;
    // The plain loops over the same bytes (see floorLoop), the runs on one
    // processor, and what GET: of one record costs at the least.
    Series floorExp, floorImp, floorGet, expCore, impCore;
    // The import with ZUTRA_THREADS=1 on every processor: what its threads
    // gain, apart from what one processor loses.
    Series impThread;
    unsigned long long irExport = 0, irImport = 0, irInih = 0;
    unsigned long long irExportUtf8 = 0, irImportUtf8 = 0;  // the UTF8 export and its import
    bool roundTrip = false;
};

// This program, for the floor loops it runs as children of their own.
std::string self() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("zutra_bench");
}

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// ZUTRA_BENCH_KEEP=1: the generated directories stay for a look afterwards.
bool keepDirectories() { return !env("ZUTRA_BENCH_KEEP", "").empty(); }

std::string sizeLabel(std::size_t n) {
    // Copied digit by digit with a comma before each group of three: GCC 12
    // at -O3 misreads an insert into the string as an overlapping copy.
    const std::string digits = std::to_string(n);
    std::string s;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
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
    {
        std::ofstream list(dir + "FLOOR.LST");
        for (const std::string& f : floorFiles) list << f << "\n";
    }
    const std::string me = self();
    const std::vector<std::string> exportArgs = {ZUTRA_PROGRAM, "EXPORT:" + dir};
    const std::vector<std::string> importArgs = {ZUTRA_PROGRAM, "IMPORT:" + dir};
    const std::vector<std::string> importOneThreadArgs = {"env", "ZUTRA_THREADS=1", ZUTRA_PROGRAM, "IMPORT:" + dir};
    const std::vector<std::string> exportUtf8Args = {ZUTRA_PROGRAM, "UTF8", "EXPORT:" + dir};
    const std::vector<std::string> planArgs = {ZUTRA_PROGRAM, "QUIET", "PLAN:" + dir};
    const std::vector<std::string> verifyArgs = {ZUTRA_PROGRAM, "VERIFY:" + dir};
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
        c = runChild(exportArgs, base, false, true);
        if (!check(c, "export on one processor")) return false;
        res.expCore.times.push_back(c.wall);
        res.expCore.maxrssKb = std::max(res.expCore.maxrssKb, c.maxrssKb);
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

        // The plain loops: what an export and an import move, and nothing else.
        const std::string floorIni = base + "/FLOOR.INI";
        c = runChild({me, "floor", "export", dir, ini, floorIni}, base);
        if (!check(c, "the plain export loop")) return false;
        res.floorExp.times.push_back(c.wall);
        ::unlink(floorIni.c_str());
        removeTree(copy);
        ::mkdir(copy.c_str(), 0755);
        c = runChild({me, "floor", "import", dir, ini, copy}, base);
        if (!check(c, "the plain import loop")) return false;
        res.floorImp.times.push_back(c.wall);
    }
    removeTree(copy);

    // PLAN: ends with 3: the import would move the records into index order.
    for (int i = 0; i < runs; ++i) {
        Child c = runChild(planArgs, base);
        if (c.status != 3 && !check(c, "plan")) return false;
        res.plan.times.push_back(c.wall);
        res.plan.maxrssKb = std::max(res.plan.maxrssKb, c.maxrssKb);
    }

    // VERIFY: ends with 0: every difference the round trip makes is one the
    // tool makes on purpose.
    for (int i = 0; i < runs; ++i) {
        Child c = runChild(verifyArgs, base);
        if (!check(c, "verify")) return false;
        res.verify.times.push_back(c.wall);
        res.verify.maxrssKb = std::max(res.verify.maxrssKb, c.maxrssKb);
    }

    for (int i = 0; i < runs; ++i) {
        Child c = runChild(importArgs, base);
        // Status 2 would mean log entries: the generated data is meant to
        // import without a single one.
        if (!check(c, "import")) return false;
        res.imp.times.push_back(c.wall);
        res.impCpu.times.push_back(c.cpu);
        res.imp.maxrssKb = std::max(res.imp.maxrssKb, c.maxrssKb);
        c = runChild(importArgs, base, false, true);
        if (!check(c, "import on one processor")) return false;
        res.impCore.times.push_back(c.wall);
        res.impCore.maxrssKb = std::max(res.impCore.maxrssKb, c.maxrssKb);
        c = runChild(importOneThreadArgs, base);
        if (!check(c, "import on one thread")) return false;
        res.impThread.times.push_back(c.wall);
        res.impThread.maxrssKb = std::max(res.impThread.maxrssKb, c.maxrssKb);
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
        // The UTF8 export, then the import of its file (which writes the
        // same files); the exports below write the INI file anew.
        res.irExportUtf8 = count(exportUtf8Args);
        res.irImportUtf8 = count(importArgs);
    }

    // The round trip: what the imports wrote exports as the same text. The
    // imports wrote the records in index order, so these exports read them
    // front to back. Each goes with an export in UTF-8 right before it, from
    // the same files: the pairs share whatever else the machine is doing.
    const std::string utf8Ini = base + "/UTF8.INI";
    for (int i = 0; i < runs; ++i) {
        Child c = runChild(exportUtf8Args, base);
        if (!check(c, "UTF8 export")) return false;
        res.expUtf8.times.push_back(c.wall);
        res.expUtf8Cpu.times.push_back(c.cpu);
        if (i == 0 && !check(runChild({"cp", ini, utf8Ini}, base), "cp of the UTF-8 file")) return false;
        c = runChild(exportArgs, base);
        if (!check(c, "export after the imports")) return false;
        res.expAgain.times.push_back(c.wall);
        res.expAgainCpu.times.push_back(c.cpu);
    }
    res.roundTrip = sameFiles(ini, first);

    // Imports of the UTF-8 file in pairs with imports of the default one,
    // the UTF-8 one last.
    for (int i = 0; i < runs && res.roundTrip; ++i) {
        for (bool utf8 : {false, true}) {
            if (!check(runChild({"cp", utf8 ? utf8Ini : first, ini}, base), "cp of an INI file")) return false;
            Child c = runChild(importArgs, base);
            if (!check(c, utf8 ? "import of the UTF8 export" : "import again")) return false;
            Series& s = utf8 ? res.impUtf8 : res.impAgain;
            s.times.push_back(c.wall);
            s.maxrssKb = std::max(s.maxrssKb, c.maxrssKb);
            (utf8 ? res.impUtf8Cpu : res.impAgainCpu).times.push_back(c.cpu);
        }
    }
    ::unlink(utf8Ini.c_str());
    // What the imports of the UTF-8 file wrote is what the others wrote.
    if (res.roundTrip) {
        if (!check(runChild(exportArgs, base), "export after the UTF-8 imports")) return false;
    }
    res.roundTrip = res.roundTrip && sameFiles(ini, first);
    // One value in the largest record file: the first fileecho area of the
    // export, its "Max days" set to another value each run.
    std::string tag;
    {
        std::ifstream in(first, std::ios::binary);
        bool inSection = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "[File echo]") inSection = true;
            else if (inSection && line.rfind("Tag=\"", 0) == 0) {
                tag = line.substr(5, line.size() - 6);
                break;
            }
        }
    }
    ::unlink(first.c_str());
    if (tag.empty()) {
        std::printf("%zu records: the export has no fileecho area\n", records);
        return false;
    }
    std::string escaped;
    for (char ch : tag) {
        if (ch == '/' || ch == '\\') escaped += '\\';
        escaped += ch;
    }
    const std::string key = "File echo/" + escaped + "/Max days";
    const std::string one = base + "/FILEECHO.INI";
    for (int i = 0; i < runs; ++i) {
        Child c = runChild({ZUTRA_PROGRAM, "EXPORT:" + dir, "ONLY:fileecho", "INI:" + one}, base);
        if (!check(c, "export of the fileecho category")) return false;
        res.expOne.times.push_back(c.wall);
        res.expOne.maxrssKb = std::max(res.expOne.maxrssKb, c.maxrssKb);
        c = runChild({ZUTRA_PROGRAM, "IMPORT:" + dir, "INI:" + one}, base);
        if (!check(c, "import of the fileecho category")) return false;
        res.impOne.times.push_back(c.wall);
        res.impOne.maxrssKb = std::max(res.impOne.maxrssKb, c.maxrssKb);
        c = runChild({ZUTRA_PROGRAM, "GET:" + dir, key}, base);
        if (!check(c, "GET:")) return false;
        res.get.times.push_back(c.wall);
        res.get.maxrssKb = std::max(res.get.maxrssKb, c.maxrssKb);
        c = runChild({me, "floor", "get", dir + "FAREAS.IDX", dir + "FAREAS.ORV",
                      std::to_string(records::recordSize(records::kFileEchoFile, bench::kSystems))},
                     base);
        if (!check(c, "reading the index and one record")) return false;
        res.floorGet.times.push_back(c.wall);
        c = runChild({ZUTRA_PROGRAM, "SET:" + dir, key + "=" + std::to_string(100 + i)}, base);
        if (!check(c, "SET:")) return false;
        res.set.times.push_back(c.wall);
        res.set.maxrssKb = std::max(res.set.maxrssKb, c.maxrssKb);
    }
    ::unlink(one.c_str());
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
        std::string list = env("ZUTRA_BENCH_SIZES", "1000,10000,20000,65536");
        for (std::size_t p = 0; p < list.size();) {
            std::size_t q = list.find(',', p);
            if (q == std::string::npos) q = list.size();
            sizes.push_back(std::strtoul(list.substr(p, q - p).c_str(), nullptr, 10));
            p = q + 1;
        }
    }
    const bool callgrind = env("ZUTRA_BENCH_CALLGRIND", "1") != "0";
    const std::size_t mid = sizes[(sizes.size() - 1) / 2];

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
    printSeries("zutra PLAN:", all, &SizeResult::plan);
    printSeries("zutra VERIFY:", all, &SizeResult::verify);
    printSeries("export after import", all, &SizeResult::expAgain);
    printSeries("UTF8 export", all, &SizeResult::expUtf8);
    printSeries("import again", all, &SizeResult::impAgain);
    printSeries("UTF8 import", all, &SizeResult::impUtf8);
    printSeries("cat INI", all, &SizeResult::cat);
    printSeries("cp binary files", all, &SizeResult::cp);
    printSeries("inih parse of INI", all, &SizeResult::inih);
    printSeries("cp + sync (not floor)", all, &SizeResult::cpSync);
    printSeries("plain export loop", all, &SizeResult::floorExp);
    printSeries("plain import loop", all, &SizeResult::floorImp);
    printSeries("export, one processor", all, &SizeResult::expCore);
    printSeries("import, one processor", all, &SizeResult::impCore);
    printSeries("import, one thread", all, &SizeResult::impThread);
    printSeries("export ONLY:fileecho", all, &SizeResult::expOne);
    printSeries("import of that", all, &SizeResult::impOne);
    printSeries("GET: one fileecho key", all, &SizeResult::get);
    printSeries("index + one record", all, &SizeResult::floorGet);
    printSeries("SET: one fileecho key", all, &SizeResult::set);
    std::printf("  CPU time (user + system) of the same runs:\n");
    printSeries("zutra export CPU", all, &SizeResult::expCpu);
    printSeries("zutra import CPU", all, &SizeResult::impCpu);
    printSeries("inih parse CPU", all, &SizeResult::inihCpu);
    printSeries("export after import CPU", all, &SizeResult::expAgainCpu);
    printSeries("UTF8 export CPU", all, &SizeResult::expUtf8Cpu);
    printSeries("import again CPU", all, &SizeResult::impAgainCpu);
    printSeries("UTF8 import CPU", all, &SizeResult::impUtf8Cpu);

    std::printf("\n  %-22s", "peak RSS export, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.exp.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS export 1 CPU");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.expCore.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS import, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.imp.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS import 1 CPU");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.impCore.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS UTF8 import");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.impUtf8.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS GET:, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.get.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS SET:, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.set.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS PLAN:, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.plan.maxrssKb / 1024.0);
    std::printf("\n  %-22s", "peak RSS VERIFY:, MiB");
    for (const SizeResult& r : all) std::printf("  %17.1f", r.verify.maxrssKb / 1024.0);
    std::printf("\n");

    for (const SizeResult& r : all) {
        if (!r.irImport) continue;
        std::printf("\nInstructions (callgrind), %s records: export %.1f M, import %.1f M, inih parse %.1f M;"
                    " import / inih %.2f\n",
                    sizeLabel(r.records).c_str(), r.irExport / 1e6, r.irImport / 1e6, r.irInih / 1e6,
                    r.irInih ? static_cast<double>(r.irImport) / r.irInih : 0.0);
        std::printf("Instructions (callgrind), %s records: UTF8 export %.1f M, UTF8 import %.1f M;"
                    " UTF8 / default: export %.2f, import %.2f (<= 1.2)\n",
                    sizeLabel(r.records).c_str(), r.irExportUtf8 / 1e6, r.irImportUtf8 / 1e6,
                    r.irExport ? static_cast<double>(r.irExportUtf8) / r.irExport : 0.0,
                    static_cast<double>(r.irImportUtf8) / r.irImport);
    }

    // Ratios of medians.
    std::printf("\nRatios (medians)");
    std::printf("\n  %-38s", "records");
    for (const SizeResult& r : all) std::printf("  %8s", sizeLabel(r.records).c_str());
    auto row = [&](const char* what, auto f) {
        std::printf("\n  %-38s", what);
        for (const SizeResult& r : all) std::printf("  %8.2f", f(r));
    };
    row("import / inih parse        (<= 0.6)", [](const SizeResult& r) { return r.imp.median() / r.inih.median(); });
    row("import / plain import loop (<= 1.2)",
        [](const SizeResult& r) { return r.imp.median() / r.floorImp.median(); });
    row("export / plain export loop (<= 2.0)",
        [](const SizeResult& r) { return r.exp.median() / r.floorExp.median(); });
    row("GET: / index + record      (<= 10)",
        [](const SizeResult& r) { return r.get.median() / r.floorGet.median(); });
    row("export, one processor / all", [](const SizeResult& r) { return r.expCore.median() / r.exp.median(); });
    row("import, one processor / all", [](const SizeResult& r) { return r.impCore.median() / r.imp.median(); });
    row("import, one thread / all", [](const SizeResult& r) { return r.impThread.median() / r.imp.median(); });
    row("export / (cat INI + cp)    (<= 3.0)",
        [](const SizeResult& r) { return r.exp.median() / (r.cat.median() + r.cp.median()); });
    row("  export after import",
        [](const SizeResult& r) { return r.expAgain.median() / (r.cat.median() + r.cp.median()); });
    row("import / (cat INI + cp)", [](const SizeResult& r) { return r.imp.median() / (r.cat.median() + r.cp.median()); });
    row("UTF8 export / export again (<= 1.2)",
        [](const SizeResult& r) { return r.expUtf8.median() / r.expAgain.median(); });
    row("UTF8 import / import again (<= 1.2)",
        [](const SizeResult& r) { return r.impUtf8.median() / r.impAgain.median(); });
    row("GET: / export ONLY:fileecho (<= 1.0)", [](const SizeResult& r) { return r.get.median() / r.expOne.median(); });
    row("SET: / (that + import)     (<= 1.0)",
        [](const SizeResult& r) { return r.set.median() / (r.expOne.median() + r.impOne.median()); });
    row("PLAN: / import             (<= 3.0)", [](const SizeResult& r) { return r.plan.median() / r.imp.median(); });
    row("VERIFY: / (export + import) (<= 3.0)",
        [](const SizeResult& r) { return r.verify.median() / (r.exp.median() + r.imp.median()); });
    // Other work on the machine only ever adds time: the minima are the
    // steadier figures where the medians scatter.
    std::printf("\n\nRatios (minima)");
    std::printf("\n  %-38s", "records");
    for (const SizeResult& r : all) std::printf("  %8s", sizeLabel(r.records).c_str());
    row("import / inih parse", [](const SizeResult& r) { return r.imp.min() / r.inih.min(); });
    row("import / plain import loop", [](const SizeResult& r) { return r.imp.min() / r.floorImp.min(); });
    row("export / plain export loop", [](const SizeResult& r) { return r.exp.min() / r.floorExp.min(); });
    row("GET: / index + record", [](const SizeResult& r) { return r.get.min() / r.floorGet.min(); });
    row("export / (cat INI + cp)", [](const SizeResult& r) { return r.exp.min() / (r.cat.min() + r.cp.min()); });
    row("  export after import", [](const SizeResult& r) { return r.expAgain.min() / (r.cat.min() + r.cp.min()); });
    row("UTF8 export / export again", [](const SizeResult& r) { return r.expUtf8.min() / r.expAgain.min(); });
    row("UTF8 import / import again", [](const SizeResult& r) { return r.impUtf8.min() / r.impAgain.min(); });
    std::printf("\n\nRatios (CPU time, medians)");
    std::printf("\n  %-38s", "records");
    for (const SizeResult& r : all) std::printf("  %8s", sizeLabel(r.records).c_str());
    row("UTF8 export / export again",
        [](const SizeResult& r) { return r.expUtf8Cpu.median() / r.expAgainCpu.median(); });
    row("UTF8 import / import again",
        [](const SizeResult& r) { return r.impUtf8Cpu.median() / r.impAgainCpu.median(); });
    row("GET: / export ONLY:fileecho", [](const SizeResult& r) { return r.get.min() / r.expOne.min(); });
    row("SET: / (that + import)", [](const SizeResult& r) { return r.set.min() / (r.expOne.min() + r.impOne.min()); });
    row("PLAN: / import", [](const SizeResult& r) { return r.plan.min() / r.imp.min(); });
    row("VERIFY: / (export + import)", [](const SizeResult& r) { return r.verify.min() / (r.exp.min() + r.imp.min()); });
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
    std::printf("Peak memory at %s records: export %.1f MiB, import %.1f MiB (< 32 MiB)\n",
                sizeLabel(all.back().records).c_str(), all.back().exp.maxrssKb / 1024.0,
                all.back().imp.maxrssKb / 1024.0);
    std::printf("Peak PLAN: memory at %s records: %.1f MiB (< 256 MiB)\n", sizeLabel(all.back().records).c_str(),
                all.back().plan.maxrssKb / 1024.0);
    std::printf("Peak VERIFY: memory at %s records: %.1f MiB (< 256 MiB)\n", sizeLabel(all.back().records).c_str(),
                all.back().verify.maxrssKb / 1024.0);
    std::printf("Round trip: every export after the imports was byte-identical to the first.\n");
    return 0;
}

// ---- the plain loops (floors) ----

// Reads a file front to back in pieces of 1 MiB; false on an error.
bool readThrough(const std::string& path, std::vector<char>& buf) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
    }
    ::close(fd);
    return n == 0;
}

// Copies `from` to a new file `to` in pieces of 1 MiB and syncs it.
bool copyAndSync(const std::string& from, const std::string& to, std::vector<char>& buf) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    ssize_t n = 0;
    while (ok && (n = ::read(in, buf.data(), buf.size())) > 0)
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            ok = w > 0;
            done += w;
        }
    ok = ok && n == 0 && ::fsync(out) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    return ok;
}

// The floors, each a plain loop over the bytes a run of zutra moves:
//   floor export DIR INI OUT   reads the binary files listed in DIR/FLOOR.LST,
//                              then writes INI's bytes to OUT and syncs it
//   floor import DIR INI OUT   reads INI, then writes each listed binary file
//                              to the folder OUT and syncs each
//   floor get IDX ORV SIZE     reads IDX whole and the record of the middle
//                              entry's number (SIZE-byte records)
int floorLoop(int argc, char** argv) {
    std::vector<char> buf(std::size_t{1} << 20);
    const std::string what = argv[2];
    if (what == "get" && argc == 6) {
        std::vector<std::uint8_t> idx;
        std::FILE* f = std::fopen(argv[3], "rb");
        if (!f) return 1;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) idx.insert(idx.end(), buf.data(), buf.data() + n);
        std::fclose(f);
        const std::size_t entry = 44, size = std::strtoul(argv[5], nullptr, 10);
        if (idx.size() < entry) return 1;
        const std::size_t mid = idx.size() / entry / 2 * entry;
        const unsigned number = idx[mid + entry - 2] | idx[mid + entry - 1] << 8;
        int fd = ::open(argv[4], O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        ssize_t got = ::pread(fd, buf.data(), size, static_cast<off_t>(number) * static_cast<off_t>(size));
        ::close(fd);
        return got >= 0 ? 0 : 1;
    }
    if ((what != "export" && what != "import") || argc != 6) return 2;
    const std::string dir = argv[3], ini = argv[4], out = argv[5];
    std::vector<std::string> files;
    std::ifstream list(dir + "FLOOR.LST");
    for (std::string line; std::getline(list, line);) files.push_back(line);
    if (what == "export") {
        for (const std::string& f : files)
            if (!readThrough(dir + f, buf)) return 1;
        return copyAndSync(ini, out, buf) ? 0 : 1;
    }
    if (!readThrough(ini, buf)) return 1;
    for (const std::string& f : files)
        if (!copyAndSync(dir + f, out + f, buf)) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "floor") == 0) return floorLoop(argc, argv);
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
