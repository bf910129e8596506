#include "platform/busy.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/signals.hpp"

namespace platform {

BusyMark::Result BusyMark::take() {
    int r = fs_.createExclusive(path_);
    if (r == 0) return Result::Busy;
    if (r < 0) return Result::NotCreated;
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

std::string NamedLock::lockPath() {
    const char* dir = std::getenv("ZUTRA_SEM32_DIR");
    if (!dir || !*dir) dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    std::string p = dir;
    if (p.back() != '/') p += '/';
    return p + "SEM32.ORVANE.BSY";
}

bool NamedLock::take() {
    if (fd_ >= 0) return true;
    // O_NOFOLLOW: the name is fixed and lies in a shared folder, so never
    // follow a link planted there. A lock file made by another user is
    // opened read-only, which is enough for flock.
    std::string path = lockPath();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void NamedLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
