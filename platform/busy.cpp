#include "platform/busy.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signals.hpp"

namespace platform {

namespace {

// The first bytes of the mark this program makes; the processor's own mark
// is empty.
constexpr std::string_view kSignature = "ZUTRA busy mark\n";

// The system's boot id: a new one at every start of the system, so it is
// read once per process.
std::string readBootId() {
    int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    std::string id(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
}

const std::string& bootId() {
    static const std::string id = readBootId();
    return id;
}

std::string field(std::string_view text, std::string_view name) {
    auto at = text.find(name);
    if (at == std::string_view::npos) return {};
    auto end = text.find('\n', at);
    return std::string(text.substr(at + name.size(), end == std::string_view::npos ? end : end - at - name.size()));
}

}  // namespace

BusyMark::Result BusyMark::take() {
    std::string content(kSignature);
    content += "pid " + std::to_string(::getpid()) + "\n";
    content += "boot " + bootId() + "\n";
    // A signal between the creation and the arming would leave the mark.
    DeferTermination hold;
    int r = fs_.createExclusive(path_, content);
    if (r == 0) return Result::Busy;
    if (r < 0) {
        reason_ = fs_.lastError();
        return Result::NotCreated;
    }
    created_ = true;
    armBusyMarkCleanup(path_);
    return Result::Created;
}

bool BusyMark::release() {
    if (!created_) return true;
    created_ = false;
    disarmBusyMarkCleanup();
    return !fs_.exists(path_) || fs_.remove(path_);
}

MarkMaker BusyMark::maker() const {
    auto head = fs_.readHead(path_, 256);
    // A run of ours creates its mark and then writes it: a mark caught in
    // between is still empty. It is looked at once more before it counts
    // as the processor's.
    if (head && head->empty()) {
        ::usleep(20'000);
        head = fs_.readHead(path_, 256);
    }
    if (!head || head->size() < kSignature.size() ||
        std::memcmp(head->data(), kSignature.data(), kSignature.size()) != 0)
        return {};
    std::string_view text(reinterpret_cast<const char*>(head->data()), head->size());
    MarkMaker m{MarkMaker::Who::Zutra, field(text, "pid ")};
    const std::string boot = field(text, "boot ");
    long number = std::strtol(m.pid.c_str(), nullptr, 10);
    if (number <= 0) {
        // Ours, but naming no process: a run at work as far as can be told.
        m.pid.clear();
        return m;
    }
    bool gone = (!boot.empty() && boot != bootId()) || (::kill(static_cast<pid_t>(number), 0) != 0 && errno == ESRCH);
    if (gone) m.who = MarkMaker::Who::ZutraGone;
    return m;
}

std::string BusyMark::leftBehind() const {
    MarkMaker m = maker();
    if (m.who != MarkMaker::Who::ZutraGone) return {};
    return "It was left by a ZUTRA run (process " + m.pid +
           ") that no longer exists: remove it and run ZUTRA once, which finishes that run's work.";
}

std::string NamedLock::lockPath() {
    std::string p;
    if (const char* dir = std::getenv("ZUTRA_SEM32_DIR"); dir && *dir) {
        p = dir;
    } else {
        // One fixed place for every user and environment: not $TMPDIR.
        p = "/tmp";
        for (const char* d : {"/run/lock", "/var/lock"}) {
            struct stat st {};
            if (::stat(d, &st) == 0 && S_ISDIR(st.st_mode)) {
                p = d;
                break;
            }
        }
    }
    if (p.back() != '/') p += '/';
    return p + "SEM32.ORVANE.BSY";
}

NamedLock::Result NamedLock::take() {
    if (fd_ >= 0) return Result::Taken;
    // O_NOFOLLOW: the name is fixed and lies in a shared folder, so never
    // follow a link planted there. A lock file made by another user is
    // opened read-only, which is enough for flock.
    std::string path = lockPath();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason_ = std::strerror(errno);
        return Result::NotOpened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason_ = "not a regular file";
        ::close(fd);
        return Result::NotOpened;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return Result::Busy;
        reason_ = std::strerror(e);
        return Result::NotOpened;
    }
    fd_ = fd;
    return Result::Taken;
}

void NamedLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
