#pragma once
// The files of one run that go to disk together.
//
// A run writes each new file completely under a temporary name (created
// exclusively, synced) and adds it here with its target. commit() then keeps
// the current targets as backups, writes and syncs a journal that lists the
// set (temporary -> target, in order), renames the temporaries into place in
// that order, syncs their folders and removes the journal. A run killed
// between two of those renames leaves the journal behind: the next run that
// holds the busy mark finishes the renames before it reads any file
// (finishJournal), so the processor never reads a new NAME.ORV beside an old
// NAME.IDX, or a SETUP.ORV for five systems beside areas made for four.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.hpp"

namespace platform {

// The journal's name in the processor directory.
inline constexpr std::string_view kJournalName = "ZUTRA.JRN";

class CommitSet {
public:
    // dir: the processor directory (ending in the separator), where the
    // journal of a set of two or more files lies.
    CommitSet(FileSystem& fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {}
    // Temporaries not committed are thrown away.
    ~CommitSet() = default;
    CommitSet(const CommitSet&) = delete;
    CommitSet& operator=(const CommitSet&) = delete;

    // A finished temporary and its target. backupOf: the name the run gave
    // the target (before any link was followed); when not empty, the file
    // there is kept as its backup (SETUP.BRV, NAME.BRV, NAME.BDX) beside that
    // name before it is replaced. tag: a name for entries that stand or
    // fall together (see drop()).
    // print: the fingerprint of the bytes written to the file
    // (platform/fingerprint.hpp), when the writer kept one.
    void add(std::unique_ptr<OutFile> file, std::string backupOf, std::string tag = {},
             std::optional<std::uint64_t> print = std::nullopt);
    // Throws away the entries of that tag; their names (as names()), in order.
    std::vector<std::string> drop(const std::string& tag);
    bool has(const std::string& tag) const;
    bool empty() const { return entries_.empty(); }
    // The names the run gave the targets (backupOf, else the target), in order.
    std::vector<std::string> names() const;

    // A file that belongs to the set could not be made: nothing of the set
    // may go into place, since the files of one run stand together.
    void spoil(std::string why) {
        if (spoiled_.empty()) spoiled_ = std::move(why);
    }
    bool spoiled() const { return !spoiled_.empty(); }
    // The entries of another set of the same run (a part of it done on
    // another thread) join this one after its own, in their order, and
    // its spoiling with them; `other` is left empty.
    void takeOver(CommitSet& other);

    // Puts the whole set into place, or none of it. False on a failure, with
    // the reason in error(); every target is then as it was, unless putting
    // back failed too, in which case the journal stays for the next run.
    bool commit();
    const std::string& error() const { return error_; }
    // After a failed commit: every file did go into place (only a folder
    // sync failed).
    bool placed() const { return placed_; }
    // After a commit that put every file in place: the names the run gave
    // them (as names()) with the fingerprints given to add().
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>>& placedFiles() const { return placedFiles_; }
    // What the files of the set could not keep (their owner): one note.
    std::string ownerNote() const { return ownerNote_; }

private:
    struct Entry {
        std::unique_ptr<OutFile> file;
        std::string backupOf;
        std::string tag;
        bool existed = false;  // the target was there before the renames
        std::optional<std::uint64_t> print;
    };
    bool writeJournal(std::string& path);
    bool putBack(std::size_t renamed);
    bool fail(std::string why);

    FileSystem& fs_;
    std::string dir_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> placedFiles_;
    std::string error_, ownerNote_, spoiled_;
    bool placed_ = false;
};

// A journal an interrupted commit left in dir: its path and the renames it
// lists, in order, as paths. `readable` is false when the file is there but
// is no journal of this program (it is then left alone).
//
// A journal holds bare names only: each temporary, then the processor file
// it replaces, one of `targets` (in any letter case). The temporary lies in
// dir, or beside the file a link of dir leads to (a link the run follows).
// Anything else makes the whole journal foreign: a name with a "/", "." or
// "..", a file that is no processor file, a temporary not of this program's
// naming for its target, a temporary that is not a regular file, a journal
// that is a link.
struct PendingJournal {
    std::string path;
    std::vector<std::pair<std::string, std::string>> moves;  // temporary, target
    bool readable = true;
};
std::optional<PendingJournal> pendingJournal(FileSystem& fs, const std::string& dir,
                                            std::span<const std::string> targets);

// Finishes the commit a journal in dir lists: renames each temporary that is
// still there over its target (one already renamed is passed over), syncs,
// removes the journal. For a run that holds the busy mark, before it reads
// any processor file.
struct RollForward {
    bool found = false;  // there was a journal
    bool ok = true;      // it is finished and removed
    int renamed = 0;
    std::string message;  // one line for the console and the log
};
RollForward finishJournal(FileSystem& fs, const std::string& dir, std::span<const std::string> targets);

// The marked temporaries (kTemporaryMark) that killed runs leave in dir, for
// any of `targets`, their backups or the journal: removes those that are
// regular files and that no pending journal lists; returns their names.
// Nothing else is ever removed, the fixed SETUP.TMP and NAME.TMP included:
// an import removes those only just before it creates them again.
std::vector<std::string> removeLeftovers(FileSystem& fs, const std::string& dir,
                                         std::span<const std::string> targets);

}  // namespace platform
