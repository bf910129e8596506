#pragma once
// Fingerprints of files: a 64-bit hash of a file's bytes that tells a
// changed file from an unchanged one (it is no defence against anyone).
//
// The bytes are taken in pieces of kFingerprintPiece. Each piece is hashed
// on its own, its 8-byte words in four lanes side by side (each word goes
// through an exclusive or, a multiplication by an odd number and a shift,
// none of which loses anything of it), so the work keeps pace with reading
// the file; the hashes of the pieces are then chained in order, and the
// length of the file ends the chain. The pieces being independent, the
// files of a directory are hashed by several threads at once, a large file
// by all of them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.hpp"

namespace platform {

inline constexpr std::size_t kFingerprintPiece = std::size_t{1} << 20;

// The fingerprint of bytes handed over in order, in parts of any size (the
// bytes of a file as they are written).
class Fingerprinter {
public:
    Fingerprinter();
    void add(const void* data, std::size_t n);
    // Of the bytes added so far.
    std::uint64_t value() const;

    // The hash of one piece (the whole of it, at most kFingerprintPiece
    // bytes), and a piece hashed apart added in its place: the same as
    // adding its bytes.
    static std::uint64_t pieceHash(const std::uint8_t* p, std::size_t n);
    void addPiece(std::uint64_t hash, std::size_t n);

private:
    void endPiece();

    std::uint64_t chain_;
    std::uint64_t length_ = 0;
    std::uint64_t lanes_[4];
    std::size_t inPiece_ = 0;    // bytes of the current piece so far
    std::uint8_t stripe_[32]{};  // of them, those after the last whole 32
    std::size_t stripeLen_ = 0;
};

// The fingerprints of the files at `paths`, in their order (nullopt: the
// file cannot be opened), read on up to `threads` threads. A read error
// ends a file's bytes where it happens, as if the file ended there.
std::vector<std::optional<std::uint64_t>> fingerprintFiles(FileSystem& fs, const std::vector<std::string>& paths,
                                                           unsigned threads);

// Whether the n bytes of `a` from offset atA are those of `b` from atB
// (false when either file is shorter or cannot be read), compared in
// pieces on up to `threads` threads.
bool sameBytes(InFile& a, std::uint64_t atA, InFile& b, std::uint64_t atB, std::uint64_t n, unsigned threads);

}  // namespace platform
