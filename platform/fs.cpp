#include "platform/fs.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool InFile::seek(std::uint64_t offset) {
    if (!rewind()) return false;
    char skip[4096];
    while (offset > 0) {
        std::size_t step = offset < sizeof skip ? static_cast<std::size_t>(offset) : sizeof skip;
        long r = read(skip, step);
        if (r <= 0) return false;
        offset -= static_cast<std::uint64_t>(r);
    }
    return true;
}

long InFile::readAt(std::uint64_t offset, void* buf, std::size_t n) {
    if (!rewind()) return -1;
    char skip[4096];
    while (offset > 0) {
        std::size_t step = offset < sizeof skip ? static_cast<std::size_t>(offset) : sizeof skip;
        long r = read(skip, step);
        if (r < 0) return -1;
        if (r == 0) return 0;
        offset -= static_cast<std::uint64_t>(r);
    }
    auto p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        long r = read(p + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

namespace {

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Renames are made durable by syncing the folder that holds them.
void syncFolder(const std::string& path) {
    int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const void* data, std::size_t n) {
    auto p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

class PosixIn final : public InFile {
public:
    explicit PosixIn(int fd) : fd_(fd) {}
    ~PosixIn() override { ::close(fd_); }
    long read(void* buf, std::size_t n) override {
        for (;;) {
            ssize_t r = ::read(fd_, buf, n);
            if (r < 0 && errno == EINTR) continue;
            return static_cast<long>(r);
        }
    }
    bool rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }
    bool seek(std::uint64_t offset) override {
        return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        auto p = static_cast<char*>(buf);
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long>(got);
    }

private:
    int fd_;
};

class PosixOut final : public OutFile {
public:
    PosixOut(int fd, std::string temp, std::string target)
        : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
    ~PosixOut() override {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temp_.c_str());
    }
    bool write(const void* data, std::size_t n) override {
        if (fd_ < 0 || failed_) return false;
        if (!writeAll(fd_, data, n)) failed_ = true;
        written_ += n;
#ifdef __linux__
        // Large files: start writing each finished stretch to the disk now,
        // so that the sync in finish() waits for little more than the last
        // one. Only a hint; finish() still syncs everything.
        if (written_ - flushed_ >= kWriteBehind) {
            ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                              SYNC_FILE_RANGE_WRITE);
            flushed_ = written_;
        }
#endif
        return !failed_;
    }
    bool finish() override {
        if (fd_ >= 0) {
            if (::fsync(fd_) != 0) failed_ = true;
            if (::close(fd_) != 0) failed_ = true;
            fd_ = -1;
        }
        return !failed_;
    }
    bool commit() override {
        if (committed_) return true;
        if (!finish()) return false;
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            failed_ = true;
            return false;
        }
        committed_ = true;
        syncFolder(target_);
        return true;
    }
    const std::string& tempPath() const override { return temp_; }
    bool failed() const override { return failed_; }

private:
    static constexpr std::uint64_t kWriteBehind = 8u << 20;
    int fd_;
    std::string temp_, target_;
    bool failed_ = false;
    bool committed_ = false;
    std::uint64_t written_ = 0, flushed_ = 0;
};

class PosixFs final : public FileSystem {
public:
    std::unique_ptr<InFile> openRead(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixIn>(fd);
    }

    std::optional<std::vector<std::uint8_t>> readHead(const std::string& path,
                                                     std::size_t max) override {
        auto in = openRead(path);
        if (!in) return std::nullopt;
        std::vector<std::uint8_t> bytes(max);
        std::size_t got = 0;
        while (got < max) {
            long r = in->read(bytes.data() + got, max - got);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        bytes.resize(got);
        return bytes;
    }

    std::optional<std::uint64_t> size(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }

    bool exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }

    std::unique_ptr<OutFile> createVia(const std::string& tempPath,
                                       const std::string& target) override {
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixOut>(fd, tempPath, target);
    }

    std::unique_ptr<OutFile> createReplacing(const std::string& target) override {
        std::string templ = target + ".XXXXXX";
        int fd = ::mkstemp(templ.data());
        if (fd < 0) return nullptr;
        // mkstemp creates the file 0600; give it the usual permissions.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        return std::make_unique<PosixOut>(fd, templ, target);
    }

    bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    bool rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return false;
        syncFolder(to);
        return true;
    }

    bool duplicate(const std::string& from, const std::string& to) override {
        if (::link(from.c_str(), to.c_str()) == 0) {
            syncFolder(to);
            return true;
        }
        // No hard links here: copy through a temporary, then rename.
        auto in = openRead(from);
        if (!in) return false;
        auto out = createVia(to + ".cpy", to);
        if (!out) return false;
        char buf[65536];
        for (;;) {
            long r = in->read(buf, sizeof buf);
            if (r < 0) return false;
            if (r == 0) break;
            if (!out->write(buf, static_cast<std::size_t>(r))) return false;
        }
        return out->commit();
    }

    bool append(const std::string& path, std::string_view text) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        bool ok = writeAll(fd, text.data(), text.size());
        if (::close(fd) != 0) ok = false;
        return ok;
    }

    int createExclusive(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno == EEXIST ? 0 : -1;
        ::close(fd);
        return 1;
    }
};

}  // namespace

FileSystem& realFileSystem() {
    static PosixFs fs;
    return fs;
}

}  // namespace platform

#include "platform/paths.hpp"

namespace platform {
bool backupFile(FileSystem& fs, const std::string& path) {
    if (!fs.exists(path)) return true;
    std::string b = backupName(path);
    if (fs.exists(b) && !fs.remove(b)) return false;
    return fs.duplicate(path, b);
}
}  // namespace platform
