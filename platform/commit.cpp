#include "platform/commit.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/paths.hpp"
#include "platform/signals.hpp"

namespace platform {

namespace {

constexpr std::string_view kJournalHead = "ZUTRA journal";
constexpr std::string_view kJournalEnd = ".";

std::string withReason(const std::string& why, std::string what) {
    return why.empty() ? what : what + ": " + why;
}
std::string withReason(FileSystem& fs, std::string what) { return withReason(fs.lastError(), std::move(what)); }

bool upperEquals(std::string_view a, std::string_view b) { return sameFileName(a, b); }

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
std::string baseOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

bool isUniqueSuffix(std::string_view s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// `name` is a uniquely named temporary of this program for a file named
// `of`: of, the mark, six letters or digits.
bool isMarkedFor(std::string_view name, std::string_view of) {
    const std::size_t at = of.size() + kTemporaryMark.size();
    return name.size() == at + 6 && sameFileName(name.substr(0, of.size()), of) &&
           name.substr(of.size(), kTemporaryMark.size()) == kTemporaryMark && isUniqueSuffix(name.substr(at));
}

// `temp` is a temporary of this program's naming for the file named
// `target` (bare names): the fixed NAME.TMP of its family, or a marked one.
bool isTemporaryFor(const std::string& temp, const std::string& target) {
    if (isMarkedFor(temp, target)) return true;
    return upperEquals(extensionOf(temp), "TMP") && upperEquals(baseOf(temp), baseOf(target)) &&
           temp.find('.') == baseOf(temp).size();
}

// A name a journal may hold: a file of the processor directory itself,
// never a path that could lead out of it.
bool isBareName(std::string_view n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\0') == std::string_view::npos;
}

// The name a file that is put back passes through (marked, so a killed
// run's copy is cleaned up as any other temporary).
std::string putBackName(const std::string& target) { return target + std::string(kTemporaryMark) + "putbak"; }

}  // namespace

void CommitSet::add(std::unique_ptr<OutFile> file, std::string backupOf, std::string tag,
                    std::optional<std::uint64_t> print) {
    if (!file) return;
    entries_.push_back(Entry{std::move(file), std::move(backupOf), std::move(tag), false, print});
}

std::vector<std::string> CommitSet::drop(const std::string& tag) {
    std::vector<std::string> targets;
    // The stable partition keeps the order on both sides: the entries that stay are journalled and
    // renamed in the order they were added, and the dropped names are returned in theirs.
    auto gone = std::stable_partition(entries_.begin(), entries_.end(),
                                      [&](const Entry& e) { return e.tag != tag; });
    for (auto it = gone; it != entries_.end(); ++it)
        targets.push_back(it->backupOf.empty() ? it->file->target() : it->backupOf);
    entries_.erase(gone, entries_.end());
    return targets;
}

void CommitSet::takeOver(CommitSet& other) {
    for (Entry& e : other.entries_) entries_.push_back(std::move(e));
    other.entries_.clear();
    if (other.spoiled()) spoil(std::move(other.spoiled_));
    other.spoiled_.clear();
}

bool CommitSet::has(const std::string& tag) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.tag == tag; });
}

std::vector<std::string> CommitSet::names() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.backupOf.empty() ? e.file->target() : e.backupOf);
    return out;
}

// For failures before the first rename only: it discards the entries without putBack(), so no
// target may have been replaced yet. The text is taken by value, which lets commit() pass error_
// itself.
bool CommitSet::fail(std::string why) {
    error_ = std::move(why);
    entries_.clear();  // the temporaries go
    return false;
}

bool CommitSet::writeJournal(std::string& path) {
    path = dir_ + std::string(kJournalName);
    std::string text(kJournalHead);
    text += '\n';
    // Bare names only: the temporary, then the processor file it replaces
    // (the name the run gave it; where that is a link, the temporary lies
    // beside the file the link leads to).
    for (const Entry& e : entries_) {
        const std::string& given = e.backupOf.empty() ? e.file->target() : e.backupOf;
        const std::string temp = namePart(e.file->tempPath()), target = namePart(given);
        if (folderPart(given) != dir_ || !isBareName(temp) || !isBareName(target) ||
            temp.find('\n') != std::string::npos || target.find('\n') != std::string::npos) {
            error_ = "Could not list " + given + " in " + path + ": it is not a file of " + dir_;
            return false;
        }
        text += temp;
        text += '\n';
        text += target;
        text += '\n';
    }
    text += kJournalEnd;
    text += '\n';
    // Created only where no journal and no link stands: whatever is there
    // is not this run's.
    auto out = fs_.createNew(path);
    if (!out || !out->write(text.data(), text.size()) || !out->commit()) {
        error_ = withReason(out ? out->error() : fs_.lastError(), "Could not write " + path);
        // In place but not synced: no set follows it.
        if (out && out->committed()) fs_.remove(path);
        return false;
    }
    return true;
}

