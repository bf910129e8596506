#include "platform/fs.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.hpp"
#include "platform/signals.hpp"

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

// Renames are made durable by syncing the folder that holds them. A sync
// that fails is a failure: the rename may not survive a power cut. A file
// system that cannot sync folders at all (EINVAL) has nothing to sync.
bool syncFolder(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

bool syncFolder(const std::string& path) {
    int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    int e = errno;
    ::close(fd);
    errno = e;
    return ok;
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

// The file a path leads to through symbolic links (the path itself when it
// is no link), at most 40 links deep, as the kernel allows. A link whose
// file does not exist yet leads to where that file will be.
std::string throughLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(4096, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0) return path;
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : folderOf(path) + "/" + link;
    }
    return path;
}

// What a new file takes: the mode and owner of the file it replaces, or, for
// a file that is new to its folder, those of the folder's SETUP.ORV (the
// processor's files share them), else the umask's mode.
struct Dress {
    mode_t mode = 0;
    bool owner = false;  // uid and gid apply
    uid_t uid = 0;
    gid_t gid = 0;
    bool replaces = false;  // taken from the file replaced: a lost owner is told
};

Dress dressOf(const struct stat& st, bool replaces) {
    return Dress{static_cast<mode_t>(st.st_mode & 07777), true, st.st_uid, st.st_gid, replaces};
}

