// Record-file benchmark. Generates FAREAS with 1,024, 8,192 and 65,536 areas
// of 255 export-system slots (2,535-byte records, a few slots filled), then
// times, each in a process of its own so that its peak memory is its own:
//   export   the [File echo] section written from FAREAS.ORV/.IDX
//   import   the section read back, FAREAS.TMP written and synced, and the
//            rebuild (of which "rebuild" is the part after the records are
//            on disk: sort, new index written and synced, backups, renames)
// beside cp of the same FAREAS.ORV bytes (no sync) and a plain in-memory
// stable sort of the index entries.
//
//   zutra_bench                 the whole run
//   zutra_bench export DIR      one export (used by the run)
//   zutra_bench import DIR      one import (used by the run)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ini/bytes.hpp"
#include "ini/log.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "records/sections.hpp"
#include "setup/run_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSystems = 255;
constexpr std::size_t kRecord = 240 + 9 * kSystems;
constexpr std::size_t kEntry = 44;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A console that notes when each status text appeared.
class TimedConsole final : public platform::Console {
public:
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view text) override { marks.emplace_back(std::string(text), Clock::now()); }
    void message(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
    std::vector<std::pair<std::string, Clock::time_point>> marks;
};

struct Run {
    explicit Run(const std::string& dir)
        : log(platform::realFileSystem(), dir + "ZUTRA.LOG"), state(platform::realFileSystem(), console, log) {
        state.dir = dir;
        auto head = platform::realFileSystem().readHead(dir + "SETUP.ORV", setup::kSetupSize);
        if (!head || head->size() != setup::kSetupSize) {
            std::fprintf(stderr, "no SETUP.ORV in %s\n", dir.c_str());
            std::exit(1);
        }
        std::memcpy(state.setup.bytes.data(), head->data(), setup::kSetupSize);
    }
    TimedConsole console;
    ini::Log log;
    setup::RunState state;
};

int childExport(const std::string& dir) {
    Run run(dir);
    auto out = platform::realFileSystem().createReplacing(dir + "ORVANE.INI");
    if (!out) return 1;
    ini::IniWriter w(out.get(), 0);
    records::writeFileEchos(run.state, w);
    return w.flush() && out->commit() && !run.state.failed ? 0 : 1;
}

int childImport(const std::string& dir) {
    Run run(dir);
    auto in = platform::realFileSystem().openRead(dir + "ORVANE.INI");
    if (!in) return 1;
    auto reader = std::make_unique<ini::IniReader>(*in, nullptr);
    if (!reader->findSection("File echo", ini::Variant::Plain)) return 1;
    auto start = Clock::now();
    records::readFileEchos(run.state, *reader);
    auto end = Clock::now();
    double rebuild = 0;
    for (const auto& [text, when] : run.console.marks)
        if (text == "Indexing/sorting...") rebuild = seconds(when, end);
    std::printf("%.3f %.3f\n", seconds(start, end), rebuild);
    return run.state.failed || run.log.entries() ? 1 : 0;
}

struct Child {
    double wall = 0;
    long maxrssKb = 0;
    int status = -1;
    std::string output;
};

Child runChild(const std::vector<std::string>& args) {
    int pipefd[2];
    Child c;
    if (::pipe(pipefd) != 0) return c;
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) c.output.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    c.wall = seconds(start, Clock::now());
    c.maxrssKb = ru.ru_maxrss;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

