#pragma once
// The workbench: one processor directory in memory with a run of its own,
// on which any run can be made without touching a real file. The dry runs
// and SET: put the files they want on it (a setup record, a few records),
// import texts they made, and export again what the import wrote.
//
//   Workbench bench(s, setupBytes);        // nothing under it but these bytes
//   bench.holdRecords(f, records, 3);      // NAME.ORV and NAME.IDX of three records
//   std::string text = bench.exportText(recordWriters(f));
//   ImportResult r = bench.import(edited);  // as ORVANE.INI; r.logged: the entries it logged
//
// A workbench takes the build, host and FILEAREA.ORV head of the run it is
// made like, and what of a real directory it sees is its choice (`Sees`).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ini/log.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "records/framework.hpp"
#include "setup/run_state.hpp"
#include "engine/catalogue.hpp"
#include "engine/convert.hpp"

namespace engine {

class SilentConsole final : public platform::Console {
public:
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view) override {}
    void message(std::string_view) override {}
};

// Of a real directory under the workbench: nothing; only FILEAREA.ORV (the
// writers of area sets and names read it, and an import rebuilding a record
// file on the bench then neither reads nor backs up the real one); or all
// of it, as the bench's files where the bench has none of its own.
// RecordSizes: FILEAREA.ORV, and how long the record files' data files are
// (an import of the setup record asks whether a new "Number of systems"
// still fits the records of the files it does not rebuild); nothing else.
enum class Sees : std::uint8_t { Nothing, AreaFile, RecordSizes, Everything };

class Workbench {
public:
    using Bytes = std::vector<std::uint8_t>;
    // `dir`: where the bench's files are, ending in the separator; with
    // Sees::AreaFile it is the run's own directory, so that FILEAREA.ORV is
    // found where the run finds it.
    Workbench(const setup::RunState& like, const Bytes& setupBytes, Sees sees = Sees::Nothing,
              platform::FileSystem* base = nullptr, std::string dir = "/bench/");
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    setup::RunState& run() { return s; }
    std::string path(std::string_view name) const { return s.dir + std::string(name); }

    // NAME.ORV with `count` records back to back (record size each) and
    // NAME.IDX naming them in that order.
    void holdRecords(const records::RecordFile& f, const Bytes& records, std::size_t count);
    // The first record of NAME.ORV; nullopt when it holds none.
    std::optional<Bytes> firstRecord(const records::RecordFile& f);
    Bytes setupBytes() const { return Bytes(s.setup.bytes.begin(), s.setup.bytes.end()); }

    // Imports `text` as ORVANE.INI: what the import did, with the number
    // of entries it logged. `watch` is told of each entry, with the reader
    // under way.
    ImportResult import(std::string_view text, ini::LogObserver* watch = nullptr);
    // What these writers write, one after the other.
    std::string exportText(std::span<const SectionWriter> writers);

private:
    std::unique_ptr<platform::FileSystem> areaOnly_;  // Sees::AreaFile: the view of the real directory

public:
    platform::OverlayFs fs;
    SilentConsole console;
    ini::Log log;
    setup::RunState s;
};

// The writers of the setup sections: every writer of the catalogue except
// those of the record files and of the sections written only for reading.
const std::vector<SectionWriter>& setupWriters();
// The writers of the category that holds the record file's section.
std::vector<SectionWriter> recordWriters(const records::RecordFile& f);

}  // namespace engine
