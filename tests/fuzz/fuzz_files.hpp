#pragma once
// How one fuzz input carries the processor's binary files: chunks of a
// selector byte, a 16-bit little-endian length and that many bytes. The
// selector (modulo the number of files) names SETUP.ORV, FILEAREA.ORV or
// NAME.ORV / NAME.IDX of a row of the record-file table; chunks for the same
// file follow each other in it; a chunk cut short by the end of the input
// keeps what is there. So every input is some directory, and the table's
// rows (present and future) are all reachable.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/framework.hpp"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<std::string> fileNames() {
    std::vector<std::string> names{"SETUP.ORV", "FILEAREA.ORV"};
    for (const records::RecordFile* f : records::recordFiles()) {
        names.push_back(std::string(f->name) + ".ORV");
        names.push_back(std::string(f->name) + ".IDX");
    }
    return names;
}

inline std::map<std::string, Bytes> unpack(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> names = fileNames();
    std::map<std::string, Bytes> files;
    std::size_t at = 0;
    while (at < size) {
        const std::string& name = names[data[at] % names.size()];
        std::size_t length = 0;
        if (at + 1 < size) length = data[at + 1];
        if (at + 2 < size) length |= std::size_t{data[at + 2]} << 8;
        at += 3;
        Bytes& file = files[name];
        if (at >= size) break;
        std::size_t n = length < size - at ? length : size - at;
        file.insert(file.end(), data + at, data + at + n);
        at += n;
    }
    return files;
}

inline Bytes pack(const std::map<std::string, Bytes>& files) {
    const std::vector<std::string> names = fileNames();
    Bytes out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto it = files.find(names[i]);
        if (it == files.end()) continue;
        const Bytes& b = it->second;
        std::size_t at = 0;
        do {
            std::size_t n = b.size() - at < 0xFFFF ? b.size() - at : 0xFFFF;
            out.push_back(static_cast<std::uint8_t>(i));
            out.push_back(static_cast<std::uint8_t>(n));
            out.push_back(static_cast<std::uint8_t>(n >> 8));
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        } while (at < b.size());
    }
    return out;
}

}  // namespace fuzz
