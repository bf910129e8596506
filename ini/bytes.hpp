#pragma once
// Little-endian fields inside the processor's fixed-size records.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ini {

inline std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A node address: zone, net, node, point, each unsigned 16-bit. Zone 0 marks
// an empty address.
struct Address {
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
    bool operator==(const Address&) const = default;
};
inline Address getAddress(const std::uint8_t* p) {
    return Address{get16(p), get16(p + 2), get16(p + 4), get16(p + 6)};
}
inline void putAddress(std::uint8_t* p, const Address& a) {
    put16(p, a.zone);
    put16(p + 2, a.net);
    put16(p + 4, a.node);
    put16(p + 6, a.point);
}

}  // namespace ini