Dress dressFor(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return dressOf(st, true);
    const std::string dir = folderOf(target);
    if (DIR* d = ::opendir(dir.c_str())) {
        std::string found;
        while (const dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (sameFileName(n, "SETUP.ORV") && (found.empty() || n < found)) found = n;
        }
        ::closedir(d);
        if (!found.empty() && ::stat((dir + "/" + found).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return dressOf(st, false);
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    return Dress{static_cast<mode_t>(0666 & ~mask), false, 0, 0, false};
}

// Gives the new file its owner, group and mode (the mode last: a change of
// owner clears the set-user-ID bits). Returns what to tell the user when the
// owner of the replaced file could not be kept; false in `ok` when the mode
// could not be set.
std::string putOn(int fd, const Dress& d, const std::string& target, bool& ok) {
    std::string note;
    struct stat st {};
    ok = ::fstat(fd, &st) == 0;
    if (ok && d.owner && (st.st_uid != d.uid || st.st_gid != d.gid)) {
        if (::fchown(fd, d.uid, d.gid) != 0) {
            // The group alone may still be given, where the user belongs to it.
            if (st.st_gid != d.gid) (void)::fchown(fd, static_cast<uid_t>(-1), d.gid);
            if (d.replaces) {
                note = "Could not keep the owner of " + target + " (user " + std::to_string(d.uid) + ", group " +
                       std::to_string(d.gid) +
                       "): only the superuser can give a file to another user, so the files this run "
                       "replaced belong to its user now.\n";
            }
        }
    }
    ok = ok && ::fchmod(fd, d.mode) == 0;
    return note;
}

// A temporary of a fixed name in the folder of `at`: a stale one is removed
// first, then the name is created exclusively, never through a link. A name
// that keeps coming back between the removal and the creation is somebody
// else's: give up.
int createFixed(int at, const std::string& name) {
    for (int tries = 0; tries < 3; ++tries) {
        int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
        if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

// A fresh name of `name` + the mark + six letters or digits in the folder
// of `at`, created exclusively and never through a link; -1 when none can
// be made. `made` gets the name.
int createMarked(int at, const std::string& name, std::string& made) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The threads of a run make their temporaries at once: one of them at a
    // time takes the next name.
    static std::mutex naming;
    static std::uint64_t state = 0;
    std::unique_lock<std::mutex> hold(naming);
    if (state == 0) {
        timespec t {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        state = (static_cast<std::uint64_t>(t.tv_nsec) << 20) ^ static_cast<std::uint64_t>(::getpid()) ^
                static_cast<std::uint64_t>(t.tv_sec) << 40 ^ 0x9E3779B97F4A7C15u;
    }
    for (int tries = 0; tries < 100; ++tries) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::uint64_t bits = state;
        made = name;
        made += kTemporaryMark;
        for (int i = 0; i < 6; ++i, bits /= 62) made += kDigits[bits % 62];
        hold.unlock();
        int fd = ::openat(at, made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
        hold.lock();
    }
    errno = EEXIST;
    return -1;
}

// Which file a name is: a target must still be the file that was read
// when the new one takes its place.
struct Identity {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool same(const Identity& o) const {
        return present == o.present && (!present || (dev == o.dev && ino == o.ino));
    }
    bool unchanged(const Identity& o) const {
        return same(o) && (!present || (size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
                                        mtime.tv_nsec == o.mtime.tv_nsec));
    }
};

Identity identityOf(const struct stat& st) { return Identity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

// A file of the processor directory as the run read it: at the first
// reading (a dry run must report one state of the directory), and at the
// last (what a new file may replace).
struct Reading {
    Identity first, last;
};

// The regular file under `name` in the folder of `at`, links not followed;
// absent when there is none (or something else stands there).
Identity identityAt(int at, const std::string& name) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    return identityOf(st);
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

    bool readsAtAnywhere() const override { return true; }

private:
    int fd_;
};

// A file opened without a name (O_TMPFILE): it never stands in a folder,
// so nothing is left behind, whatever ends the run.
class PosixScratch final : public ScratchFile {
public:
    explicit PosixScratch(int fd) : fd_(fd) {}
    ~PosixScratch() override { ::close(fd_); }
    bool write(const void* data, std::size_t n) override {
        if (writeAll(fd_, data, n)) return true;
        if (error_.empty()) error_ = std::strerror(errno);
        return false;
    }
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                error_ = std::strerror(errno);
                return -1;
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long>(got);
    }
    std::string error() const override { return error_; }

private:
    int fd_;
    std::string error_;
};

// A temporary in one folder, reached through a descriptor of that folder:
// however the folder's path changes meanwhile, the temporary is written,
// renamed and removed there and nowhere else.
class PosixOut final : public OutFile {
public:
    struct Place {
        int folder;        // owned
        std::string temp;  // names in the folder
        std::string target;
        Identity expected;  // what the target is now (or was when the run read it)
        // The backend's readings, of which the target's goes once it is
        // replaced: a later output of the run may replace the new file.
        std::map<std::string, Reading>* readings = nullptr;
        std::string key;
    };
    PosixOut(int fd, Place place, std::string tempPath, std::string targetPath, std::string note, bool noReplace)
        : fd_(fd), place_(std::move(place)), temp_(std::move(tempPath)), target_(std::move(targetPath)),
          note_(std::move(note)), noReplace_(noReplace), cleanup_(armTemporaryCleanup(temp_)) {}
    ~PosixOut() override {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlinkat(place_.folder, place_.temp.c_str(), 0);
        disarmTemporaryCleanup(cleanup_);
        ::close(place_.folder);
    }
    bool write(const void* data, std::size_t n) override {
        if (fd_ < 0 || failed_) return false;
        if (!writeAll(fd_, data, n)) fail();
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
            if (::fsync(fd_) != 0) fail();
            if (::close(fd_) != 0) fail();
            fd_ = -1;
        }
        return !failed_;
    }
    std::string replacedSince() const override {
        if (committed_ || identityAt(place_.folder, place_.target).same(place_.expected)) return {};
        return target_ + " is no longer the file it was when this run began: something replaced it meanwhile";
    }
    bool commit() override {
        if (committed_) return !failed_;
        if (!finish()) return false;
        if (std::string why = replacedSince(); !why.empty()) {
            if (!failed_) error_ = why;
            failed_ = true;
            return false;
        }
        if (!(noReplace_ ? placeNew() : ::renameat(place_.folder, place_.temp.c_str(), place_.folder,
                                                   place_.target.c_str()) == 0)) {
            fail();
            return false;
        }
        committed_ = true;
        if (place_.readings) place_.readings->erase(place_.key);
        disarmTemporaryCleanup(cleanup_);
        cleanup_ = -1;
        if (!syncFolder(place_.folder)) fail();
        return !failed_;
    }
    const std::string& tempPath() const override { return temp_; }
    const std::string& target() const override { return target_; }
    bool committed() const override { return committed_; }
    std::string ownerNote() const override { return note_; }
    std::string error() const override { return error_; }

private:
    // The temporary takes the target's name only where nothing stands under
    // it, not even a link (which a rename would replace and a create would
    // follow): in one step where the system has it, else by a hard link.
    bool placeNew() {
        const char* from = place_.temp.c_str();
        const char* to = place_.target.c_str();
#ifdef RENAME_NOREPLACE
        if (::renameat2(place_.folder, from, place_.folder, to, RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
#endif
        if (::linkat(place_.folder, from, place_.folder, to, 0) != 0) return false;
        ::unlinkat(place_.folder, from, 0);
        return true;
    }
    void fail() {
        if (!failed_) error_ = std::strerror(errno);
        failed_ = true;
    }
    static constexpr std::uint64_t kWriteBehind = 8u << 20;
    std::string error_;
    int fd_;
    Place place_;
    std::string temp_, target_, note_;
    bool noReplace_;
    bool failed_ = false;
    bool committed_ = false;
    int cleanup_;  // the signal handler's slot for the temporary
    std::uint64_t written_ = 0, flushed_ = 0;
};

// Whether a user may read (4) or write (2) a file or folder, by its mode
// bits alone, as the system decides for that user and the groups given.
bool userMay(const struct stat& st, uid_t uid, const std::vector<gid_t>& groups, unsigned what) {
    if (uid == 0) return true;
    if (st.st_uid == uid) return (st.st_mode >> 6) & what;
    if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) return (st.st_mode >> 3) & what;
    return st.st_mode & what;
}

// The real backend. Once a run has entered its processor directory, every
// file directly in it is reached through one descriptor of the directory,
// so no name can resolve elsewhere however the path to it changes; and
// where others than the runner may write the directory, the run trusts the
// directory's owner, not the directory: a link there is followed only when
// the runner or the owner made it, and then only to a file the owner could
// read (or write, for a file the run replaces) itself.
class PosixFs final : public FileSystem {
public:
    void enter(const std::string& dir) override {
        leave();
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            return;
        }
        dirFd_ = fd;
        dir_ = dir;
        if (dir_.empty() || dir_.back() != '/') dir_ += '/';
        me_ = ::geteuid();
        owner_ = st.st_uid;
        shared_ = owner_ != me_ || (st.st_mode & 022) != 0;
        ownerGroups_.clear();
        if (shared_) {
            // The owner's groups, as the system would give them at login.
            std::vector<char> buf(16384);
            passwd pw {}, *found = nullptr;
            if (::getpwuid_r(owner_, &pw, buf.data(), buf.size(), &found) == 0 && found) {
                int n = 64;
                std::vector<gid_t> groups(static_cast<std::size_t>(n));
                if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
                    groups.resize(static_cast<std::size_t>(n));
                    ::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n);
                }
                groups.resize(static_cast<std::size_t>(std::max(n, 0)));
                ownerGroups_ = std::move(groups);
            }
        }
    }

    void leave() override {
        if (dirFd_ >= 0) ::close(dirFd_);
        dirFd_ = -1;
        dir_.clear();
        read_.clear();
        shared_ = false;
    }

    std::vector<std::string> changedSinceRead() override {
        std::lock_guard<std::mutex> hold(readLock_);
        std::vector<std::string> changed;
        for (const auto& [path, reading] : read_) {
            const Identity& was = reading.first;
            struct stat st {};
            Identity now;
            std::string name;
            const bool in = inDir(path, name);
            if ((in ? ::fstatat(dirFd_, name.c_str(), &st, 0) : ::stat(path.c_str(), &st)) == 0 &&
                S_ISREG(st.st_mode))
                now = identityOf(st);
            if (!now.unchanged(was)) changed.push_back(path);
        }
        return changed;
    }

    std::unique_ptr<InFile> openRead(const std::string& path) override {
        // O_NONBLOCK: opening a FIFO must not wait for a writer.
        std::string name;
        int fd = -1;
        uid_t linkOwner = me_;
        bool viaLink = false;
        if (inDir(path, name)) {
            fd = ::openat(dirFd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
            if (fd < 0 && errno == ELOOP) {
                if (std::string why = linkRefused(name, linkOwner); !why.empty()) return refused(nullptr, why);
                viaLink = true;
                fd = ::openat(dirFd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            }
        } else {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
        if (fd < 0) return failed(nullptr);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            bool statFailed = st.st_mode == 0;
            int e = errno;
            ::close(fd);
            if (statFailed) {
                errno = e;
                return failed(nullptr);
            }
            return refused(nullptr, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : kNotRegular);
        }
        if (!name.empty() && shared_) {
            // What the owner could not read never reaches the INI file: a
            // file the owner's link leads to, or a hard link the owner made
            // to somebody else's file.
            const bool ownerMay = userMay(st, owner_, ownerGroups_, 4);
            const bool runners = viaLink ? linkOwner == me_ : st.st_uid == me_ && onlyOurLinks(name, st);
            if (!ownerMay && !runners) {
                ::close(fd);
                return refused(nullptr, "it is " + std::string(viaLink ? "a link to a file" : "a file") +
                                            " that the owner of " + dir_ + " (user " + std::to_string(owner_) +
                                            ") may not read; ZUTRA does not read it for them");
            }
        }
        if (!name.empty()) {
            std::lock_guard<std::mutex> hold(readLock_);
            auto [at, fresh] = read_.try_emplace(path, Reading{identityOf(st), identityOf(st)});
            if (!fresh) at->second.last = identityOf(st);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
        std::string name;
        if (inDir(path, name)) {
            if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(std::nullopt);
            if (S_ISLNK(st.st_mode)) {
                uid_t by = 0;
                if (std::string why = linkRefused(name, by); !why.empty()) return refused(std::nullopt, why);
                if (::fstatat(dirFd_, name.c_str(), &st, 0) != 0) return failed(std::nullopt);
            }
            return static_cast<std::uint64_t>(st.st_size);
        }
        if (::stat(path.c_str(), &st) != 0) return failed(std::nullopt);
        return static_cast<std::uint64_t>(st.st_size);
    }

    bool exists(const std::string& path) override {
        std::string name;
        if (!inDir(path, name)) return ::access(path.c_str(), F_OK) == 0;
        struct stat st {};
        if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!S_ISLNK(st.st_mode)) return true;
        // A link this run does not follow stands there all the same: it is
        // refused when read, never taken for a missing file.
        uid_t by = 0;
        if (!linkRefused(name, by).empty()) return true;
        return ::fstatat(dirFd_, name.c_str(), &st, 0) == 0;
    }

    EntryKind kind(const std::string& path) override {
        struct stat st {};
        std::string name;
        int r = inDir(path, name) ? ::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                  : ::lstat(path.c_str(), &st);
        if (r != 0) return EntryKind::None;
        return S_ISREG(st.st_mode) ? EntryKind::Regular : S_ISLNK(st.st_mode) ? EntryKind::Link : EntryKind::Other;
    }

    std::string writeTarget(const std::string& path) override {
        std::string name;
        if (inDir(path, name) && kind(path) == EntryKind::Link) {
            std::string real;
            if (!writeRefused(name, real).empty()) return {};
            return real;
        }
        return throughLinks(path);
    }

    std::unique_ptr<ScratchFile> scratch(const std::string& folder) override {
#ifdef O_TMPFILE
        // The processor directory through its descriptor, as every file there.
        int fd = dirFd_ >= 0 && folder == dir_
                     ? ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                     : ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return std::make_unique<PosixScratch>(fd);
#else
        (void)folder;
#endif
        return nullptr;
    }

    // No error is kept: it runs beside the run's other calls, and a cache
    // that stays only costs time later.
    void forgetCache(const std::string& path) override {
        constexpr int kHow = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        std::string name;
        const bool in = inDir(path, name);
        auto open = [&](int how) { return in ? ::openat(dirFd_, name.c_str(), how) : ::open(path.c_str(), how); };
        int fd = open(kHow | O_NOATIME);
        if (fd < 0 && errno == EPERM) fd = open(kHow);  // O_NOATIME is the owner's
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }

    std::unique_ptr<OutFile> createVia(const std::string& tempPath,
                                       const std::string& target) override {
        return create(&tempPath, target, false);
    }

    std::unique_ptr<OutFile> createReplacing(const std::string& target) override {
        return create(nullptr, target, false);
    }

    std::unique_ptr<OutFile> createNew(const std::string& target) override {
        if (kind(target) != EntryKind::None) {
            errno = EEXIST;
            return failed(nullptr);
        }
        return create(nullptr, target, true);
    }

    std::unique_ptr<OutFile> createScratch(const std::string& near) override {
        std::string name;
        int folder = inDir(near, name) ? ::fcntl(dirFd_, F_DUPFD_CLOEXEC, 0)
                                       : ::open(folderOf(near).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return failed(nullptr);
        PosixOut::Place place{folder, {}, namePart(near), {}, nullptr, {}};
        DeferTermination hold;  // as in create()
        int fd = createMarked(folder, place.target, place.temp);
        if (fd < 0) {
            int e = errno;
            ::close(folder);
            errno = e;
            return failed(nullptr);
        }
        const std::string tempPath = folderPart(near) + place.temp;
        return std::make_unique<PosixOut>(fd, std::move(place), tempPath, near, std::string(), true);
    }

    bool remove(const std::string& path) override {
        forgetRead(path);
        std::string name;
        int r = inDir(path, name) ? ::unlinkat(dirFd_, name.c_str(), 0) : ::unlink(path.c_str());
        return r == 0 || failed(false);
    }

    bool rename(const std::string& from, const std::string& to) override {
        std::string a, b;
        forgetRead(to);
        if (inDir(from, a) && inDir(to, b)) {
            if (::renameat(dirFd_, a.c_str(), dirFd_, b.c_str()) != 0) return failed(false);
            return syncFolder(dirFd_) || failed(false);
        }
        if (::rename(from.c_str(), to.c_str()) != 0) return failed(false);
        return syncFolder(to) || failed(false);
    }

    bool duplicate(const std::string& from, const std::string& to) override {
        // A backup is of the file itself: a link at `from` is followed (where
        // this run follows it at all), so the backup never is a link (a hard
        // link to a symbolic link would be one).
        std::string a, b;
        if (inDir(from, a) && inDir(to, b)) {
            if (kind(from) == EntryKind::Link) {
                // Only a file the owner could read becomes their backup.
                if (!openRead(from)) return false;
            }
            if (::linkat(dirFd_, a.c_str(), dirFd_, b.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return syncFolder(dirFd_) || failed(false);
        } else {
            const std::string real = throughLinks(from);
            if (::link(real.c_str(), to.c_str()) == 0) return syncFolder(to) || failed(false);
        }
        // No hard links here: copy through a temporary, then rename. The
        // copy is the original's in mode and owner too.
        auto in = openRead(from);
        if (!in) return false;
        struct stat st {};
        if ((!a.empty() ? ::fstatat(dirFd_, a.c_str(), &st, 0) : ::stat(from.c_str(), &st)) != 0) return failed(false);
        const Dress d = dressOf(st, false);
        auto out = create(nullptr, to, false, &d);
        if (!out) return false;
        char buf[65536];
        for (;;) {
            long r = in->read(buf, sizeof buf);
            if (r < 0) return failed(false);
            if (r == 0) break;
            if (!out->write(buf, static_cast<std::size_t>(r))) return failed(false);
        }
        return out->commit() || failed(false);
    }

    bool append(const std::string& path, std::string_view text) override {
        // The log: never through a link, and only a file of its own. In a
        // folder that others may write, only a log of the runner's: a root
        // run must not append to a file another user put there for it.
        const std::string folder = folderOf(path);
        struct stat dirSt {};
        const bool others = ::stat(folder.c_str(), &dirSt) != 0 || dirSt.st_uid != ::geteuid() ||
                            (dirSt.st_mode & 022) != 0;
        struct stat st {};
        int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return refused(false, "it is a link, and the log is never written through one");
            // A FIFO of the runner's own in a folder of the runner's alone is
            // the runner's choice (a reader at its other end); it is opened
            // as any FIFO is, waiting for that reader.
            if (S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid() && !others) flags &= ~O_NONBLOCK;
            else if (!S_ISREG(st.st_mode)) return refused(false, kNotRegular);
        }
        int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) return errno == ELOOP ? refused(false, "it is a link, and the log is never written through one")
                                          : failed(false);
        if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && (flags & O_NONBLOCK)) ||
            (others && st.st_uid != ::geteuid())) {
            ::close(fd);
            if (!S_ISREG(st.st_mode)) return refused(false, kNotRegular);
            return refused(false, "it belongs to user " + std::to_string(st.st_uid) + ", in a folder that others " +
                                      "may write; only a log of the runner's own is written there");
        }
        bool ok = writeAll(fd, text.data(), text.size());
        if (!ok) failed(false);
        if (::close(fd) != 0) ok = failed(false);
        return ok;
    }

    int createExclusive(const std::string& path, std::string_view content) override {
        std::string name;
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = inDir(path, name) ? ::openat(dirFd_, name.c_str(), flags, 0666) : ::open(path.c_str(), flags, 0666);
        if (fd < 0) return errno == EEXIST ? 0 : failed(-1);
        bool ok = writeAll(fd, content.data(), content.size());
        if (!ok) failed(false);
        if (::close(fd) != 0 && ok) ok = failed(false);
        if (!ok) {
            if (!name.empty()) ::unlinkat(dirFd_, name.c_str(), 0);
            else ::unlink(path.c_str());
            return -1;
        }
        return 1;
    }

    std::optional<std::vector<std::string>> list(const std::string& dir) override {
        std::string folder = dir;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        DIR* d = nullptr;
        if (dirFd_ >= 0 && folder == dir_) {
            int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            d = fd >= 0 ? ::fdopendir(fd) : nullptr;
            if (!d && fd >= 0) ::close(fd);
        } else {
            d = ::opendir(dir.c_str());
        }
        if (!d) return failed(std::nullopt);
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n != "." && n != "..") names.emplace_back(n);
        }
        ::closedir(d);
        return names;
    }

    std::string lastError() const override { return error_; }

private:
    static constexpr const char* kNotRegular = "not a regular file";

    // The name of a file directly in the entered directory.
    bool inDir(const std::string& path, std::string& name) const {
        name.clear();
        if (dirFd_ < 0 || path.size() <= dir_.size() || path.compare(0, dir_.size(), dir_) != 0 ||
            path.find('/', dir_.size()) != std::string::npos)
            return false;
        name = path.substr(dir_.size());
        return name != "." && name != "..";
    }

    // A file of the runner's is theirs to read when no other name leads to
    // it but its own and, left by a run killed in its commit, its backup
    // (a hard link the owner made to another's file would be one more).
    bool onlyOurLinks(const std::string& name, const struct stat& st) const {
        if (st.st_nlink == 1) return true;
        if (st.st_nlink != 2) return false;
        struct stat b {};
        const std::string backup = backupName(name);
        return backup != name && ::fstatat(dirFd_, backup.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
               b.st_dev == st.st_dev && b.st_ino == st.st_ino;
    }

    // Why the link `name` of the directory is not followed; empty when it
    // is: it is the runner's own, or the owner's (whose target is checked
    // as the owner would meet it), or nobody else may write the directory.
    std::string linkRefused(const std::string& name, uid_t& by) const {
        struct stat st {};
        if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::strerror(errno);
        by = st.st_uid;
        if (!shared_ || by == me_ || by == owner_) return {};
        return dir_ + name + " is a link made by user " + std::to_string(by) +
               ", who is neither the runner nor the owner of " + dir_ + "; ZUTRA does not follow it";
    }

    // Why a file written to the link `name` of the directory would land
    // where the owner could not put it; empty when it may (real: where).
    std::string writeRefused(const std::string& name, std::string& real) const {
        uid_t by = me_;
        if (std::string why = linkRefused(name, by); !why.empty()) return why;
        real = throughLinks(dir_ + name);
        if (!shared_ || by == me_) return {};
        // The owner's link: the new file goes beside the file it leads to
        // and replaces it, so the owner must be able to do both.
        const std::string folder = folderOf(real);
        struct stat dirSt {}, st {};
        const bool there = ::stat(real.c_str(), &st) == 0;
        bool may = ::stat(folder.c_str(), &dirSt) == 0 && userMay(dirSt, owner_, ownerGroups_, 2) &&
                   userMay(dirSt, owner_, ownerGroups_, 1);
        if (may && there) may = userMay(st, owner_, ownerGroups_, 2);
        // In a sticky folder (/tmp) only a file's owner may replace it.
        if (may && there && (dirSt.st_mode & S_ISVTX) && owner_ != 0) may = st.st_uid == owner_ || dirSt.st_uid == owner_;
        if (may) return {};
        return dir_ + name + " is a link to " + real + ", which the owner of " + dir_ + " (user " +
               std::to_string(owner_) + ") may not replace; ZUTRA does not write it for them";
    }

    // Output for target through a temporary: the fixed name *fixed beside
    // it, or a marked name of its own (beside the file a link leads to).
    // dress: the mode and owner it takes (a backup's copy takes those of
    // the file copied); else those of the file it replaces.
    std::unique_ptr<OutFile> create(const std::string* fixed, const std::string& target, bool noReplace,
                                    const Dress* dress = nullptr) {
        std::string name, real = target;
        int folder = -1;
        if (inDir(target, name) && kind(target) == EntryKind::Link) {
            if (std::string why = writeRefused(name, real); !why.empty()) return refused(nullptr, why);
        } else if (name.empty()) {
            real = throughLinks(target);
        }
        if (!name.empty() && real == target) {
            folder = ::fcntl(dirFd_, F_DUPFD_CLOEXEC, 0);
        } else {
            folder = ::open(folderOf(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (folder < 0) return failed(nullptr);
        const std::string realName = real.substr(real.rfind('/') + 1);
        struct stat st {};
        if (::fstatat(folder, realName.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
            ::close(folder);
            return refused(nullptr, kNotRegular);
        }
        const Dress d = dress ? *dress : dressFor(real);
        // The file the new one replaces: the one this run read under that
        // name, else what stands there now.
        PosixOut::Place place{folder, {}, realName, identityAt(folder, realName), &read_, target};
        {
            std::lock_guard<std::mutex> reading(readLock_);
            if (auto was = read_.find(target); was != read_.end() && !noReplace) place.expected = was->second.last;
        }
        // Termination signals wait until the temporary is armed for removal:
        // one that came in between would leave it behind.
        DeferTermination hold;
        int fd = -1;
        // The fixed name belongs beside the target itself; beside a file
        // that a link leads to, the temporary takes a name of its own.
        if (fixed && real == target) {
            place.temp = namePart(*fixed);
            fd = createFixed(folder, place.temp);
            if (fd < 0 && errno == EEXIST) {
                ::close(folder);
                return refused(nullptr, "it keeps coming back after it is removed");
            }
        } else {
            fd = createMarked(folder, realName, place.temp);
        }
        if (fd < 0) {
            int e = errno;
            ::close(folder);
            errno = e;
            return failed(nullptr);
        }
        const std::string tempPath = folderPart(real) + place.temp;
        bool ok = false;
        std::string note = putOn(fd, d, real, ok);
        auto out = std::make_unique<PosixOut>(fd, std::move(place), tempPath, real, std::move(note), noReplace);
        if (!ok) return failed(nullptr);  // the temporary goes with `out`
        return out;
    }

    // Keeps the reason of a failed call and passes its result on.
    template <typename T>
    T failed(T result) {
        error_ = std::strerror(errno);
        return result;
    }
    template <typename T>
    T refused(T result, std::string why) {
        error_ = std::move(why);
        return result;
    }

    // Each thread's own: the threads of a run use the one file system, and
    // each asks why its own call failed.
    static inline thread_local std::string error_;
    int dirFd_ = -1;
    std::string dir_;
    uid_t me_ = 0, owner_ = 0;
    bool shared_ = false;
    std::vector<gid_t> ownerGroups_;
    std::map<std::string, Reading> read_;  // the files of the directory this run read
    // The threads of a run open the files they read at once.
    std::mutex readLock_;
    void forgetRead(const std::string& path) {
        std::lock_guard<std::mutex> hold(readLock_);
        read_.erase(path);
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
    const std::string folder = folderPart(backupName(path));
    auto entries = fs.list(folder.empty() ? std::string(".") : folder);
    return backupFile(fs, path, entries ? &*entries : nullptr);
}

bool backupFile(FileSystem& fs, const std::string& path, std::vector<std::string>* entries) {
    if (!fs.exists(path)) return true;
    std::string b = backupName(path);
    // An older backup under another letter case (SETUP.BRV beside a
    // setup.orv) is the same backup to the processor: it is replaced too,
    // so one backup remains.
    const std::string folder = folderPart(b);
    const std::string name = namePart(b);
    if (entries) {
        for (const std::string& e : *entries) {
            if (sameFileName(e, name) && e != name && !fs.remove(folder + e)) return false;
        }
        std::erase_if(*entries, [&](const std::string& e) { return sameFileName(e, name); });
    }
    // Whatever stands under the backup's name goes, a link too (never
    // followed: a dangling one would make the copy land where it leads).
    if (fs.kind(b) != EntryKind::None && !fs.remove(b)) return false;
    if (!fs.duplicate(path, b)) return false;
    if (entries) entries->push_back(name);
    return true;
}
}  // namespace platform

// ---- the file system in memory ----

namespace platform {

namespace {

// A file that grows beyond this goes from memory to a temporary file.
constexpr std::size_t kSpillAt = std::size_t{8} << 20;

// An unnamed temporary file for a blob: O_TMPFILE where the file system has
// it, else a fresh name removed at once. -1 when none can be made.
int anonymousFile() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = dir + "/zutra-layer-XXXXXX";
    int tmp = ::mkstemp(name.data());
    if (tmp < 0) return -1;
    ::unlink(name.c_str());
    return tmp;
}

}  // namespace

// The bytes of one file of the layer: in memory, in an unnamed temporary
// file once they outgrow kSpillAt, or the file of the base they were
// copied from (the base does not change under a dry run).
//
// In memory a file is a row of pieces of at most kPiece bytes (the first
// may be larger: bytes put in whole), so a growing file is never copied to
// a bigger buffer, and no piece is so large that the allocator must map
// fresh memory for it: a run that writes a few MiB of files touches the
// same few pages over and over instead of faulting in new ones.
class OverlayBlob {
public:
    OverlayBlob() = default;
    explicit OverlayBlob(std::vector<std::uint8_t> bytes) : size_(bytes.size()) {
        if (!bytes.empty()) {
            starts_.push_back(0);
            pieces_.push_back(std::move(bytes));
        }
    }
    OverlayBlob(FileSystem& base, std::string path, std::uint64_t size)
        : base_(&base), basePath_(std::move(path)), size_(size) {}
    OverlayBlob(const OverlayBlob&) = delete;
    OverlayBlob& operator=(const OverlayBlob&) = delete;
    ~OverlayBlob() {
        if (fd_ >= 0) ::close(fd_);
    }

    std::uint64_t size() const { return size_; }

    long readAt(std::uint64_t offset, void* buf, std::size_t n) {
        if (offset >= size_) return 0;
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        if (base_) {
            if (!in_) in_ = base_->openRead(basePath_);
            return in_ ? in_->readAt(offset, buf, k) : -1;
        }
        if (fd_ < 0) {
            copyOut(static_cast<std::size_t>(offset), static_cast<std::uint8_t*>(buf), k);
            return static_cast<long>(k);
        }
        std::size_t got = 0;
        while (got < k) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, k - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -1;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long>(got);
    }

    // Only the writer of a file appends to it, or an append to a file whose
    // contents nothing else holds.
    bool append(const void* data, std::size_t n) {
        if (base_) return false;
        if (fd_ < 0 && size_ + n > kSpillAt) spill();
        if (fd_ < 0) {
            auto p = static_cast<const std::uint8_t*>(data);
            for (std::size_t left = n; left > 0;) {
                if (pieces_.empty() || pieces_.back().size() >= kPiece) {
                    starts_.push_back(size_ + (n - left));
                    pieces_.emplace_back();
                }
                std::vector<std::uint8_t>& last = pieces_.back();
                const std::size_t take = std::min(left, kPiece - last.size());
                // Doubling, but never past a piece.
                if (last.capacity() < last.size() + take)
                    last.reserve(std::min(kPiece, std::max({last.size() + take, 2 * last.capacity(), kFirstRoom})));
                last.insert(last.end(), p, p + take);
                p += take;
                left -= take;
            }
            size_ += n;
            return true;
        }
        if (!writeAt(size_, data, n)) return false;
        size_ += n;
        return true;
    }

    // The whole contents; nullopt on a read error.
    std::optional<std::vector<std::uint8_t>> all() {
        std::vector<std::uint8_t> out;
        if (!base_ && fd_ < 0) {
            out.reserve(static_cast<std::size_t>(size_));
            for (const auto& piece : pieces_) out.insert(out.end(), piece.begin(), piece.end());
            return out;
        }
        out.resize(static_cast<std::size_t>(size_));
        if (!out.empty() && readAt(0, out.data(), out.size()) != static_cast<long>(out.size())) return std::nullopt;
        return out;
    }

private:
    static constexpr std::size_t kPiece = std::size_t{64} << 10;
    static constexpr std::size_t kFirstRoom = 256;

    // n bytes from offset (all within the file) out of the pieces.
    void copyOut(std::size_t offset, std::uint8_t* to, std::size_t n) const {
        std::size_t i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
        while (n > 0) {
            const std::vector<std::uint8_t>& piece = pieces_[i];
            const std::size_t at = offset - static_cast<std::size_t>(starts_[i]);
            const std::size_t k = std::min(n, piece.size() - at);
            std::memcpy(to, piece.data() + at, k);
            to += k;
            offset += k;
            n -= k;
            ++i;
        }
    }
    // Moves the bytes into a temporary file; they stay in memory when
    // none can be had.
    void spill() {
        int fd = anonymousFile();
        if (fd < 0) return;
        fd_ = fd;
        std::uint64_t at = 0;
        for (const auto& piece : pieces_) {
            if (!writeAt(at, piece.data(), piece.size())) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            at += piece.size();
        }
        pieces_.clear();
        starts_.clear();
    }
    bool writeAt(std::uint64_t at, const void* data, std::size_t n) {
        auto p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(at));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            at += static_cast<std::uint64_t>(w);
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    // In memory: the pieces, and the offset in the file at which each starts.
    std::vector<std::vector<std::uint8_t>> pieces_;
    std::vector<std::uint64_t> starts_;
    int fd_ = -1;
    FileSystem* base_ = nullptr;
    std::string basePath_;
    std::unique_ptr<InFile> in_;
    std::uint64_t size_ = 0;
};

namespace {

class MemoryIn final : public InFile {
public:
    explicit MemoryIn(std::shared_ptr<OverlayBlob> bytes) : bytes_(std::move(bytes)) {}
    long read(void* buf, std::size_t n) override {
        long got = bytes_->readAt(pos_, buf, n);
        if (got > 0) pos_ += static_cast<std::uint64_t>(got);
        return got;
    }
    bool rewind() override {
        pos_ = 0;
        return true;
    }
    bool seek(std::uint64_t offset) override {
        pos_ = offset;
        return true;
    }
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override { return bytes_->readAt(offset, buf, n); }

private:
    std::shared_ptr<OverlayBlob> bytes_;
    std::uint64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<InFile> memoryFile(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemoryIn>(std::make_shared<OverlayBlob>(std::move(bytes)));
}

// Output into the layer: the temporary exists from the start, as on disk,
// and commit() renames it over the target.
class OverlayOut final : public OutFile {
public:
    OverlayOut(OverlayFs& fs, std::string temp, std::string target, std::shared_ptr<OverlayBlob> bytes)
        : fs_(fs), temp_(std::move(temp)), target_(std::move(target)), bytes_(std::move(bytes)) {}
    ~OverlayOut() override {
        if (!committed_ && fs_.exists(temp_)) fs_.remove(temp_);
    }
    bool write(const void* data, std::size_t n) override {
        if (finished_ || failed_) return false;
        failed_ = !bytes_->append(data, n);
        return !failed_;
    }
    bool finish() override {
        finished_ = true;
        return !failed_;
    }
    bool commit() override {
        if (committed_) return true;
        if (!finish()) return false;
        if (!fs_.rename(temp_, target_)) return false;
        committed_ = true;
        return true;
    }
    const std::string& tempPath() const override { return temp_; }
    const std::string& target() const override { return target_; }
    bool committed() const override { return committed_; }

private:
    OverlayFs& fs_;
    std::string temp_, target_;
    std::shared_ptr<OverlayBlob> bytes_;
    bool finished_ = false;
    bool failed_ = false;
    bool committed_ = false;
};

namespace {

bool startsWith(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size()) return false;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (path[i] != folder[i]) return false;
    return true;
}

// a == b, by a loop of its own for the same reason as PathOrder.
bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

bool OverlayFs::PathOrder::operator()(const std::string& a, const std::string& b) const {
    // Eight bytes at a time: loaded most significant first, a word orders
    // as its bytes do.
    static_assert(std::endian::native == std::endian::little);
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

std::size_t OverlayFs::PathHash::operator()(std::string_view path) const {
    // Eight bytes at a time, each word mixed in by a multiplication.
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15u;
    std::uint64_t h = path.size() * k;
    std::size_t i = 0;
    for (; i + 8 <= path.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, path.data() + i, 8);
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    for (std::size_t j = 0; i < path.size(); ++i, j += 8) tail |= std::uint64_t{static_cast<unsigned char>(path[i])} << j;
    h = (h ^ tail) * k;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

bool OverlayFs::PathEqual::operator()(std::string_view a, std::string_view b) const { return sameBytes(a, b); }

const OverlayFs::Node* OverlayFs::node(const std::string& path) const {
    auto it = index_.find(path);
    return it == index_.end() ? nullptr : it->second;
}

OverlayFs::Node* OverlayFs::node(const std::string& path) {
    auto it = index_.find(path);
    return it == index_.end() ? nullptr : it->second;
}

void OverlayFs::setPresent(const std::string& path, std::shared_ptr<OverlayBlob> bytes) {
    setNode(path, Node{true, std::move(bytes)});
}

void OverlayFs::setNode(const std::string& path, Node n) {
    if (Node* old = node(path)) {
        *old = std::move(n);
        return;
    }
    auto at = layer_.emplace(path, std::move(n)).first;
    index_.emplace(at->first, &at->second);
}

void OverlayFs::setAbsent(const std::string& path) {
    if (base_ && base_->exists(path)) {
        // A file of the base: this layer marks it removed.
        setNode(path, Node{false, nullptr});
        return;
    }
    // The view in the index points into the map's key: it goes first.
    if (index_.erase(path) > 0) layer_.erase(path);
}

std::shared_ptr<OverlayBlob> OverlayFs::load(const std::string& path) {
    if (const Node* n = node(path)) return n->present ? n->bytes : nullptr;
    if (!base_) return nullptr;
    auto size = base_->size(path);
    if (!size || !base_->exists(path)) return nullptr;
    return std::make_shared<OverlayBlob>(*base_, path, *size);
}

std::unique_ptr<InFile> OverlayFs::openRead(const std::string& path) {
    if (const Node* n = node(path)) return n->present ? std::make_unique<MemoryIn>(n->bytes) : nullptr;
    return base_ ? base_->openRead(path) : nullptr;
}

std::optional<std::vector<std::uint8_t>> OverlayFs::readHead(const std::string& path, std::size_t max) {
    if (const Node* n = node(path)) {
        if (!n->present) return std::nullopt;
        Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(max, n->bytes->size())));
        long got = head.empty() ? 0 : n->bytes->readAt(0, head.data(), head.size());
        if (got < 0) return std::nullopt;
        head.resize(static_cast<std::size_t>(got));
        return head;
    }
    return base_ ? base_->readHead(path, max) : std::nullopt;
}

std::optional<std::uint64_t> OverlayFs::size(const std::string& path) {
    if (const Node* n = node(path)) {
        if (!n->present) return std::nullopt;
        return n->bytes->size();
    }
    return base_ ? base_->size(path) : std::nullopt;
}

bool OverlayFs::exists(const std::string& path) {
    if (const Node* n = node(path)) return n->present;
    return base_ && base_->exists(path);
}

std::unique_ptr<OutFile> OverlayFs::createVia(const std::string& tempPath, const std::string& target) {
    auto bytes = std::make_shared<OverlayBlob>();
    setPresent(tempPath, bytes);
    return std::make_unique<OverlayOut>(*this, tempPath, target, std::move(bytes));
}

std::unique_ptr<OutFile> OverlayFs::createReplacing(const std::string& target) {
    // Named as on disk: the mark and six letters or digits (the serial in
    // base 36), so a layer's leftovers are told apart as a disk's are.
    std::string temp;
    do {
        unsigned n = ++serial_;
        std::string suffix(6, '0');
        for (std::size_t i = suffix.size(); i-- > 0 && n > 0; n /= 36) suffix[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        temp = target;
        temp += kTemporaryMark;
        temp += suffix;
    } while (exists(temp));
    return createVia(temp, target);
}

std::unique_ptr<OutFile> OverlayFs::createNew(const std::string& target) {
    if (kind(target) != EntryKind::None) return nullptr;
    return createReplacing(target);
}

EntryKind OverlayFs::kind(const std::string& path) {
    if (const Node* n = node(path)) return n->present ? EntryKind::Regular : EntryKind::None;
    return base_ ? base_->kind(path) : EntryKind::None;
}

bool OverlayFs::remove(const std::string& path) {
    if (!exists(path)) return false;
    setAbsent(path);
    return true;
}

bool OverlayFs::rename(const std::string& from, const std::string& to) {
    auto bytes = load(from);
    if (!bytes) return false;
    if (from == to) return true;
    setPresent(to, std::move(bytes));
    setAbsent(from);
    return true;
}

bool OverlayFs::duplicate(const std::string& from, const std::string& to) {
    // The copy shares the contents: no contents that two files (or a
    // reader) hold are changed in place once their writer is done (an
    // append to them makes new contents).
    auto bytes = load(from);
    if (!bytes) return false;
    setPresent(to, std::move(bytes));
    return true;
}

bool OverlayFs::append(const std::string& path, std::string_view text) {
    // A file of this layer that nobody is reading grows in place, as on
    // disk: copying the whole log for each line would make a run that logs
    // n lines take n squared steps. Open readers keep what they opened.
    const Node* n = node(path);
    if (n && n->present && n->bytes.use_count() == 1 && n->bytes->append(text.data(), text.size())) return true;
    auto old = load(path);
    auto whole = old ? old->all() : std::optional<Bytes>(Bytes());
    if (!whole) return false;
    whole->insert(whole->end(), text.begin(), text.end());
    setPresent(path, std::make_shared<OverlayBlob>(std::move(*whole)));
    return true;
}

int OverlayFs::createExclusive(const std::string& path, std::string_view content) {
    if (exists(path)) return 0;
    setPresent(path, std::make_shared<OverlayBlob>(std::vector<std::uint8_t>(content.begin(), content.end())));
    return 1;
}

std::optional<std::vector<std::string>> OverlayFs::list(const std::string& dir) {
    std::string folder = dir;
    if (!folder.empty() && folder.back() != kSeparator) folder += kSeparator;
    std::vector<std::string> names;
    bool listable = false;
    if (base_) {
        if (auto listed = base_->list(dir)) {
            names = std::move(*listed);
            listable = true;
        }
    }
    std::size_t fromBase = names.size();
    // The layer is sorted by path: the folder's files follow one another
    // from the first path that starts with the folder's name.
    for (auto at = layer_.lower_bound(folder); at != layer_.end(); ++at) {
        const auto& [path, n] = *at;
        if (!startsWith(path, folder)) break;
        if (path.find(kSeparator, folder.size()) != std::string::npos) continue;  // in a subfolder
        listable = true;
        const std::string_view name = std::string_view(path).substr(folder.size());
        // The layer's own paths are unique: only the base's names can
        // already stand in the list.
        const auto baseEnd = names.begin() + static_cast<std::ptrdiff_t>(fromBase);
        const auto it = std::find_if(names.begin(), baseEnd, [&](const std::string& e) { return sameBytes(e, name); });
        const bool listed = it != baseEnd;
        if (n.present && !listed) names.emplace_back(name);
        if (!n.present && listed) {
            names.erase(it);
            --fromBase;
        }
    }
    if (!listable) return std::nullopt;
    return names;
}

std::optional<std::string> FileSystem::findName(const std::string& dir, std::string_view name) {
    auto entries = list(dir);
    if (!entries) return std::nullopt;
    return findNoCase(*entries, name);
}

std::optional<std::string> OverlayFs::findName(const std::string& dir, std::string_view name) {
    std::string folder = dir;
    if (!folder.empty() && folder.back() != kSeparator) folder += kSeparator;
    std::optional<std::string> best;
    if (base_) {
        best = base_->findName(dir, name);
        // The base's choice stands unless this layer removed that file;
        // then the listing decides.
        if (best) {
            const Node* n = node(folder + *best);
            if (n && !n->present) return FileSystem::findName(dir, name);
        }
    }
    // The layer's paths in the folder lie between the folder's name and the
    // same name with its last byte one higher, in byte order, so the
    // layer's first match is its least.
    std::string past = folder;
    if (!past.empty()) ++past.back();
    const auto end = past.empty() ? layer_.end() : layer_.lower_bound(past);
    for (auto at = layer_.lower_bound(folder); at != end; ++at) {
        const auto& [path, n] = *at;
        if (path.size() != folder.size() + name.size() || !n.present) continue;
        const std::string_view entry = std::string_view(path).substr(folder.size());
        if (!sameFileName(entry, name) || entry.find(kSeparator) != std::string_view::npos) continue;
        if (!best || entry < *best) best = std::string(entry);
        break;
    }
    return best;
}

namespace {

// Bytes in memory as a file: held by the file (owner) or by its caller.
class ViewIn final : public InFile {
public:
    ViewIn(std::string_view bytes, std::shared_ptr<const void> owner = {})
        : bytes_(bytes), owner_(std::move(owner)) {}
    long read(void* buf, std::size_t n) override {
        long got = readAt(pos_, buf, n);
        pos_ += static_cast<std::size_t>(got);
        return got;
    }
    bool rewind() override {
        pos_ = 0;
        return true;
    }
    bool seek(std::uint64_t offset) override {
        pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
        return offset <= bytes_.size();
    }
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        if (offset >= bytes_.size()) return 0;
        std::size_t k = std::min(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buf, bytes_.data() + offset, k);
        return static_cast<long>(k);
    }

    bool readsAtAnywhere() const override { return true; }

private:
    std::string_view bytes_;
    std::shared_ptr<const void> owner_;
    std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<InFile> openMemory(std::string_view bytes) { return std::make_unique<ViewIn>(bytes); }

std::optional<std::vector<std::uint8_t>> OverlayFs::contents(const std::string& path) {
    auto bytes = load(path);
    if (!bytes) return std::nullopt;
    return bytes->all();
}

void OverlayFs::put(const std::string& path, std::vector<std::uint8_t> bytes) {
    setPresent(path, std::make_shared<OverlayBlob>(std::move(bytes)));
}

std::vector<std::string> OverlayFs::changed() const {
    std::vector<std::string> out;
    for (const auto& entry : layer_) out.push_back(entry.first);
    return out;
}

}  // namespace platform

// ---- files in memory in front of another file system ----

namespace platform {

void MemoryFilesFs::put(const std::string& path, std::string bytes) {
    files_[path] = std::make_shared<const std::string>(std::move(bytes));
}

std::shared_ptr<const std::string> MemoryFilesFs::held(const std::string& path) {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : it->second;
}

std::unique_ptr<InFile> MemoryFilesFs::openRead(const std::string& path) {
    if (auto bytes = held(path)) {
        std::string_view view = *bytes;
        return std::make_unique<ViewIn>(view, std::move(bytes));
    }
    return ForwardingFs::openRead(path);
}

std::optional<std::vector<std::uint8_t>> MemoryFilesFs::readHead(const std::string& path, std::size_t max) {
    if (auto bytes = held(path))
        return std::vector<std::uint8_t>(bytes->begin(),
                                         bytes->begin() + static_cast<std::ptrdiff_t>(std::min(max, bytes->size())));
    return ForwardingFs::readHead(path, max);
}

std::optional<std::uint64_t> MemoryFilesFs::size(const std::string& path) {
    if (auto bytes = held(path)) return bytes->size();
    return ForwardingFs::size(path);
}

bool MemoryFilesFs::exists(const std::string& path) { return held(path) || ForwardingFs::exists(path); }

EntryKind MemoryFilesFs::kind(const std::string& path) {
    return held(path) ? EntryKind::Regular : ForwardingFs::kind(path);
}

namespace {

// Standard output as the target of an export: the text goes out as it is
// written, so nothing can be taken back; the commit reports whether every
// write reached the stream.
class StreamOut final : public OutFile {
public:
    StreamOut(int fd, std::string& error) : fd_(fd), error_(error) {}
    bool write(const void* data, std::size_t n) override {
        if (failed_) return false;
        if (!writeAll(fd_, data, n)) {
            error_ = std::strerror(errno);
            failed_ = true;
        }
        return !failed_;
    }
    bool finish() override { return !failed_; }
    bool commit() override {
        committed_ = !failed_;
        return committed_;
    }
    const std::string& tempPath() const override { return name_; }
    const std::string& target() const override { return name_; }
    bool committed() const override { return committed_; }
    std::string error() const override { return error_; }

private:
    int fd_;
    std::string& error_;
    std::string name_{kStandardStreams};
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace

std::shared_ptr<const std::string> StandardStreamsFs::held(const std::string& path) {
    if (path != kStandardStreams) return MemoryFilesFs::held(path);
    if (!loaded_) {
        loaded_ = true;
        auto bytes = std::make_shared<std::string>();
        char buf[65536];
        for (;;) {
            ssize_t r = ::read(inFd_, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                error_ = std::strerror(errno);
                return nullptr;
            }
            if (r == 0) break;
            bytes->append(buf, static_cast<std::size_t>(r));
        }
        input_ = std::move(bytes);
    }
    return input_;
}

std::unique_ptr<OutFile> StandardStreamsFs::createVia(const std::string& tempPath, const std::string& target) {
    if (target == kStandardStreams) return std::make_unique<StreamOut>(outFd_, error_);
    return MemoryFilesFs::createVia(tempPath, target);
}

std::unique_ptr<OutFile> StandardStreamsFs::createReplacing(const std::string& target) {
    if (target == kStandardStreams) return std::make_unique<StreamOut>(outFd_, error_);
    return MemoryFilesFs::createReplacing(target);
}

std::string StandardStreamsFs::lastError() const { return error_.empty() ? MemoryFilesFs::lastError() : error_; }

}  // namespace platform
