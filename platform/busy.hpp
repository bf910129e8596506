#pragma once
// The busy protocol shared with the processor: while ORVANE.BSY exists in the
// processor directory, the processor (or another copy of this tool) is at
// work and nothing may touch its files.
#include <cstdint>
#include <string>

#include "platform/fs.hpp"

namespace platform {

// Who made a busy mark that is there. A mark that does not begin with this
// program's signature is the processor's (its own mark is empty); one of
// ours names the process that made it, which may still be at work or gone.
struct MarkMaker {
    enum class Who : std::uint8_t { Processor, Zutra, ZutraGone };
    Who who = Who::Processor;
    std::string pid;  // a ZUTRA run's process id, as its mark gives it; empty: none
};

class BusyMark {
public:
    enum class Result { Created, Busy, NotCreated };

    BusyMark(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    ~BusyMark() { release(); }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // Creates the mark in one atomic step, so two copies started together
    // cannot both see "not busy". The mark this program makes holds its
    // process id and the boot id of the system, so a later run can tell a
    // mark whose run is gone. NotCreated: it could not be made for another
    // reason (no such folder, no rights, a read-only file system), in
    // reason().
    Result take();
    // Removes the mark, only if this run created it. False when this run's
    // mark is still there: it would keep the processor out for good.
    bool release();
    bool created() const { return created_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    // About a mark that is there: when it is one this program made and the
    // run that made it no longer exists (the process is gone, or the system
    // was started again since), a sentence that says so (no line end);
    // empty otherwise. Only
    // a mark that starts with this program's own signature is looked at
    // further; a mark of the processor is never read beyond that, and no
    // mark but this run's own is ever removed.
    std::string leftBehind() const;
    // The verdict on the mark that is there (see MarkMaker).
    MarkMaker maker() const;

private:
    FileSystem& fs_;
    std::string path_;
    std::string reason_;
    bool created_ = false;
};

// The OS/2 build also holds a system-wide named lock (the event semaphore
// \SEM32\ORVANE.BSY there). Here it is an flock on a lock file whose name is
// the same for every processor directory, user and environment; the kernel
// drops it when the process ends, however it ends. The folder of the lock
// file is /run/lock, else /var/lock, else /tmp (the first that exists);
// $ZUTRA_SEM32_DIR replaces it for tests.
class NamedLock {
public:
    enum class Result { Taken, Busy, NotOpened };

    NamedLock() = default;
    ~NamedLock() { release(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    Result take();
    void release();
    // Why the lock file could not be opened (NotOpened).
    const std::string& reason() const { return reason_; }

    static std::string lockPath();

private:
    int fd_ = -1;
    std::string reason_;
};

}  // namespace platform
