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
    std::copy_n(setupBytes.begin(), std::min(setupBytes.size(), setup::kSetupSize), s.setup.bytes.begin());
}

namespace {
bool isRecordSection(std::string_view what) {
    for (const records::RecordFile* f : records::recordFiles())
        if (f->section == what) return true;
    return false;
}
}  // namespace

const std::vector<SectionWriter>& setupWriters() {
    static const std::vector<SectionWriter> writers = [] {
        std::vector<SectionWriter> w;
        for (const Category& c : categories())
            for (const WriterRow& row : c.writers)
                if (row.write && !isRecordSection(row.what)) w.push_back(row.write);
        return w;
    }();
    return writers;
}

std::vector<SectionWriter> recordWriters(const records::RecordFile& f) {
    std::vector<SectionWriter> w;
    for (const Category& c : categories()) {
        bool holds = std::any_of(c.writers.begin(), c.writers.end(),
                                 [&](const WriterRow& row) { return row.what == f.section && row.write; });
        if (!holds) continue;
        for (const WriterRow& row : c.writers)
            if (row.write) w.push_back(row.write);
    }
    return w;
}

}  // namespace shell