struct Rng {
    std::uint32_t x = 2463534242u;
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool entryLess(const std::uint8_t* a, const std::uint8_t* b) {
    int c = std::memcmp(a + 1, b + 1, std::min(a[0], b[0]));
    return c != 0 ? c < 0 : a[0] < b[0];
}

// SETUP.ORV and FAREAS.ORV/.IDX with `areas` areas; returns the index
// entries in file order, for the plain sort.
std::vector<std::uint8_t> generate(const std::string& dir, std::size_t areas) {
    std::vector<std::uint8_t> setupRecord(setup::kSetupSize, 0);
    ini::put16(&setupRecord[setup::off::kVersion], 5);
    setupRecord[setup::off::kBuild] = 20;
    setupRecord[setup::off::kNumberOfSystems] = kSystems;
    ini::putAddress(&setupRecord[setup::off::kAddressList], {2, 280, 1, 0});
    writeFile(dir + "SETUP.ORV", setupRecord);

    Rng r;
    std::FILE* orv = std::fopen((dir + "FAREAS.ORV").c_str(), "wb");
    std::vector<std::uint8_t> rec(kRecord), entries;
    entries.reserve(areas * kEntry);
    for (std::size_t i = 0; i < areas; ++i) {
        std::fill(rec.begin(), rec.end(), std::uint8_t{0});
        char tag[41];
        int len = std::snprintf(tag, sizeof tag, "%c%c%c.AREA.%08X", 'A' + r.next() % 26,
                                'A' + r.next() % 26, 'A' + r.next() % 26, r.next());
        rec[0] = static_cast<std::uint8_t>(len);
        std::memcpy(&rec[1], tag, static_cast<std::size_t>(len));
        const char desc[] = "Files of a generated area";
        rec[54] = sizeof desc - 1;
        std::memcpy(&rec[55], desc, sizeof desc - 1);
        rec[110] = static_cast<std::uint8_t>(r.next() % 20);
        ini::put16(&rec[111], static_cast<std::uint16_t>(r.next()));
        ini::put16(&rec[183], static_cast<std::uint16_t>(i));
        rec[185] = 255;
        int systems = static_cast<int>(r.next() % 9);
        for (int s = 0; s < systems; ++s) {
            ini::putAddress(&rec[240 + 9 * s], {2, static_cast<std::uint16_t>(r.next() % 5000),
                                                static_cast<std::uint16_t>(r.next() % 1000), 0});
            rec[240 + 9 * s + 8] = static_cast<std::uint8_t>(r.next() & 0x9F);
        }
        std::fwrite(rec.data(), 1, rec.size(), orv);
        entries.insert(entries.end(), rec.begin(), rec.begin() + 41);
        entries.push_back(rec[110]);
        entries.push_back(static_cast<std::uint8_t>(i));
        entries.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    std::fclose(orv);
    // The index as the processor keeps it: sorted by tag.
    std::vector<std::uint32_t> order(areas);
    for (std::size_t i = 0; i < areas; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return entryLess(&entries[a * kEntry], &entries[b * kEntry]);
    });
    std::vector<std::uint8_t> idx;
    idx.reserve(entries.size());
    for (std::uint32_t i : order) idx.insert(idx.end(), &entries[i * kEntry], &entries[i * kEntry] + kEntry);
    writeFile(dir + "FAREAS.IDX", idx);
    return entries;
}

double plainSort(const std::vector<std::uint8_t>& entries) {
    struct E {
        std::uint8_t b[kEntry];
    };
    std::vector<E> v(entries.size() / kEntry);
    std::memcpy(v.data(), entries.data(), entries.size());
    auto start = Clock::now();
    std::stable_sort(v.begin(), v.end(), [](const E& a, const E& b) { return entryLess(a.b, b.b); });
    return seconds(start, Clock::now());
}

void removeAll(const std::string& dir) {
    for (const char* n : {"SETUP.ORV", "FAREAS.ORV", "FAREAS.IDX", "FAREAS.BRV", "FAREAS.BDX", "FAREAS.TMP",
                          "ORVANE.INI", "ZUTRA.LOG", "COPY.ORV"})
        ::unlink((dir + n).c_str());
    ::rmdir(dir.c_str());
}

int benchmark(const char* self) {
    const char* base = std::getenv("TMPDIR");
    std::printf("FAREAS, %d export-system slots per area (%zu-byte records); times in seconds\n", kSystems,
                kRecord);
    std::printf("%7s %9s %9s %8s %8s %8s %8s %8s %10s %10s\n", "areas", "ORV MB", "INI MB", "export",
                "import", "rebuild", "cp ORV", "sort", "exp. KB", "imp. KB");
    for (std::size_t areas : {std::size_t{1024}, std::size_t{8192}, std::size_t{65536}}) {
        std::string templ = std::string(base && *base ? base : "/tmp") + "/zutra-bench-XXXXXX";
        if (!::mkdtemp(templ.data())) return 1;
        std::string dir = templ + "/";
        auto entries = generate(dir, areas);
        if (std::getenv("ZUTRA_BENCH_KEEP")) std::printf("kept %s\n", dir.c_str());
        Child ex = runChild({self, "export", dir});
        Child im = runChild({self, "import", dir});
        Child cp = runChild({"cp", dir + "FAREAS.ORV", dir + "COPY.ORV"});
        double sort = plainSort(entries);
        double pass = 0, rebuild = 0;
        std::sscanf(im.output.c_str(), "%lf %lf", &pass, &rebuild);
        auto mb = [&](const char* name) {
            struct stat st {};
            return ::stat((dir + name).c_str(), &st) == 0 ? st.st_size / 1e6 : 0.0;
        };
        if (ex.status != 0 || im.status != 0 || cp.status != 0) {
            std::printf("areas %zu: a step failed (export %d, import %d, cp %d)\n", areas, ex.status,
                        im.status, cp.status);
            removeAll(dir);
            return 1;
        }
        std::printf("%7zu %9.1f %9.1f %8.3f %8.3f %8.3f %8.3f %8.4f %10ld %10ld\n", areas, mb("FAREAS.ORV"),
                    mb("ORVANE.INI"), ex.wall, im.wall, rebuild, cp.wall, sort, ex.maxrssKb, im.maxrssKb);
        if (!std::getenv("ZUTRA_BENCH_KEEP")) removeAll(dir);
    }
    std::printf("export/import: whole child processes (start-up included); rebuild: the part of the\n"
                "import after FAREAS.TMP is on disk; cp does not sync, the import syncs both files.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "export") == 0) return childExport(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "import") == 0) return childImport(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: zutra_bench [export|import DIR]\n");
        return 2;
    }
    // The children are this program again, wherever it was started from.
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    return benchmark(self);
}
