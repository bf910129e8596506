#pragma once
// The block map of SETUP.ORV: every byte of the setup record belongs to
// exactly one row, which says what its bytes hold. It describes the record
// on its own, apart from the section tables. Which section owns a byte the
// sections' descriptors say (shell::ownerOf); a byte no section owns is
// passed through: never written to the INI file, never changed by an import.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace setup {

struct Block {
    std::size_t first, last;   // inclusive offsets
    std::string_view content;  // what the bytes hold
};

std::span<const Block> blockMap();
// The row that holds an offset.
const Block& blockAt(std::size_t offset);

}  // namespace setup
