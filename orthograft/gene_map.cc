#include "gene_map.h"

#include <algorithm>

#include "gene_tag.h"

namespace orthograft {

namespace {
// The slot holding `gene`, or the empty slot where its search ends.
size_t FindGeneSlot(const GeneMap& map, const Gene* gene) {
  const size_t mask = map.slots.size() - 1;
  size_t i = GeneTag32(gene) & mask;
  while (map.slots[i].first && map.slots[i].first != gene) i = (i + 1) & mask;
  return i;
}
}  // namespace

int32_t* FindGeneNumber(GeneMap& map, const Gene* gene) {
  return const_cast<int32_t*>(FindGeneNumber(static_cast<const GeneMap&>(map), gene));
}

const int32_t* FindGeneNumber(const GeneMap& map, const Gene* gene) {
  if (map.slots.empty()) return nullptr;
  const auto& slot = map.slots[FindGeneSlot(map, gene)];
  return slot.first ? &slot.second : nullptr;
}

void SetGeneNumber(GeneMap& map, const Gene* gene, int32_t number) {
  if ((map.count + 1) * 2 > map.slots.size()) {
    std::vector<std::pair<const Gene*, int32_t>> old;
    old.swap(map.slots);
    map.slots.assign(std::max<size_t>(64, old.size() * 2), {nullptr, 0});
    map.count = 0;
    for (const auto& slot : old)
      if (slot.first) SetGeneNumber(map, slot.first, slot.second);
  }
  auto& slot = map.slots[FindGeneSlot(map, gene)];
  if (!slot.first) {
    slot.first = gene;
    ++map.count;
  }
  slot.second = number;
}

}  // namespace orthograft
