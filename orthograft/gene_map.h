// Gene -> number, for the figures the pass, the paralog groups and the
// statistics keep per gene: open addressing over the genes' addresses, no node per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orthograft {

struct Gene;

struct GeneMap {
  std::vector<std::pair<const Gene*, int32_t>> slots;  // null = empty; a power of two in size
  size_t count = 0;                                    // genes kept
};

// The number kept for `gene`, or null when none is. The pointer stays valid
// until the next SetGeneNumber on the same map.
int32_t* FindGeneNumber(GeneMap& map, const Gene* gene);
const int32_t* FindGeneNumber(const GeneMap& map, const Gene* gene);

// Keeps `number` for `gene` (not null), replacing what was kept for it.
void SetGeneNumber(GeneMap& map, const Gene* gene, int32_t number);

}  // namespace orthograft
