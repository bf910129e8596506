#pragma once
// The file-system seam. Everything the tool reads or writes goes through a
// FileSystem, so tests can run on a temporary folder or inject faults.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file opened for sequential reading.
class InFile {
public:
    virtual ~InFile() = default;
    // Reads up to n bytes; returns the count, 0 at the end, -1 on an error.
    virtual long read(void* buf, std::size_t n) = 0;
    virtual bool rewind() = 0;
    // Moves the sequential position to byte `offset`; false on an error.
    // This fallback rewinds and skips; real backends seek.
    virtual bool seek(std::uint64_t offset);
    // Reads up to n bytes starting at byte `offset` of the file, whatever the
    // sequential position; returns the count (short at the end), -1 on an
    // error. Record files are read this way, record n at n x record size.
    // This fallback rewinds and skips; real backends read in place.
    virtual long readAt(std::uint64_t offset, void* buf, std::size_t n);
};

// A file being written. Nothing reaches its final name until commit():
// the bytes go to a temporary file that commit() flushes to disk and renames
// into place. Destroying an OutFile that was not committed throws the
// temporary away. Every write error is remembered; commit() fails if any
// write, flush, sync, close or rename failed.
class OutFile {
public:
    virtual ~OutFile() = default;
    virtual bool write(const void* data, std::size_t n) = 0;
    // Flush, sync and close the temporary file. After finish() the file is
    // complete on disk under its temporary name.
    virtual bool finish() = 0;
    // finish() if not done yet, then rename the temporary over the target.
    virtual bool commit() = 0;
    virtual const std::string& tempPath() const = 0;
    virtual bool failed() const = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::unique_ptr<InFile> openRead(const std::string& path) = 0;
    // Reads at most max bytes from the start of the file; nullopt if it
    // cannot be opened.
    virtual std::optional<std::vector<std::uint8_t>> readHead(const std::string& path,
                                                             std::size_t max) = 0;
    virtual std::optional<std::uint64_t> size(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;

    // Output through a temporary of the given exact name (for example
    // SETUP.TMP beside SETUP.ORV), renamed onto target by commit().
    virtual std::unique_ptr<OutFile> createVia(const std::string& tempPath,
                                               const std::string& target) = 0;
    // Output through a fresh, uniquely named temporary in target's folder.
    virtual std::unique_ptr<OutFile> createReplacing(const std::string& target) = 0;

    virtual bool remove(const std::string& path) = 0;
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Makes `to` a complete copy of `from` without ever removing `from`
    // (a hard link where the file system has them).
    virtual bool duplicate(const std::string& from, const std::string& to) = 0;
    // Appends one piece of text to a file, opening and closing it (the log).
    virtual bool append(const std::string& path, std::string_view text) = 0;
    // Creates an empty file only if none of that name exists (atomic).
    // Returns 1 when created, 0 when it already existed, -1 on another error.
    virtual int createExclusive(const std::string& path) = 0;
};

// The real backend, on POSIX calls.
FileSystem& realFileSystem();

}  // namespace platform

namespace platform {
// Keeps the current version of a file as its backup (the first letter of
// the extension becomes "B"), replacing an older backup. The file itself
// stays in place, so a crash at any moment leaves the configuration whole.
// True when there was nothing to back up or the backup is complete.
bool backupFile(FileSystem& fs, const std::string& path);
}  // namespace platform
