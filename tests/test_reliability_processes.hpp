#pragma once
// Copies of the built programs as separate processes, for the tests that
// need them running at the same time, killed, or fed through a FIFO.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <memory>
#include <map>
#include <grp.h>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fixture.hpp"
#include "programs.hpp"

namespace fixture::reliability {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

struct Spawned {
    int code = -1;
    int signal = 0;
    std::string output;
};

// Runs a built program in cwd with ZUTRA_SEM32_DIR=sem; `inChild` runs in
// the child just before the program starts (limits, another user). With
// closedStdout its standard output is a pipe nobody reads; standard error is
// captured either way. Killed after 30 seconds (a hang shows as signal 9).
inline Spawned spawn(const std::string& bin, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& sem, const std::function<void()>& inChild = {}, bool closedStdout = false,
              const std::vector<std::string>& extraEnv = {}) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (closedStdout) {
            int dead[2];
            if (::pipe(dead) != 0) ::_exit(126);
            ::close(dead[0]);
            ::dup2(dead[1], 1);
        } else {
            ::dup2(out[1], 1);
        }
        ::dup2(out[1], 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::unsetenv("ORVANE");
        ::setenv("ZUTRA_SEM32_DIR", sem.c_str(), 1);
        for (const auto& e : extraEnv) ::putenv(const_cast<char*>(e.c_str()));
        if (inChild) inChild();
        std::vector<char*> argv{const_cast<char*>(bin.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Spawned r;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(&p, 1, left) <= 0) continue;
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

// The child gives up root for nobody.
inline void becomeNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
}

// The program as nobody can run it: the build folder may lie where no other
// user may look (a clone in a private folder), so the program is copied
// once into a folder that everybody may enter.
inline std::string forNobody(const std::string& bin) {
    static std::map<std::string, std::unique_ptr<TempDir>> copies;
    std::unique_ptr<TempDir>& d = copies[bin];
    const std::string name = bin.substr(bin.rfind('/') + 1);
    if (!d) {
        d = std::make_unique<TempDir>();
        std::ifstream in(bin, std::ios::binary);
        d->write(name, Bytes(std::istreambuf_iterator<char>(in), {}));
        if (::chmod(d->path().c_str(), 0755) != 0 || ::chmod(d->file(name).c_str(), 0755) != 0)
            throw std::runtime_error("chmod of the program's copy");
    }
    return d->file(name);
}


// Copies of the built programs, forked first and held at a gate, so that
// go() lets them all run at the same moment.
class Copies {
public:
    struct Copy {
        pid_t pid = -1;
        int out = -1;  // standard output and standard error
        int status = 0;
        bool done = false;
        std::string output;
        int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
        int signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    };

    // semDir: the folder of the OS/2 build's system-wide lock.
    Copies(std::string semDir, std::string cwd) : semDir_(std::move(semDir)), cwd_(std::move(cwd)) {
        if (::pipe2(gate_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    ~Copies() {
        go();
        for (auto& c : copies_) {
            if (!c.done) {
                ::kill(c.pid, SIGKILL);
                ::waitpid(c.pid, nullptr, 0);
            }
            ::close(c.out);
        }
    }
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;

    std::size_t start(const std::string& binary, const std::vector<std::string>& args) {
        std::vector<std::string> env = childEnvironment(semDir_, {});
        std::vector<char*> argv{const_cast<char*>(binary.c_str())}, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_t pid = ::fork();
        if (pid == 0) {
            // The gate opens when the last write end closes: the parent's.
            ::close(gate_[1]);
            char c;
            while (::read(gate_[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull >= 0) ::dup2(devnull, 0);
            if (::chdir(cwd_.c_str()) != 0) ::_exit(127);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        Copy c;
        c.pid = pid;
        c.out = out[0];
        copies_.push_back(std::move(c));
        return copies_.size() - 1;
    }

    void go() {
        if (gate_[1] >= 0) ::close(gate_[1]);
        if (gate_[0] >= 0) ::close(gate_[0]);
        gate_[0] = gate_[1] = -1;
    }

    // Waits until `count` copies have ended or the time is up; the number
    // that have ended.
    std::size_t waitFor(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::size_t done = 0;
            for (auto& c : copies_) {
                if (!c.done && ::waitpid(c.pid, &c.status, WNOHANG) == c.pid) {
                    c.done = true;
                    drain(c);
                }
                done += c.done;
            }
            if (done >= count || std::chrono::steady_clock::now() > until) return done;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::size_t waitAll() { return waitFor(copies_.size()); }

    std::vector<Copy>& all() { return copies_; }
    Copy& operator[](std::size_t i) { return copies_[i]; }

private:
    static void drain(Copy& c) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(c.out, buf, sizeof buf)) > 0) c.output.append(buf, static_cast<std::size_t>(n));
    }

    std::string semDir_, cwd_;
    int gate_[2] = {-1, -1};
    std::vector<Copy> copies_;
};

// Polls for a condition, for at most the given time.
template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Writes bytes into a FIFO once a reader has opened it.
inline bool feedFifo(const std::string& path, const Bytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    return done == bytes.size();
}

}  // namespace fixture::reliability
