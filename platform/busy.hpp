#pragma once
// The busy protocol shared with the processor: while ORVANE.BSY exists in the
// processor directory, the processor (or another copy of this tool) is at
// work and nothing may touch its files.
#include <string>

#include "platform/fs.hpp"

namespace platform {

class BusyMark {
public:
    enum class Result { Created, Busy, NotCreated };

    BusyMark(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    ~BusyMark() { release(); }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // Creates the mark in one atomic step, so two copies started together
    // cannot both see "not busy". NotCreated: it could not be made for
    // another reason (no such folder, no rights); the run goes on and finds
    // out about the folder when it looks for SETUP.ORV.
    Result take();
    // Removes the mark, only if this run created it. False when this run's
    // mark is still there: it would keep the processor out for good.
    bool release();
    bool created() const { return created_; }

private:
    FileSystem& fs_;
    std::string path_;
    bool created_ = false;
};

// The OS/2 build also holds a system-wide named lock (the event semaphore
// \SEM32\ORVANE.BSY there). Here it is an flock on a lock file whose name is
// the same for every processor directory; the kernel drops it when the
// process ends, however it ends. The folder of the lock file is
// $ZUTRA_SEM32_DIR, else $TMPDIR, else /tmp.
class NamedLock {
public:
    NamedLock() = default;
    ~NamedLock() { release(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool take();
    void release();

    static std::string lockPath();

private:
    int fd_ = -1;
};

}  // namespace platform
