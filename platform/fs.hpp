#pragma once
// The file-system seam. Everything the tool reads or writes goes through a
// FileSystem, so tests can run on a temporary folder or inject faults.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// What stands under a name, the name itself looked at (a symbolic link is
// not followed).
enum class EntryKind { None, Regular, Link, Other };

// The mark of every uniquely named temporary of this program: the name of
// the file it will become, this, and six letters or digits
// (FAREAS.IDX.zutra-Xk3pQ9). No user names a file so, and only names that
// carry it are ever cleaned up.
inline constexpr std::string_view kTemporaryMark = ".zutra-";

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
    // readAt() may be called from several threads at once, and leaves the
    // sequential position alone (a file read in place, bytes in memory);
    // not so for the fallback above.
    virtual bool readsAtAnywhere() const { return false; }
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
    // Where commit() puts the file: the target, or the file a symbolic link
    // there leads to (a link is written through, and stays a link).
    virtual const std::string& target() const = 0;
    // The rename of commit() took place (a failed folder sync after it
    // still makes commit() fail).
    virtual bool committed() const = 0;
    // Set when the temporary could not be given the owner and group of the
    // file it replaces: what to tell the user. Empty otherwise.
    virtual std::string ownerNote() const { return {}; }
    // Why the first failed step failed, in words ("No space left on
    // device"); empty when unknown.
    virtual std::string error() const { return {}; }
    // Before the rename: empty while the target is still the file it was
    // when the run read it (or, unread, when this output was made), else
    // what happened to it. commit() refuses to replace another file.
    virtual std::string replacedSince() const { return {}; }
};

// An output that hands everything to another: the base of wrappers that
// change only what is written (a conversion, a count) and override write().
class ForwardingOut : public OutFile {
public:
    explicit ForwardingOut(std::unique_ptr<OutFile> out) : out_(std::move(out)) {}
    bool write(const void* data, std::size_t n) override { return out_->write(data, n); }
    bool finish() override { return out_->finish(); }
    bool commit() override { return out_->commit(); }
    const std::string& tempPath() const override { return out_->tempPath(); }
    const std::string& target() const override { return out_->target(); }
    bool committed() const override { return out_->committed(); }
    std::string ownerNote() const override { return out_->ownerNote(); }
    std::string error() const override { return out_->error(); }
    std::string replacedSince() const override { return out_->replacedSince(); }

private:
    std::unique_ptr<OutFile> out_;
};

