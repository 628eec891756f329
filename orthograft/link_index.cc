#include "link_index.h"

#include "homolog.h"

namespace orthograft {

namespace {
// Whether a slot holds the link to `partner`: the tag tells most partners
// apart without a visit to the link.
auto HoldsPartner(const Homolog* links, uint32_t partner) {
  return [links, partner, tag = PartnerTag(partner)](const LinkSlot& slot) {
    return slot.tag == tag && links[slot.position - 1].partner == partner;
  };
}
}  // namespace

std::unique_ptr<LinkIndex> IndexLinks(const Homolog* links, size_t count) {
  auto index = std::make_unique<LinkIndex>();
  for (uint32_t i = 0; i < count; ++i) IndexLink(*index, links, i);
  return index;
}

void IndexLink(LinkIndex& index, const Homolog* links, uint32_t position) {
  const uint32_t partner = links[position].partner;
  index.Insert(PartnerTag(partner), HoldsPartner(links, partner), LinkSlot{PartnerTag(partner), position + 1});
}

int64_t FindFirstLink(const LinkIndex& index, const Homolog* links, uint32_t partner) {
  const LinkSlot* slot = index.Find(PartnerTag(partner), HoldsPartner(links, partner));
  return slot ? static_cast<int64_t>(slot->position) - 1 : -1;
}

}  // namespace orthograft
