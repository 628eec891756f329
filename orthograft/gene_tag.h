// The tables keyed by a gene's address (the first-link index, the gene map)
// spread genes by the same 32 bits of a multiplicative hash of the address.
#pragma once

#include <cstdint>

namespace orthograft {

struct Gene;

// 32 well-mixed bits of `gene`'s address; the same address gives the same bits.
inline uint32_t GeneTag32(const Gene* gene) {
  uint64_t bits = reinterpret_cast<uintptr_t>(gene) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(bits >> 32);
}

}  // namespace orthograft
