// Writes the seed corpus of the fuzz harnesses: for fuzz_export, processor
// directories packed as fuzz_files.hpp describes (the bundled example, every
// record file of the table, and the odd files the export must survive); for
// fuzz_import, INI files (a whole export, and lines at and past the limits).
// Usage: make_seeds <examples/orvane> <corpus folder>; the seeds in the
// repository were written by it.
#include <cstdio>
#include <fstream>
#include <string>

#include "fixture.hpp"
#include "fuzz_files.hpp"
#include "test_reliability_harness.hpp"

using fixture::Bytes;
using fixture::TempDir;
using fixture::reliability::Files;

namespace {

void save(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void save(const std::string& path, const std::string& text) { save(path, Bytes(text.begin(), text.end())); }

Files readDir(const std::string& dir) {
    Files files;
    for (const auto& name : fuzz::fileNames()) {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        if (f) files[name] = Bytes(std::istreambuf_iterator<char>(f), {});
    }
    return files;
}

Files withRecords(std::uint8_t systems) {
    TempDir d;
    fixture::reliability::setupWith("Seed", systems).writeTo(d);
    fixture::reliability::writeAllRecordFiles(d, systems, 2, "SEED", 7);
    return d.files();
}

std::string exportOf(const Files& files) {
    TempDir d, cwd;
    d.restore(files);
    fixture::reliability::runUnattended(platform::realFileSystem(), "EXPORT:" + d.path(), cwd);
    return d.readText("ORVANE.INI");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <examples/orvane> <corpus folder>\n", argv[0]);
        return 1;
    }
    const std::string ex = std::string(argv[2]) + "/export/", im = std::string(argv[2]) + "/import/";
    const Files example = readDir(argv[1]);
    save(ex + "example.bin", fuzz::pack(example));

    const Files all = withRecords(3);
    save(ex + "every-record-file.bin", fuzz::pack(all));

    // Index entries that name records past the end of FAREAS.ORV.
    Files pastEnd = all;
    Bytes& idx = pastEnd["FAREAS.IDX"];
    for (std::uint16_t n : {7, 65535}) {
        Bytes entry(idx.begin(), idx.begin() + records::kFileEchoFile.entrySize);
        entry[entry.size() - 2] = static_cast<std::uint8_t>(n);
        entry[entry.size() - 1] = static_cast<std::uint8_t>(n >> 8);
        idx.insert(idx.end(), entry.begin(), entry.end());
    }
    save(ex + "index-past-end.bin", fuzz::pack(pastEnd));

    // Half a record at the end of every data file, a piece of an entry at
    // the end of every index.
    Files parts = all;
    for (const records::RecordFile* f : records::recordFiles()) {
        Bytes& orv = parts[std::string(f->name) + ".ORV"];
        orv.resize(orv.size() + fixture::reliability::recordSizeFor(*f, 3) / 2, 0x41);
        parts[std::string(f->name) + ".IDX"].push_back(0);
    }
    save(ex + "part-records.bin", fuzz::pack(parts));

    // Every string of every record claims 255 characters; zero bytes inside
    // the characters; a setup record with full-length strings throughout.
    Files lengths = all, zeros = all;
    for (const records::RecordFile* f : records::recordFiles()) {
        const std::size_t size = fixture::reliability::recordSizeFor(*f, 3);
        for (std::size_t at = 0; at < lengths[std::string(f->name) + ".ORV"].size(); at += size) {
            lengths[std::string(f->name) + ".ORV"][at + f->keyAt] = 0xFF;
            zeros[std::string(f->name) + ".ORV"][at + f->keyAt + 2] = 0;
        }
    }
    Bytes& setup = lengths["SETUP.ORV"];
    for (std::size_t i = 0; i < setup.size(); i += 61) setup[i] = 0xFF;
    save(ex + "lengths-over-capacity.bin", fuzz::pack(lengths));
    save(ex + "zero-in-strings.bin", fuzz::pack(zeros));

    // Records made for another "Number of systems" than SETUP.ORV holds.
    Files mismatch = withRecords(0);
    mismatch["SETUP.ORV"][setup::off::kNumberOfSystems] = 5;
    save(ex + "records-for-another-number-of-systems.bin", fuzz::pack(mismatch));

    save(im + "every-section.ini", exportOf(all));
    save(im + "line-127-chars.ini", fixture::crlf("[Origin lines]\nOrigin 1=\"" + std::string(115, 'x') +
                                                  "aOrigin 2=\"tail\"\n[File echo]\nTag=\"" +
                                                  std::string(130, 'T') + "\"\n"));
    // A byte-order mark, lines far past 125 characters, a last line ended
    // by a lone CR and a Ctrl-Z with text after it.
    std::string everyOther;
    for (int g = 0; g < 256; g += 2) everyOther += std::to_string(g) + (g < 254 ? "," : "");
    save(im + "long-lines-bom-ctrl-z.ini",
         "\xEF\xBB\xBF" + fixture::crlf("[Area manager options]\nPublic groups=" + everyOther +
                                       "\n[Origin lines]\nOrigin 1=\"" + std::string(3000, 'x') +
                                       "\"\nOrigin 2=\"last\"") +
             "\r\x1A[Months]\r\nJan=\"never\"\r\n");
    save(im + "key-and-header-past-49.ini",
         fixture::crlf("[" + std::string(60, 'H') + "]\n[Group]\nGroup=1\n" + std::string(50, 'k') +
                       "=1\nName=\"G\"\nAka 77777777777777777777777777777777777777777777777777777=1\n"));
    save(im + "number-of-systems-blocked.ini",
         fixture::crlf("[AKA matching]\nAka Match 1=2:280 9:9/9\n[Fileecho options]\nNumber of systems=5\n"
                       "[File echo]\nTag=\"X\"\nExport System=2:280/2 SRPNPM\n"));
    save(im + "number-of-systems-without-areas.ini",
         fixture::crlf("[Fileecho options]\nNumber of systems=9\n[Origin lines]\nOrigin 1=\"x\"\n"));
    // A UTF-8 file: converted to code page 437 on its way to the reader.
    save(im + "utf8-marked.ini",
         fixture::crlf("[ORVANE.INI INFO]\nEncoding=UTF-8\n\n[Site information]\nSysOp=\"J\xC3\xBCrgen\"\n"
                       "Location=\"K\xC3\xB6ln \xE2\x96\x92\"\n[Uplink manager]\nUplink system=2:280/2\n"
                       "\xE2\x94\x9C\xE2\x94\x80Password=\"X\"\n"));
    return 0;
}