// A file without a name, for text a run keeps aside until it can go where
// it belongs: written front to back, read back from any offset, gone when
// it is destroyed (or the process ends, however it ends).
class ScratchFile : public OutFile {
public:
    // Reads n bytes at offset (fewer at the end); -1 on an error.
    virtual long readAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
    bool finish() override { return true; }
    bool commit() override { return true; }
    const std::string& tempPath() const override { return none_; }
    const std::string& target() const override { return none_; }
    bool committed() const override { return false; }

private:
    std::string none_;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Only regular files are opened: a FIFO would hold the run forever and a
    // device such as /dev/zero never ends. They are refused without waiting.
    virtual std::unique_ptr<InFile> openRead(const std::string& path) = 0;
    // Reads at most max bytes from the start of the file; nullopt if it
    // cannot be opened.
    virtual std::optional<std::vector<std::uint8_t>> readHead(const std::string& path,
                                                             std::size_t max) = 0;
    virtual std::optional<std::uint64_t> size(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;

    // Output through a temporary of the given exact name (for example
    // SETUP.TMP beside SETUP.ORV), renamed onto target by commit().
    //
    // Every temporary is created exclusively and never through a symbolic
    // link: a stale file of the fixed name is removed first, and one that
    // keeps coming back is a failure. It gets the mode, and where the system
    // allows it the owner and group, of the file it replaces (a new file:
    // those of SETUP.ORV in the same folder, else the umask's). When the
    // target is a symbolic link, the temporary lies beside the file the link
    // leads to, under a unique name, and replaces that file; a target that
    // is not a regular file is refused.
    virtual std::unique_ptr<OutFile> createVia(const std::string& tempPath,
                                               const std::string& target) = 0;
    // Output through a fresh, uniquely named temporary (target +
    // kTemporaryMark + six letters or digits) in target's folder, made as
    // createVia() makes its temporary.
    virtual std::unique_ptr<OutFile> createReplacing(const std::string& target) = 0;
    // The same for a file that must not exist yet: commit() puts it in
    // place only if nothing, not even a link, stands under target's name.
    virtual std::unique_ptr<OutFile> createNew(const std::string& target) { return createReplacing(target); }
    // A marked temporary named after `near`, in its folder, for text that
    // is written, read and thrown away (never committed): `near` itself is
    // not looked at, so a link under its name leads nowhere.
    virtual std::unique_ptr<OutFile> createScratch(const std::string& near) { return createReplacing(near); }
    // What stands under the name (links not followed).
    virtual EntryKind kind(const std::string& path) { return exists(path) ? EntryKind::Regular : EntryKind::None; }
    // The file a write to path replaces: path itself, or the file a symbolic
    // link there leads to; empty when that link is not one this run follows.
    virtual std::string writeTarget(const std::string& path) { return path; }
    // Lets the system drop the pages of a file from its cache; the file
    // itself does not change. For a backup that the run is about to
    // replace: freeing a large file's pages when it is removed takes a
    // while, which another thread can spend beforehand. Links are not
    // followed; a name that is no regular file is passed over.
    virtual void forgetCache(const std::string& /*path*/) {}
    // A scratch file in the folder (on the disk a file there goes to, and
    // nowhere else), or null where the system cannot make one without a
    // name; the caller then does without. Calls on the scratch file may
    // come from another thread than the one that made it.
    virtual std::unique_ptr<ScratchFile> scratch(const std::string& /*folder*/) { return nullptr; }

    virtual bool remove(const std::string& path) = 0;
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Makes `to` a complete copy of `from` without ever removing `from`
    // (a hard link where the file system has them). A symbolic link at
    // `from` is followed: the copy is of the file, never a link.
    virtual bool duplicate(const std::string& from, const std::string& to) = 0;
    // Appends one piece of text to a file, opening and closing it (the log).
    virtual bool append(const std::string& path, std::string_view text) = 0;
    // Creates a file holding `content` only if nothing of that name exists,
    // not even a symbolic link (atomic). Returns 1 when created, 0 when it
    // already existed, -1 on another error.
    virtual int createExclusive(const std::string& path, std::string_view content = {}) = 0;

    // The names in a folder (no "." and ".."); nullopt when it cannot be
    // listed. File names are found in any letter case through it.
    virtual std::optional<std::vector<std::string>> list(const std::string& dir) {
        (void)dir;
        return std::nullopt;
    }
    // The entry of dir that is `name` in some letter case, the first in byte
    // order when several are (findNoCase over list()); nullopt when there is
    // none or dir cannot be listed.
    virtual std::optional<std::string> findName(const std::string& dir, std::string_view name);
    // Why the last call that failed did fail, in words ("No such file or
    // directory"); empty when unknown.
    virtual std::string lastError() const { return {}; }

    // The processor directory of a run, until leave(). Its files are then
    // reached through one descriptor of it, and where users other than the
    // runner may write it, links there are followed only as far as its
    // owner could go: see the real backend. When it cannot be opened, its
    // files are reached by their paths (and fail as those do).
    virtual void enter(const std::string& dir) { (void)dir; }
    virtual void leave() {}
    // The files of the entered directory this run read that are no longer
    // as they were at their first reading (device, inode, size, time of
    // the last change), or gone.
    virtual std::vector<std::string> changedSinceRead() { return {}; }
};

// The directory of one run, entered for as long as the scope lasts.
class DirectoryScope {
public:
    DirectoryScope(FileSystem& fs, const std::string& dir) : fs_(fs) { fs_.enter(dir); }
    ~DirectoryScope() { fs_.leave(); }
    DirectoryScope(const DirectoryScope&) = delete;
    DirectoryScope& operator=(const DirectoryScope&) = delete;

private:
    FileSystem& fs_;
};

// Passes every call on to another file system; a decorator overrides the
// calls it wants to watch or change.
class ForwardingFs : public FileSystem {
public:
    explicit ForwardingFs(FileSystem& base) : base_(base) {}
    std::unique_ptr<InFile> openRead(const std::string& path) override { return base_.openRead(path); }
    std::optional<std::vector<std::uint8_t>> readHead(const std::string& path,
                                                     std::size_t max) override {
        return base_.readHead(path, max);
    }
    std::optional<std::uint64_t> size(const std::string& path) override { return base_.size(path); }
    bool exists(const std::string& path) override { return base_.exists(path); }
    std::unique_ptr<OutFile> createVia(const std::string& tempPath, const std::string& target) override {
        return base_.createVia(tempPath, target);
    }
    std::unique_ptr<OutFile> createReplacing(const std::string& target) override {
        return base_.createReplacing(target);
    }
    std::unique_ptr<OutFile> createNew(const std::string& target) override { return base_.createNew(target); }
    std::unique_ptr<OutFile> createScratch(const std::string& near) override { return base_.createScratch(near); }
    EntryKind kind(const std::string& path) override { return base_.kind(path); }
    std::string writeTarget(const std::string& path) override { return base_.writeTarget(path); }
    void forgetCache(const std::string& path) override { base_.forgetCache(path); }
    std::unique_ptr<ScratchFile> scratch(const std::string& folder) override { return base_.scratch(folder); }
    bool remove(const std::string& path) override { return base_.remove(path); }
    bool rename(const std::string& from, const std::string& to) override { return base_.rename(from, to); }
    bool duplicate(const std::string& from, const std::string& to) override {
        return base_.duplicate(from, to);
    }
    bool append(const std::string& path, std::string_view text) override { return base_.append(path, text); }
    int createExclusive(const std::string& path, std::string_view content = {}) override {
        return base_.createExclusive(path, content);
    }
    std::optional<std::vector<std::string>> list(const std::string& dir) override { return base_.list(dir); }
    std::string lastError() const override { return base_.lastError(); }
    void enter(const std::string& dir) override { base_.enter(dir); }
    void leave() override { base_.leave(); }
    std::vector<std::string> changedSinceRead() override { return base_.changedSinceRead(); }

protected:
    FileSystem& base_;
};

// The contents of one file of an OverlayFs (platform/fs.cpp).
class OverlayBlob;

// A file system whose changes stay in memory. Reads see the base file system
// with this layer's changes on top; nothing ever reaches the base: every
// create, write, rename, remove and append lands in the layer. The dry runs
// work through it, so whatever an import does, no file of the processor
// directory changes. Without a base it is a file system wholly in memory.
//
// A file that grows past a few MiB is kept in an unnamed temporary file of
// $TMPDIR (or /tmp) instead, which nothing else can open and which goes
// when the layer does; a copy of a file the base holds (a backup) refers to
// the base's file instead of reading it in. So a dry run of an import of
// hundreds of megabytes of record files stays small.
class OverlayFs final : public FileSystem {
public:
    explicit OverlayFs(FileSystem* base = nullptr) : base_(base) {}
    OverlayFs(const OverlayFs&) = delete;
    OverlayFs& operator=(const OverlayFs&) = delete;

