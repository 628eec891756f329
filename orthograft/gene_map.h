// Gene -> number, for the figures the pass, the paralog groups and the
// statistics keep per gene: open addressing over the genes' addresses, no node per entry.
#pragma once

#include <cstdint>

#include "gene_table.h"

namespace orthograft {

struct GeneNumberSlot {
  const Gene* gene = nullptr;  // null = empty
  int32_t number = 0;

  bool Empty() const { return gene == nullptr; }
  uint32_t Tag() const { return GeneTag32(gene); }
};

using GeneMap = GeneTable<GeneNumberSlot>;

// The number kept for `gene`, or null when none is. The pointer stays valid
// until the next SetGeneNumber on the same map.
int32_t* FindGeneNumber(GeneMap& map, const Gene* gene);
const int32_t* FindGeneNumber(const GeneMap& map, const Gene* gene);

// Keeps `number` for `gene` (not null), replacing what was kept for it.
void SetGeneNumber(GeneMap& map, const Gene* gene, int32_t number);

}  // namespace orthograft
