// The streams' 4-byte little-endian Int, read from and written to bytes in memory. Internal to
// the platform core and the data streams.
#pragma once

#include <cstdint>

#include "blockpuzzle/platform/object.h"

namespace bp {

inline Int LoadLe32(const uint8_t* p) {
  return static_cast<Int>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                          uint32_t{p[3]} << 24);
}

inline void StoreLe32(uint8_t* p, Int n) {
  const auto u = static_cast<uint32_t>(n);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

}  // namespace bp
