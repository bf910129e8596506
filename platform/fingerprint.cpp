#include "platform/fingerprint.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/signals.hpp"

namespace platform {

namespace {

constexpr std::uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
constexpr std::uint64_t kLaneStart[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                                         0x082EFA98EC4E6C89ull};

// One word into a running value. For a fixed value it takes every word to
// another result, and for a fixed word every value: a change of one word
// always changes the lane it goes through.
inline std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * kMultiplier;
    return h ^ (h >> 29);
}

inline std::uint64_t word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whole 32-byte stripes, one word to each lane.
inline void stripes(std::uint64_t (&lanes)[4], const std::uint8_t* p, std::size_t count) {
    std::uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    for (std::size_t i = 0; i < count; ++i, p += 32) {
        a = mix(a, word(p));
        b = mix(b, word(p + 8));
        c = mix(c, word(p + 16));
        d = mix(d, word(p + 24));
    }
    lanes[0] = a;
    lanes[1] = b;
    lanes[2] = c;
    lanes[3] = d;
}

// The piece's hash from its lanes and the bytes after its last whole stripe
// (padded with zeros; the length tells them from real zeros).
std::uint64_t finishPiece(std::uint64_t (&lanes)[4], const std::uint8_t* tail, std::size_t tailLen,
                          std::size_t length) {
    if (tailLen > 0) {
        std::uint8_t last[32]{};
        std::memcpy(last, tail, tailLen);
        stripes(lanes, last, 1);
    }
    std::uint64_t r = mix(length, lanes[0]);
    r = mix(r, lanes[1]);
    r = mix(r, lanes[2]);
    return mix(r, lanes[3]);
}

}  // namespace

Fingerprinter::Fingerprinter() : chain_(0x9E3779B97F4A7C15ull) { std::memcpy(lanes_, kLaneStart, sizeof lanes_); }

void Fingerprinter::add(const void* data, std::size_t n) {
    auto p = static_cast<const std::uint8_t*>(data);
    length_ += n;
    while (n > 0) {
        const std::size_t room = kFingerprintPiece - inPiece_;
        std::size_t take = std::min(n, room);
        inPiece_ += take;
        n -= take;
        if (stripeLen_ > 0) {
            const std::size_t fill = std::min(take, 32 - stripeLen_);
            std::memcpy(stripe_ + stripeLen_, p, fill);
            stripeLen_ += fill;
            p += fill;
            take -= fill;
            // All of the data went into the stripe (a piece ends with a
            // whole stripe, so the piece goes on).
            if (stripeLen_ < 32) break;
            stripes(lanes_, stripe_, 1);
            stripeLen_ = 0;
        }
        stripes(lanes_, p, take / 32);
        p += take / 32 * 32;
        stripeLen_ = take % 32;
        std::memcpy(stripe_, p, stripeLen_);
        p += stripeLen_;
        if (inPiece_ == kFingerprintPiece) endPiece();
    }
}

void Fingerprinter::endPiece() {
    chain_ = mix(chain_, finishPiece(lanes_, stripe_, stripeLen_, inPiece_));
    std::memcpy(lanes_, kLaneStart, sizeof lanes_);
    inPiece_ = 0;
    stripeLen_ = 0;
}

std::uint64_t Fingerprinter::value() const {
    Fingerprinter f = *this;
    if (f.inPiece_ > 0) f.endPiece();
    std::uint64_t h = mix(f.chain_, f.length_);
    return mix(h, h >> 32);
}

std::uint64_t Fingerprinter::pieceHash(const std::uint8_t* p, std::size_t n) {
    std::uint64_t lanes[4];
    std::memcpy(lanes, kLaneStart, sizeof lanes);
    stripes(lanes, p, n / 32);
    return finishPiece(lanes, p + n / 32 * 32, n % 32, n);
}

void Fingerprinter::addPiece(std::uint64_t hash, std::size_t n) {
    chain_ = mix(chain_, hash);
    length_ += n;
}

