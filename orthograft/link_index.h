// A gene's link list towards one species can grow to thousands of links; an
// index from partner gene to its first link keeps merging a result from scanning them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gene_table.h"
#include "memory.h"

namespace orthograft {

struct Homolog;  // homolog.h

// The index is keyed by the partner's number (Homolog::partner), so that
// neither building nor searching it visits a gene. A slot holds 32 bits of
// the number's hash and the position + 1 (0 = empty); the partner itself is
// read from the link, which a hit touches anyway.
struct LinkSlot {
  uint32_t tag = 0;
  uint32_t position = 0;

  bool Empty() const { return position == 0; }
  uint32_t Tag() const { return tag; }
};

// Eight slots to a cache line: the look-ups of the hot path touch one.
static_assert(sizeof(LinkSlot) == 8);

using LinkIndex = GeneTable<LinkSlot, LinkAllocator<LinkSlot>>;

// An index of `links[0]` to `links[count - 1]`.
std::unique_ptr<LinkIndex> IndexLinks(const Homolog* links, size_t count);

// Enters `links[position]` unless the index holds a link to the same partner
// already, which then stays the one found. Enter links in ascending position,
// so that the one found is the first. Grows the index as needed.
void IndexLink(LinkIndex& index, const Homolog* links, uint32_t position);

// The tag of partner number `partner`.
inline uint32_t PartnerTag(uint32_t partner) { return Tag32(partner); }

// The position in `links` of the first link to partner number `partner`, or -1
// when there is none. `links` must be the links the index was built from, in
// the same order.
int64_t FindFirstLink(const LinkIndex& index, const Homolog* links, uint32_t partner);

}  // namespace orthograft
