// One homology link: the record a gene's link lists and the first-link index
// share.
#pragma once

#include <cstdint>

namespace orthograft {

struct Gene;

// Links are the bulk of a run's memory, so a link names its partner by the
// gene's number instead of its address: 16 bytes instead of 24.
struct Homolog {
  Homolog() = default;
  Homolog(const Gene* partner, double evalue, int32_t score);  // collection.h

  // The partner; observed, never owned.
  Gene* gene() const;  // collection.h

  uint32_t partner = 0;  // the partner's Gene::number
  int32_t score = 0;
  double evalue = 0.0;
};

static_assert(sizeof(Homolog) == 16);

}  // namespace orthograft