namespace {

// The whole file, one piece after another, up to a short read.
std::uint64_t readAndHash(InFile& in, std::uint8_t* piece) {
    Fingerprinter f;
    for (std::uint64_t at = 0;;) {
        const long got = in.readAt(at, piece, kFingerprintPiece);
        if (got <= 0) break;
        f.add(piece, static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
        if (static_cast<std::size_t>(got) < kFingerprintPiece) break;
    }
    return f.value();
}

}  // namespace

std::vector<std::optional<std::uint64_t>> fingerprintFiles(FileSystem& fs, const std::vector<std::string>& paths,
                                                           unsigned threads) {
    std::vector<std::optional<std::uint64_t>> out(paths.size());
    std::vector<std::unique_ptr<InFile>> files(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) files[i] = fs.openRead(paths[i]);

    // The pieces of every file, by the length it has now; a file that is
    // not as long as that when its pieces are read is read again whole.
    struct File {
        std::vector<std::uint64_t> hashes;
        std::vector<long> got;
        std::uint64_t size = 0;
    };
    struct Piece {
        std::size_t file;
        std::size_t index;
    };
    std::vector<File> shape(paths.size());
    std::vector<Piece> pieces;
    for (std::size_t i = 0; threads > 1 && i < paths.size(); ++i) {
        if (!files[i]) continue;
        shape[i].size = fs.size(paths[i]).value_or(0);
        const std::size_t count = static_cast<std::size_t>((shape[i].size + kFingerprintPiece - 1) / kFingerprintPiece);
        shape[i].hashes.resize(count);
        shape[i].got.assign(count, -1);
        for (std::size_t k = 0; k < count; ++k) pieces.push_back({i, k});
    }
    const std::size_t workers = std::min<std::size_t>(threads, pieces.size());
    if (workers > 1) {
        std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
        for (std::size_t w = 0; w < workers; ++w)
            buffers.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kFingerprintPiece));
        std::atomic<std::size_t> next{0};
        auto work = [&](std::uint8_t* buf) {
            for (std::size_t t; (t = next.fetch_add(1)) < pieces.size();) {
                const Piece& p = pieces[t];
                File& f = shape[p.file];
                const long got = files[p.file]->readAt(std::uint64_t{p.index} * kFingerprintPiece, buf,
                                                       kFingerprintPiece);
                f.got[p.index] = got;
                if (got > 0) f.hashes[p.index] = Fingerprinter::pieceHash(buf, static_cast<std::size_t>(got));
            }
        };
        std::vector<std::thread> helpers;
        {
            // As every helper thread of a run: termination signals reach
            // the main thread only.
            DeferTermination quiet;
            for (std::size_t w = 1; w < workers; ++w) {
                try {
                    helpers.emplace_back(work, buffers[w].get());
                } catch (const std::system_error&) {
                    break;  // fewer threads do the same work
                }
            }
        }
        work(buffers[0].get());
        for (std::thread& t : helpers) t.join();
    }

    std::unique_ptr<std::uint8_t[]> piece;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!files[i]) continue;
        if (workers > 1) {
            // Every piece whole but the last, which ends where the file
            // ends: the pieces' hashes are those of the file.
            const File& f = shape[i];
            bool whole = true;
            Fingerprinter print;
            for (std::size_t k = 0; whole && k < f.got.size(); ++k) {
                const std::uint64_t expected =
                    std::min<std::uint64_t>(kFingerprintPiece, f.size - std::uint64_t{k} * kFingerprintPiece);
                whole = f.got[k] >= 0 && static_cast<std::uint64_t>(f.got[k]) == expected;
                if (whole) print.addPiece(f.hashes[k], static_cast<std::size_t>(f.got[k]));
            }
            std::uint8_t probe;
            if (whole && files[i]->readAt(f.size, &probe, 1) == 0) {
                out[i] = print.value();
                continue;
            }
        }
        if (!piece) piece = std::make_unique_for_overwrite<std::uint8_t[]>(kFingerprintPiece);
        out[i] = readAndHash(*files[i], piece.get());
    }
    return out;
}

bool sameBytes(InFile& a, std::uint64_t atA, InFile& b, std::uint64_t atB, std::uint64_t n, unsigned threads) {
    constexpr std::size_t kCompare = std::size_t{1} << 16;
    const std::uint64_t pieces = (n + kFingerprintPiece - 1) / kFingerprintPiece;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> differ{false};
    // Each thread takes a piece at a time and compares it in parts that fit
    // its two buffers; the first difference stops every thread.
    auto work = [&](std::uint8_t* pa, std::uint8_t* pb) {
        for (std::uint64_t k; !differ && (k = next.fetch_add(1)) < pieces;) {
            const std::uint64_t end = std::min(n, (k + 1) * kFingerprintPiece);
            for (std::uint64_t at = k * kFingerprintPiece; at < end && !differ; at += kCompare) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCompare, end - at));
                if (a.readAt(atA + at, pa, want) != static_cast<long>(want) ||
                    b.readAt(atB + at, pb, want) != static_cast<long>(want) || std::memcmp(pa, pb, want) != 0)
                    differ = true;
            }
        }
    };
    const std::size_t workers = static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, pieces)));
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    for (std::size_t w = 0; w < 2 * workers; ++w)
        buffers.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kCompare));
    std::vector<std::thread> helpers;
    {
        DeferTermination quiet;
        for (std::size_t w = 1; w < workers; ++w) {
            try {
                helpers.emplace_back(work, buffers[2 * w].get(), buffers[2 * w + 1].get());
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    work(buffers[0].get(), buffers[1].get());
    for (std::thread& t : helpers) t.join();
    return !differ;
}

}  // namespace platform
