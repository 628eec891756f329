// Prefetching along the pointer chain of a link look-up: gene record, then
// its list headers, then the list's links or index slot. Each step reads only
// what the step before loaded, so a look-up some records ahead arrives in the
// cache in three strides instead of missing three times in a row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orthograft {

struct Gene;

// While record i of a batch (or link i of a list) is merged, the gene record
// of the one kPrefetchGene places on is prefetched, the list headers of the
// one kPrefetchLists on, and the links of the one kPrefetchLinks on: one
// step of the pointer chain per distance, each arriving before it is needed.
inline constexpr size_t kPrefetchGene = 12, kPrefetchLists = 6, kPrefetchLinks = 3;

// The three steps for a look-up of `partner` in `gene`'s links towards
// `species`. Read nothing not yet loaded by the step before; change nothing.
void PrefetchGeneRecord(const Gene* gene);
void PrefetchLists(const Gene& gene, int32_t species);
void PrefetchLinks(const Gene& gene, int32_t species, const Gene* partner);

}  // namespace orthograft
