/*
 * Finds proteins with identical sequences and works out the output order. FindCopies hashes each
 * sequence and links every repeat to its first occurrence, changing the records in place.
 * OrderProteins then sorts indices rather than records, using compare_proteins, so the links stay
 * valid.
 */
#include "sieve.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <string_view>

namespace protsieve {

CopyCounts FindCopies(std::vector<protein_record>& records) {
  CopyCounts counts;
  // Open addressing over the stored sequences themselves: one slot per
  // distinct sequence, no second copy of any sequence.
  size_t capacity = 16;
  while (capacity < 2 * records.size()) capacity *= 2;
  // The capacity is a power of two, so the mask replaces a modulo. It is at least twice the record
  // count (10 records give 32 slots), so a probe always meets an empty slot and ends.
  const size_t mask = capacity - 1;
  std::vector<int> first(capacity, -1);
  std::vector<size_t> hashes(capacity);
  const std::hash<std::string_view> hasher;
  for (size_t k = 0; k < records.size(); ++k) {
    const std::string_view sequence = records[k].sequence;
    const size_t hash = hasher(sequence);
    size_t slot = hash & mask;
    // Equal hashes do not prove equal sequences, so the text decides; comparing hashes first
    // spares most text comparisons.
    while (first[slot] >= 0 && !(hashes[slot] == hash && records[static_cast<size_t>(first[slot])].sequence == sequence)) {
      slot = (slot + 1) & mask;
    }
    if (first[slot] < 0) {
      first[slot] = static_cast<int>(k);
      hashes[slot] = hash;
      continue;
    }
    // Later repeats attach to the first occurrence, not to each other: sequences A, B, A, A give
    // dup 2, grp 1 and max 2.
    protein_record& kept = records[static_cast<size_t>(first[slot])];
    records[k].is_copy = true;
    ++counts.dup;
    if (kept.copies.empty()) ++counts.grp;
    kept.copies.push_back(static_cast<int>(k));
    counts.max = std::max(counts.max, static_cast<int>(kept.copies.size()));
  }
  return counts;
}

bool compare_proteins(const protein_record& a, const protein_record& b, int ordering) {
  if (ordering == 2) return a.protein_id < b.protein_id;
  const size_t length_a = a.sequence.size(), length_b = b.sequence.size();
  if (length_a != length_b) return ordering == -1 ? length_a > length_b : length_a < length_b;
  // Lengths are equal here, so one length bounds both reads. Ties in length go by ascending bytes,
  // then identifier, in both length directions.
  const int order = std::memcmp(a.sequence.data(), b.sequence.data(), length_a);
  if (order == 0) return a.protein_id < b.protein_id;
  return order < 0;
}

std::vector<int> OrderProteins(const std::vector<protein_record>& records, int ordering) {
  std::vector<int> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices leaves `copies`, which hold file indices, naming the same
  // records; the written files only ever show those records' identifiers.
  if (ordering != 0) {
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return compare_proteins(records[static_cast<size_t>(a)], records[static_cast<size_t>(b)], ordering);
    });
  }
  return order;
}

}  // namespace protsieve
