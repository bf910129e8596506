#pragma once
// The base of an INI file, and the three-way merge it makes possible.
//
// Every export keeps beside the INI file what it wrote, the base
// (ORVANE.INI.BASE beside ORVANE.INI), with a fingerprint of each file of
// the processor directory as the export read it. When the files no longer
// match those fingerprints at the import of that INI file, the processor
// (or SET:) changed them in the meantime, and the import is a merge: what
// the sysop changed (base -> INI file) is applied to what the files hold
// now (base -> the export of the files as they are), key by key and record
// by record, the records paired by their record-start key as PLAN: pairs
// them and an export-system list taken as one value. Where both sides
// changed the same value differently, or one side removed a record the
// other changed, nothing is imported: each clash is named.
//
// The INI file itself is never changed. An import that succeeds makes the
// text it read the new base: with the files' fingerprints after it when it
// imported the text as it is, without any when it merged (the files then
// hold more than the text, so the next import merges again and keeps it).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/commit.hpp"
#include "platform/fs.hpp"
#include "records/framework.hpp"
#include "setup/run_state.hpp"

namespace engine {

// The base of the INI file at iniPath: iniPath + ".BASE".
std::string basePath(const std::string& iniPath);

// A fingerprint of each file of the processor directory that an export
// reads: its name and a hash of its bytes (nullopt: no such file).
// Read on the run's threads (platform/fingerprint.hpp); `version` 1 makes
// them of the kind version 1 bases hold, to compare with one.
using Fingerprints = std::vector<std::pair<std::string, std::optional<std::uint64_t>>>;
inline constexpr int kBaseVersion = 2;
Fingerprints fingerprintsOf(setup::RunState& s, int version = kBaseVersion);

struct Base {
    std::string dir;                     // the processor directory it belongs to
    std::optional<Fingerprints> files;   // nullopt: the files hold more than the text
    std::uint64_t textAt = 0;            // where the text begins in the base file
    int version = kBaseVersion;          // the kind of its fingerprints
};
std::optional<Base> readBase(platform::FileSystem& fs, const std::string& path);
// The text of the base as an import reads it (a UTF-8 text in code page 437).
std::optional<std::string> baseText(platform::FileSystem& fs, const std::string& path, const Base& base);
// Whether the INI file has a base and holds another text than it: edited
// since its export or its last import.
// The two compare the texts on up to `threads` threads.
bool editedSinceBase(platform::FileSystem& fs, const std::string& iniPath, unsigned threads = 1);
// Whether the file at iniPath holds exactly the text of its base.
bool sameAsBase(platform::FileSystem& fs, const std::string& iniPath, const std::string& path, const Base& base,
                unsigned threads = 1);

// Writes the base through a temporary beside it: a header, then the text
// as written (the INI file's bytes). A failed commit removes the old base,
// so that no base of another text remains; a writer that is not committed
// leaves the old one as it was.
class BaseWriter {
public:
    BaseWriter(setup::RunState& s, const std::string& iniPath, const std::optional<Fingerprints>& files);
    bool write(const void* data, std::size_t n);
    // Puts the base into place; on any failure earlier or now, removes it.
    bool commit();
    ~BaseWriter();

private:
    setup::RunState& s_;
    std::string path_;
    std::unique_ptr<platform::OutFile> out_;
    bool ok_ = false;
};
// The base of a text already written (the INI file an import read).
bool writeBaseOf(setup::RunState& s, const std::string& iniPath, const std::optional<Fingerprints>& files);

struct Merge {
    std::string text;                  // what to import
    std::vector<std::string> kept;     // "kept: FAREAS.ORV [File echo] ARTWORK: ... after the export"
    std::vector<std::string> clashes;  // "FAREAS.ORV [File echo] ARTWORK: Keep #: exported 10, now 15, in ORVANE.INI 20"
};
// base, ini, current: the three texts in code page 437; iniName: how the
// messages name the INI file. fileName: the name the directory gives a
// record file's data file (SETUP.ORV for the setup sections). unknown: the
// record files whose records `current` cannot show (gone, or not all
// named by their index): their sections are taken as the INI text has them.
Merge mergeTexts(const std::string& base, const std::string& ini, const std::string& current,
                 const std::string& iniName, const std::function<std::string(const records::RecordFile*)>& fileName,
                 const std::set<const records::RecordFile*>& unknown = {});

// For the import of iniPath: nullopt when there is nothing to merge (no
// base of this directory, or the files as the export left them); else the
// merge of the base, the INI text `ini` and the export of the files now.
std::optional<Merge> mergeForImport(setup::RunState& s, const std::string& iniPath, const std::string& ini);
// Whether the import of iniPath would merge (see mergeForImport). seen:
// where the files' fingerprints go when they were read for the answer.
bool filesChangedSinceBase(setup::RunState& s, const std::string& iniPath,
                           std::optional<Fingerprints>* seen = nullptr);
// The fingerprints of the files once an import put its set in place: of a
// file it placed, those of the bytes it wrote (when its writer kept them);
// of any other, those read before the import, `before`, so that a change
// someone else made to it meanwhile still shows at the next import. Files
// neither tells are read now.
Fingerprints fingerprintsAfterImport(setup::RunState& s, const std::optional<Fingerprints>& before,
                                     const platform::CommitSet& commits);

}  // namespace engine
