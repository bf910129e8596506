#include "programs.hpp"

#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fixture {

ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& semDir,
                         const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    // An extra entry takes the place of an inherited one of the same name.
    auto given = [&](const char* e) {
        for (const auto& x : extraEnv) {
            auto eq = x.find('=');
            if (eq != std::string::npos && std::strncmp(e, x.c_str(), eq + 1) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ORVANE=", 7) == 0 || std::strncmp(*e, "ZUTRA_SEM32_DIR=", 16) == 0 || given(*e))
            continue;
        env.emplace_back(*e);
    }
    env.push_back("ZUTRA_SEM32_DIR=" + semDir);
    for (const auto& e : extraEnv) env.push_back(e);

    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipefd[2];
    ProgramResult res;
    if (::pipe(pipefd) != 0) return res;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        int devnull = ::open("/dev/null", 0);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(binary.c_str(), argv.data(), envp.data());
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
    if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
    return res;
}

}  // namespace fixture
