#pragma once
// Setup records for round-trip tests: every exported field holds a value
// that travels through an export and an import, every other byte is noise;
// and the record an import of its export must give back.
#include <cstdint>

#include "fixture.hpp"

namespace fixture {

Bytes travellingRecord(std::uint32_t seed);
// The same for every section but the network ones, which keep what base holds.
Bytes withTravellingSections(Bytes base, std::uint32_t seed);
// The original with exactly the conversions an export followed by an import
// makes on purpose (bytes after a string's end, AKA matching packing, empty
// addresses, the exclude list packing).
Bytes expectedAfterRoundTrip(const Bytes& original);

}  // namespace fixture
