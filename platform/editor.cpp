/*
 * Picks an editor command, runs it on a file through a shell child, reads answer lines from
 * standard input and creates files with owner-only access. The parts share no state of their own.
 * Running the editor and creating a file both report failure by their return value, with the
 * reason in `error`. createPrivateFile tries random names through createPrivateFileAt, which lets
 * the file system decide whether a name is free.
 */
#include "platform/editor.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

std::string editorCommand(const char* visual, const char* editor, const char* path) {
    if (visual && *visual) return visual;
    if (editor && *editor) return editor;
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    // The names are the outer loop, so "editor" in the last directory wins over "vi" in the first.
    for (const char* name : {"editor", "vi", "nano"}) {
        // `<=` keeps the empty entry after a trailing colon: for "/bin:" the second round starts
        // at 5, the size, and looks in ".".
        for (std::size_t at = 0; at <= dirs.size();) {
            std::size_t end = dirs.find(':', at);
            if (end == std::string_view::npos) end = dirs.size();
            std::string dir(dirs.substr(at, end - at));
            std::string file = (dir.empty() ? "." : dir) + "/" + name;
            if (::access(file.c_str(), X_OK) == 0) return name;
            at = end + 1;
        }
    }
    return {};
}

int ShellEditor::edit(const std::string& path, std::string& error) {
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    // The command stays unquoted so the shell splits its words, while "$@" keeps a path with
    // spaces whole. In the execl call command_ becomes $0 and the path $1.
    const std::string script = command_ + " \"$@\"";
    pid_t child = ::fork();
    if (child == 0) {
        // The editor gets the signals' usual meaning back.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), command_.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    int result = -1;
    if (child < 0) {
        error = std::string("the editor could not be started: ") + std::strerror(errno);
    } else {
        pid_t w;
        while ((w = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (w < 0) error = std::string("waiting for the editor failed: ") + std::strerror(errno);
        else if (WIFEXITED(status)) result = WEXITSTATUS(status);
        else error = "the editor was ended by signal " + std::to_string(WTERMSIG(status));
    }
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    // The shell exits with 127 when it finds no such command, as the child does when execl fails.
    if (result == 127) error = "\"" + command_ + "\" could not be run";
    return result;
}

std::optional<std::string> StandardInput::line() {
    std::string l;
    for (;;) {
        int c = std::fgetc(stdin);
        if (c == EOF) {
            // A last line without a newline is still returned; only end of input with nothing read
            // gives nullopt.
            if (l.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        l += static_cast<char>(c);
    }
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
}

int createPrivateFileAt(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // O_EXCL makes an existing name fail here, even a dangling link.
        if (errno == EEXIST) return 0;
        error = std::strerror(errno);
        return -1;
    }
    // The umask may only take rights away; the mode is set as well.
    const bool ok = ::fchmod(fd, 0600) == 0;
    // close() may overwrite errno, so fchmod's reason is kept first.
    const int saved = errno;
    if (::close(fd) != 0 || !ok) {
        error = std::strerror(ok ? errno : saved);
        ::unlink(path.c_str());
        return -1;
    }
    return 1;
}

bool StandardInput::echoes() const { return ::isatty(0) == 1; }

std::optional<std::string> createPrivateFile(const std::string& dir, std::string_view stem, std::string& error) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    // 62 characters and the closing zero make 63, so the last index is 61.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = dir + std::string(stem) + ".";
        for (int i = 0; i < 4; ++i) path += kLetters[letter(pick)];
        const int made = createPrivateFileAt(path, error);
        if (made > 0) return path;
        if (made < 0) return std::nullopt;
    }
    error = "no free name";
    return std::nullopt;
}

}  // namespace platform
