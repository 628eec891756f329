// The homology weighting pass over the source species' candidates.
#pragma once

#include <cstdint>

namespace orthograft {

struct Gene;
class HomologList;

// Self score of `gene` in `list` (may be null): the score of the first link to
// the gene itself whose E-value is not above 50 x eval, or -1. `position` gets
// that link's index, or -1.
int32_t FindSelfScore(const Gene& gene, const HomologList* list, int64_t& position);

// Weighs every paralog and ortholog candidate of the source species and marks
// each rejected link, in both directions, with the E-value 1e10.
void FilterHomologs();

}  // namespace orthograft
