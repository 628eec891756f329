// One homology link: the record a gene's link lists and the first-link index
// share.
#pragma once

#include <cstdint>

namespace orthograft {

struct Gene;

struct Homolog {
  Gene* gene = nullptr;  // the partner; observed, never owned
  double evalue = 0.0;
  int32_t score = 0;
};

}  // namespace orthograft