// Undoes the first entries, as many as were renamed, the latest first: for 2 it handles entry 1,
// then entry 0. One failure does not stop the others; it only makes the result false.
bool CommitSet::putBack(std::size_t renamed) {
    bool ok = true;
    for (std::size_t i = renamed; i-- > 0;) {
        const Entry& e = entries_[i];
        const std::string& target = e.file->target();
        if (!e.existed) {
            // There was no such file before the renames, so undoing means deleting the new one.
            // The call stands left of && so that it runs even after an earlier failure.
            ok = fs_.remove(target) && ok;
            continue;
        }
        const std::string backup = e.backupOf.empty() ? std::string() : backupName(e.backupOf);
        const std::string via = putBackName(target);
        if (fs_.exists(via)) fs_.remove(via);
        // The backup is copied to a second name and renamed from there, so the backup itself stays
        // and the target is not written in place. A target that existed but was added without
        // backupOf has nothing to come back from and counts as a failure.
        if (backup.empty() || !fs_.duplicate(backup, via) || !fs_.rename(via, target)) {
            error_ += "; could not put back " + target + (backup.empty() ? "" : ", the previous one is " + backup);
            ok = false;
        }
    }
    return ok;
}

bool CommitSet::commit() {
    placed_ = false;
    error_.clear();
    if (!spoiled_.empty()) return fail(spoiled_);
    if (entries_.empty()) return true;
    for (const Entry& e : entries_) {
        if (ownerNote_.empty()) ownerNote_ = e.file->ownerNote();
        if (!e.file->finish()) return fail(withReason(e.file->error(), "Could not write " + e.file->tempPath()));
    }
    // Every target must still be the file the run read: one replaced
    // meanwhile (by a link, by another file) stops the whole set.
    for (const Entry& e : entries_)
        if (std::string why = e.file->replacedSince(); !why.empty()) return fail(why);
    // Each folder that takes backups is listed once for the whole set.
    std::map<std::string, std::optional<std::vector<std::string>>> folders;
    for (Entry& e : entries_) {
        e.existed = fs_.exists(e.file->target());
        if (e.backupOf.empty()) continue;
        const std::string folder = folderPart(backupName(e.backupOf));
        auto listed = folders.find(folder);
        if (listed == folders.end())
            listed = folders.emplace(folder, fs_.list(folder.empty() ? std::string(".") : folder)).first;
        if (!backupFile(fs_, e.backupOf, listed->second ? &*listed->second : nullptr))
            return fail(withReason(fs_, "Could not keep " + e.backupOf + " as " + backupName(e.backupOf)));
    }
    // From the journal to the last rename a termination signal waits.
    DeferTermination hold;
    std::string journal;
    if (entries_.size() > 1 && !writeJournal(journal)) return fail(error_);
    std::string syncError;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        OutFile& f = *entries_[i].file;
        if (f.commit()) continue;
        if (f.committed()) {
            // In place, but its folder could not be synced: the rename may
            // not survive a power cut. The rest still goes, so the set
            // stays whole; the run fails.
            if (syncError.empty())
                syncError = withReason(f.error(), "Could not sync the folder of " + f.target() + " after replacing it");
            continue;
        }
        error_ = withReason(f.error(), "Could not put " + f.tempPath() + " in place as " + f.target());
        bool back = putBack(i);
        if (back && !journal.empty()) fs_.remove(journal);
        if (!back && !journal.empty()) error_ += "; " + journal + " lists the set";
        entries_.clear();
        return false;
    }
    for (const Entry& e : entries_) placedFiles_.emplace_back(e.backupOf.empty() ? e.file->target() : e.backupOf, e.print);
    entries_.clear();
    placed_ = true;
    if (!journal.empty() && !fs_.remove(journal)) {
        error_ = withReason(fs_, "Could not remove " + journal);
        return false;
    }
    if (!syncError.empty()) {
        error_ = syncError;
        return false;
    }
    return true;
}