    std::unique_ptr<InFile> openRead(const std::string& path) override;
    std::optional<std::vector<std::uint8_t>> readHead(const std::string& path,
                                                     std::size_t max) override;
    std::optional<std::uint64_t> size(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::unique_ptr<OutFile> createVia(const std::string& tempPath, const std::string& target) override;
    std::unique_ptr<OutFile> createReplacing(const std::string& target) override;
    std::unique_ptr<OutFile> createNew(const std::string& target) override;
    EntryKind kind(const std::string& path) override;
    // The layer keeps no links: a write replaces the path itself.
    std::string writeTarget(const std::string& path) override { return path; }
    bool remove(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool duplicate(const std::string& from, const std::string& to) override;
    bool append(const std::string& path, std::string_view text) override;
    int createExclusive(const std::string& path, std::string_view content = {}) override;
    std::optional<std::vector<std::string>> list(const std::string& dir) override;
    // Without building the listing: a run looks up a dozen names that are
    // not there, in every case, in the processor directory.
    std::optional<std::string> findName(const std::string& dir, std::string_view name) override;
    // Only reads reach the base, so only they can fail for a reason it knows.
    std::string lastError() const override { return base_ ? base_->lastError() : std::string(); }
    void enter(const std::string& dir) override {
        if (base_) base_->enter(dir);
    }
    void leave() override {
        if (base_) base_->leave();
    }
    std::vector<std::string> changedSinceRead() override {
        return base_ ? base_->changedSinceRead() : std::vector<std::string>{};
    }

    // The whole content of a file as this layer shows it.
    std::optional<std::vector<std::uint8_t>> contents(const std::string& path);
    // Puts a file into the layer (tests and probes build folders this way).
    void put(const std::string& path, std::vector<std::uint8_t> bytes);
    // The paths this layer has written (created or replaced, whatever the
    // bytes) or removed, sorted; temporaries that came and went are not
    // among them. exists() tells the two apart.
    std::vector<std::string> changed() const;

private:
    friend class OverlayOut;
    using Bytes = std::vector<std::uint8_t>;
    struct Node {
        bool present = false;
        std::shared_ptr<OverlayBlob> bytes;
    };
    // The layer's node for path, or null when the base decides.
    const Node* node(const std::string& path) const;
    Node* node(const std::string& path);
    // The contents of path, a base file's as a reference to it; null when
    // there is no such file.
    std::shared_ptr<OverlayBlob> load(const std::string& path);
    void setPresent(const std::string& path, std::shared_ptr<OverlayBlob> bytes);
    void setAbsent(const std::string& path);
    // Sets the layer's node for path, in the map and the index.
    void setNode(const std::string& path, Node n);

    // Paths in byte order, as std::string orders them, but compared by a
    // loop of their own: in the fuzz build every call of memcmp is
    // intercepted and traced, and a run's paths all begin with the same
    // folder.
    struct PathOrder {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // A path is looked up (a dozen times for each file of a run) through a
    // hash of its bytes rather than a walk down the ordered map; listings
    // walk the map. The index's views point into the map's own keys.
    struct PathHash {
        std::size_t operator()(std::string_view path) const;
    };
    struct PathEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    FileSystem* base_;
    std::map<std::string, Node, PathOrder> layer_;
    std::unordered_map<std::string_view, Node*, PathHash, PathEqual> index_;
    unsigned serial_ = 0;
};

// A file read from memory, positioned like any other: text taken from a
// pipe, or converted on its way in.
std::unique_ptr<InFile> memoryFile(std::vector<std::uint8_t> bytes);
// Bytes in memory read as a file; they must outlive it.
std::unique_ptr<InFile> openMemory(std::string_view bytes);

// The real backend, on POSIX calls.
FileSystem& realFileSystem();

}  // namespace platform

namespace platform {
// Keeps the current version of a file as its backup (the first letter of
// the extension becomes "B"), replacing an older backup. The file itself
// stays in place, so a crash at any moment leaves the configuration whole.
// True when there was nothing to back up or the backup is complete.
bool backupFile(FileSystem& fs, const std::string& path);
// The same, given the names in the backup's folder as listed beforehand
// (null when it could not be listed), which it keeps up to date: a run
// that backs up a folder's files lists the folder once, not once a file.
bool backupFile(FileSystem& fs, const std::string& path, std::vector<std::string>* entries);
}  // namespace platform

namespace platform {

// Files held in memory in front of another file system: opening a path
// given to put() reads those bytes, whole and seekable, as the import needs
// (its section searches go back and forth); every other call passes on.
class MemoryFilesFs : public ForwardingFs {
public:
    explicit MemoryFilesFs(FileSystem& base) : ForwardingFs(base) {}
    void put(const std::string& path, std::string bytes);

    std::unique_ptr<InFile> openRead(const std::string& path) override;
    std::optional<std::vector<std::uint8_t>> readHead(const std::string& path,
                                                     std::size_t max) override;
    std::optional<std::uint64_t> size(const std::string& path) override;
    bool exists(const std::string& path) override;
    EntryKind kind(const std::string& path) override;

protected:
    // The bytes held for path, or null. A subclass may load them on demand.
    virtual std::shared_ptr<const std::string> held(const std::string& path);

private:
    std::map<std::string, std::shared_ptr<const std::string>> files_;
};

// The INI file "-": the program's standard input and standard output.
inline constexpr std::string_view kStandardStreams = "-";

// Reading "-" gives the whole of standard input, read into memory at the
// first open (a pipe cannot go back, the import must); writing "-" writes
// standard output as the text comes, and a failed write fails the commit.
// Every other name is a file as usual: "./-" is a file named "-".
class StandardStreamsFs final : public MemoryFilesFs {
public:
    StandardStreamsFs(FileSystem& base, int inFd, int outFd)
        : MemoryFilesFs(base), inFd_(inFd), outFd_(outFd) {}
    std::unique_ptr<OutFile> createVia(const std::string& tempPath, const std::string& target) override;
    std::unique_ptr<OutFile> createReplacing(const std::string& target) override;
    std::string lastError() const override;

protected:
    std::shared_ptr<const std::string> held(const std::string& path) override;

private:
    int inFd_, outFd_;
    bool loaded_ = false;
    std::shared_ptr<const std::string> input_;
    std::string error_;
};

}  // namespace platform
