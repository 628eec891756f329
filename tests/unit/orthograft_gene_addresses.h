// Keys for testing the tables keyed by a gene: gene addresses for the gene
// map, partner numbers for the first-link index. The tables hash and compare
// keys and never read the genes, so the addresses need not hold genes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "collection.h"
#include "gene_table.h"
#include "link_index.h"

namespace orthograft {

// Distinct addresses spaced like genes in memory, from one buffer.
class GeneAddresses {
 public:
  explicit GeneAddresses(size_t count) : buffer_(new char[count * alignof(Gene)]), count_(count) {}

  size_t size() const { return count_; }
  Gene* operator[](size_t i) const { return reinterpret_cast<Gene*>(buffer_.get() + i * alignof(Gene)); }

 private:
  std::unique_ptr<char[]> buffer_;
  size_t count_;
};

// Two distinct addresses with the same 32-bit tag, so that a table finds them
// in the same slot and must tell them apart by the address itself. Addresses
// of one buffer are spread too evenly to share a tag; these are drawn at
// random from the whole address range until two do.
inline std::pair<Gene*, Gene*> GenesWithTheSameTag() {
  std::mt19937_64 random(9);
  std::vector<std::pair<uint32_t, uintptr_t>> tags;
  for (int i = 0; i < (1 << 19); ++i) {
    uintptr_t address = static_cast<uintptr_t>(random()) & ~uintptr_t{7};
    tags.emplace_back(GeneTag32(reinterpret_cast<Gene*>(address)), address);
  }
  std::sort(tags.begin(), tags.end());
  for (size_t i = 1; i < tags.size(); ++i)
    if (tags[i].first == tags[i - 1].first && tags[i].second != tags[i - 1].second)
      return {reinterpret_cast<Gene*>(tags[i - 1].second), reinterpret_cast<Gene*>(tags[i].second)};
  return {nullptr, nullptr};
}

// Two partner numbers above 40 with the same 32-bit tag, drawn at random
// until two agree; {0, 0} when none do.
inline std::pair<uint32_t, uint32_t> PartnersWithTheSameTag() {
  std::mt19937 random(9);
  std::vector<std::pair<uint32_t, uint32_t>> tags;
  for (int i = 0; i < (1 << 19); ++i) {
    uint32_t number = 41 + static_cast<uint32_t>(random() % (UINT32_MAX - 41));
    tags.emplace_back(PartnerTag(number), number);
  }
  std::sort(tags.begin(), tags.end());
  for (size_t i = 1; i < tags.size(); ++i)
    if (tags[i].first == tags[i - 1].first && tags[i].second != tags[i - 1].second)
      return {tags[i - 1].second, tags[i].second};
  return {0, 0};
}

}  // namespace orthograft