std::optional<PendingJournal> pendingJournal(FileSystem& fs, const std::string& dir,
                                            std::span<const std::string> targets) {
    const std::string path = dir + std::string(kJournalName);
    const EntryKind kind = fs.kind(path);
    if (kind == EntryKind::None) return std::nullopt;
    PendingJournal j;
    j.path = path;
    j.readable = false;
    // A journal is a file this program made: a link or anything else under
    // its name is not one.
    if (kind != EntryKind::Regular) return j;
    auto bytes = fs.readHead(path, std::size_t{1} << 20);
    if (!bytes) return j;
    std::string text(bytes->begin(), bytes->end());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        auto nl = text.find('\n', at);
        if (nl == std::string::npos) return j;  // cut short: no journal of ours
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines.size() < 2 || lines.front() != kJournalHead || lines.back() != kJournalEnd || lines.size() % 2)
        return j;
    for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
        const std::string& temp = lines[i];
        const std::string& target = lines[i + 1];
        // Only a rename within the directory (or beside the file a link of
        // it leads to) of a temporary of ours over a processor file, named
        // by bare names: a journal cannot move any other file.
        const bool known = std::any_of(targets.begin(), targets.end(),
                                       [&](const std::string& t) { return sameFileName(t, target); });
        if (!isBareName(temp) || !isBareName(target) || !known) return j;
        const std::string real = fs.writeTarget(dir + target);
        if (real.empty() || !isTemporaryFor(temp, namePart(real))) return j;
        const std::string tempPath = folderPart(real) + temp;
        const EntryKind k = fs.kind(tempPath);
        if (k != EntryKind::None && k != EntryKind::Regular) return j;
        j.moves.emplace_back(tempPath, real);
    }
    j.readable = true;
    return j;
}

RollForward finishJournal(FileSystem& fs, const std::string& dir, std::span<const std::string> targets) {
    RollForward r;
    auto j = pendingJournal(fs, dir, targets);
    if (!j) return r;
    r.found = true;
    if (!j->readable) {
        r.ok = false;
        r.message = j->path + " is not a journal that ZUTRA wrote; it is left alone. Remove it by hand.";
        return r;
    }
    for (const auto& [temp, target] : j->moves) {
        if (fs.kind(temp) == EntryKind::None) continue;  // renamed before the run ended
        if (!fs.rename(temp, target)) {
            r.ok = false;
            r.message = withReason(fs, "Could not finish the interrupted import that " + j->path +
                                           " lists: " + temp + " could not be renamed to " + target);
            return r;
        }
        ++r.renamed;
    }
    if (!fs.remove(j->path)) {
        r.ok = false;
        r.message = withReason(fs, "Could not remove " + j->path);
        return r;
    }
    r.message = "Finished the interrupted import that " + j->path + " listed: " + std::to_string(r.renamed) +
                " of its " + std::to_string(j->moves.size()) + " files put in place now.";
    return r;
}

std::vector<std::string> removeLeftovers(FileSystem& fs, const std::string& dir,
                                         std::span<const std::string> targets) {
    std::vector<std::string> removed;
    auto names = fs.list(dir.empty() ? std::string(".") : dir);
    if (!names) return removed;
    std::vector<std::string> listed;
    if (auto j = pendingJournal(fs, dir, targets))
        for (const auto& m : j->moves)
            if (folderPart(m.first) == dir) listed.push_back(namePart(m.first));
    // The files a marked temporary may be made for: the targets, their
    // backups (a backup copied across file systems) and the journal.
    std::vector<std::string> owners(targets.begin(), targets.end());
    for (const std::string& t : targets) owners.push_back(backupName(t));
    owners.emplace_back(kJournalName);
    // Most names of the folder are too short or too long for any of them
    // and are passed over at once (lengths from 64 on share one bit).
    std::uint64_t lengths = 0;
    auto bit = [](std::size_t length) { return std::uint64_t{1} << std::min<std::size_t>(length, 63); };
    for (const std::string& o : owners) lengths |= bit(o.size() + kTemporaryMark.size() + 6);
    auto ours = [&](const std::string& n) {
        if (!(bit(n.size()) & lengths)) return false;
        return std::any_of(owners.begin(), owners.end(), [&](const std::string& o) { return isMarkedFor(n, o); });
    };
    for (const std::string& n : *names) {
        if (!ours(n) || std::find(listed.begin(), listed.end(), n) != listed.end()) continue;
        // Only a file: a link or a folder of that name is not one we made.
        if (fs.kind(dir + n) != EntryKind::Regular) continue;
        if (fs.remove(dir + n)) removed.push_back(n);
    }
    return removed;
}

}  // namespace platform
