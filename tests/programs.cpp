/*
 * Runs a built program as a child process and returns its output and how it ended. Both run
 * functions first collect the environment and the execve arrays, then fork; the child redirects
 * its streams, changes folder and execs, while the parent reads the pipes to their end and only
 * then waits. Waiting first could hang, since a child with much output blocks on a full pipe. One
 * runner merges both outputs and gives no input, the other keeps them apart and feeds input.
 */
#include "programs.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fixture {

std::map<std::string, Bytes> exampleFiles() {
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
        std::ifstream in(e.path(), std::ios::binary);
        // Keys are bare file names, such as "SETUP.ORV"; subfolders are not descended into.
        files[e.path().filename().string()] = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::vector<std::string> childEnvironment(const std::string& semDir, const std::vector<std::string>& extraEnv) {
    // Compares the name together with its '=': an extra "AB=1" replaces an inherited "AB=2" but
    // leaves "ABC=3" alone. An extra without '=' replaces nothing.
    auto given = [&](const char* e) {
        for (const auto& x : extraEnv) {
            auto eq = x.find('=');
            if (eq != std::string::npos && std::strncmp(e, x.c_str(), eq + 1) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ORVANE=", 7) == 0 || std::strncmp(*e, "ZUTRA_SEM32_DIR=", 16) == 0 || given(*e))
            continue;
        env.emplace_back(*e);
    }
    env.push_back("ZUTRA_SEM32_DIR=" + semDir);
    // Added after the filter, so ORVANE reaches the child when a test names it here.
    for (const auto& e : extraEnv) env.push_back(e);
    return env;
}

namespace {

// The argument and environment vectors of a child as execve takes them,
// made before the fork; they point into `env` and into the caller's
// strings, which outlive them.
struct Exec {
    Exec(const std::string& binary, const std::vector<std::string>& args, std::vector<std::string> environment)
        : env(std::move(environment)) {
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // From here on env must not change: envp points at the characters of its strings.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // A copy's envp would still point into the strings of the object it was copied from.
    Exec(const Exec&) = delete;
    Exec& operator=(const Exec&) = delete;
    std::vector<std::string> env;
    std::vector<char*> argv, envp;
};

}  // namespace

ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& semDir,
                         const std::vector<std::string>& extraEnv) {
    Exec exec(binary, args, childEnvironment(semDir, extraEnv));

    int pipefd[2];
    ProgramResult res;
    if (::pipe(pipefd) != 0) return res;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        // A program that reads its standard input finds the end of file at once instead of waiting
        // on the test's terminal.
        int devnull = ::open("/dev/null", 0);
        if (devnull >= 0) ::dup2(devnull, 0);
        // _exit skips the exit handlers and buffered output that the child copied from the test. A
        // relative binary path is resolved after this change of folder.
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(binary.c_str(), exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) res.output.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) res.exitCode = WEXITSTATUS(status);
    // A child ended by SIGKILL leaves exitCode at -1 and sets signal to 9.
    if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
    return res;
}

}  // namespace fixture

#include <csignal>
#include <poll.h>

namespace fixture {

StreamsResult runWithStreams(const std::string& binary, const std::vector<std::string>& args,
                             const std::string& cwd, const std::string& semDir, const std::string& input,
                             const std::vector<std::string>& env) {
    Exec exec(binary, args, childEnvironment(semDir, env));

    StreamsResult res;
    // A program that stops before it has read all of its input must not
    // end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return res;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The copy of in[1] matters most: while the child held it, its own input would never end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(binary.c_str(), exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Feeds the input while reading both outputs, so no pipe fills up.
    std::size_t fed = 0;
    int toChild = in[1];
    if (input.empty()) {
        ::close(toChild);
        toChild = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {toChild, POLLOUT, 0}};
        ::poll(fds, toChild >= 0 ? 3 : 2, -1);
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: a closed, drained pipe may report it without POLLIN, and only
            // the read of 0 bytes ends the loop.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? res.out : res.err).append(buf, static_cast<std::size_t>(n));
            else (i == 0 ? outOpen : errOpen) = false;
        }
        // Once the child has closed its input, the write fails and the rest of the input is
        // dropped.
        if (toChild >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(toChild, input.data() + fed, input.size() - fed);
            if (n > 0) fed += static_cast<std::size_t>(n);
            // Closing after the last byte is what gives the child its end of file.
            if (n <= 0 || fed == input.size()) {
                ::close(toChild);
                toChild = -1;
            }
        }
    }
    // Both outputs can end before the child has taken all of its input.
    if (toChild >= 0) ::close(toChild);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) res.exitCode = WEXITSTATUS(status);
    return res;
}

}  // namespace fixture
