/*
 * Sets up a run on an in-memory directory from a given setup record, and picks from the catalogue
 * the section writers that such a run can be exported with, either those of the setup record or
 * those for one record file.
 */
#include "shell/memory_run.hpp"

#include <algorithm>

namespace shell {

MemoryRun::MemoryRun(const setup::RunState& like, std::string dir, const std::vector<std::uint8_t>& setupBytes,
                     platform::FileSystem* base)
    : fs(base), log(fs, dir + "ZUTRA.LOG"), s(fs, console, log) {
    s.dir = std::move(dir);
    s.mode = setup::RunMode::Import;
    s.build = like.build;
    s.host = like.host;
    s.areaHead = like.areaHead;
    // A record shorter than kSetupSize leaves the remaining bytes as the run state made them; a
    // longer one is cut.
    std::copy_n(setupBytes.begin(), std::min(setupBytes.size(), setup::kSetupSize), s.setup.bytes.begin());
}

const std::vector<SectionWriter>& setupWriters() {
    // Sections written only for the reader (the BBS file areas) hold no
    // byte of the setup record.
    static const std::vector<SectionWriter> writers = [] {
        std::vector<SectionWriter> w;
        for (const Category& c : categories())
            for (const WriterRow& row : c.writers)
                if (!row.section->file && !row.section->exportOnly) w.push_back(row.write);
        return w;
    }();
    return writers;
}

std::vector<SectionWriter> recordWriters(const records::RecordFile& f) {
    std::vector<SectionWriter> w;
    for (const Category& c : categories()) {
        bool holds = std::any_of(c.writers.begin(), c.writers.end(),
                                 [&](const WriterRow& row) { return row.section->file == &f; });
        if (!holds) continue;
        // One matching row brings in the whole category, so the writers of its other sections come
        // along in catalogue order.
        for (const WriterRow& row : c.writers) w.push_back(row.write);
    }
    return w;
}

}  // namespace shell
