#include "link_index.h"

#include <algorithm>

#include "homolog.h"

namespace orthograft {

namespace {
// The position of the first link to `gene` (whose tag is `tag`), or -1; `at`
// is left at the slot where the search ended.
int64_t FindIndexed(const LinkIndex& index, const Homolog* links, const Gene* gene, uint32_t tag, size_t& at) {
  const LinkIndexSlots& slots = index.slots;
  const size_t mask = slots.size() - 1;
  for (at = tag & mask;; at = (at + 1) & mask) {
    const LinkSlot& slot = slots[at];
    if (slot.position == 0) return -1;
    if (slot.tag == tag && links[slot.position - 1].gene == gene) return slot.position - 1;
  }
}
}  // namespace

std::unique_ptr<LinkIndex> IndexLinks(const Homolog* links, size_t count) {
  auto index = std::make_unique<LinkIndex>();
  for (uint32_t i = 0; i < count; ++i) IndexLink(*index, links, i);
  return index;
}

void IndexLink(LinkIndex& index, const Homolog* links, uint32_t position) {
  if ((index.count + 1) * 2 > index.slots.size()) {
    LinkIndexSlots old;
    old.swap(index.slots);
    index.slots.assign(std::max<size_t>(64, old.size() * 2), LinkSlot());
    index.count = 0;
    for (const LinkSlot& slot : old)
      if (slot.position != 0) IndexLink(index, links, slot.position - 1);
  }
  const Gene* gene = links[position].gene;
  const uint32_t tag = GeneTag32(gene);
  size_t at = 0;
  if (FindIndexed(index, links, gene, tag, at) >= 0) return;
  index.slots[at] = {tag, position + 1};
  ++index.count;
}

int64_t FindFirstLink(const LinkIndex& index, const Homolog* links, const Gene* partner) {
  if (index.slots.empty()) return -1;
  size_t at = 0;
  return FindIndexed(index, links, partner, GeneTag32(partner), at);
}

}  // namespace orthograft
