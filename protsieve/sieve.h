// Which proteins repeat an earlier sequence, and the order proteins are
// written in.
#pragma once

#include <vector>

#include "proteome.h"

namespace protsieve {

struct CopyCounts {
  int dup = 0;  // records marked as copies
  int grp = 0;  // first occurrences with at least one copy
  int max = 0;  // most copies of one first occurrence
};

// Marks every record whose sequence repeats an earlier one and attaches it to
// the first occurrence's `copies`; returns the counts.
CopyCounts FindCopies(std::vector<protein_record>& records);

// True when `a` goes before `b` under a non-zero `ordering`.
bool compare_proteins(const protein_record& a, const protein_record& b, int ordering);

// The record indices in output order: file order for `ordering` 0, else sorted.
std::vector<int> OrderProteins(const std::vector<protein_record>& records, int ordering);

}  // namespace protsieve
