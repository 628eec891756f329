// The tables keyed by a gene's address (the first-link index of a long link
// list, the gene map) share one way of probing and growing: open addressing
// with linear probing, at a load of at most one half, doubling when full. A
// table's slot type decides what an entry holds and how small it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orthograft {

struct Gene;

// 32 well-mixed bits of `gene`'s address; the same address gives the same bits.
inline uint32_t GeneTag32(const Gene* gene) {
  uint64_t bits = reinterpret_cast<uintptr_t>(gene) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(bits >> 32);
}

// A table of slots of type Slot, which must be default-constructible as an
// empty slot and provide
//   bool Empty() const      -- the slot holds no entry
//   uint32_t Tag() const    -- GeneTag32 of the gene of the entry it holds
// A look-up names its gene and says, through `holds(slot)`, whether a full
// slot holds that gene: a slot may keep the gene itself or only its tag and a
// way to reach it. Every gene has at most one entry.
template <typename Slot, typename Allocator = std::allocator<Slot>>
class GeneTable {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Slots allocated; 0 before the first entry.
  size_t capacity() const { return slots_.size(); }

  // The slot holding `gene`, or null.
  template <typename Holds>
  const Slot* Find(const Gene* gene, Holds&& holds) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[Probe(GeneTag32(gene), holds)];
    return slot.Empty() ? nullptr : &slot;
  }
  template <typename Holds>
  Slot* Find(const Gene* gene, Holds&& holds) {
    return const_cast<Slot*>(std::as_const(*this).Find(gene, holds));
  }

  // The slot holding `gene`, and false; when there is none, `entry` (an entry
  // for `gene`) is put in a slot and that slot is given, with true. Slot
  // pointers stay valid until the next Insert.
  template <typename Holds>
  std::pair<Slot*, bool> Insert(const Gene* gene, Holds&& holds, const Slot& entry) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = slots_[Probe(GeneTag32(gene), holds)];
    if (!slot.Empty()) return {&slot, false};
    slot = entry;
    ++count_;
    return {&slot, true};
  }

  // Starts loading the slot where a look-up of `gene` begins, so that a
  // look-up a little later finds it in the cache; reads no slot.
  void Prefetch(const Gene* gene) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[GeneTag32(gene) & (slots_.size() - 1)]);
  }

 private:
  // The slot holding the entry `holds` accepts, or the empty slot where the
  // search for it ends.
  template <typename Holds>
  size_t Probe(uint32_t tag, Holds& holds) const {
    const size_t mask = slots_.size() - 1;
    size_t at = tag & mask;
    while (!slots_[at].Empty() && !holds(slots_[at])) at = (at + 1) & mask;
    return at;
  }

  // Doubles the slots (64 at first) and places every entry again; the genes
  // are told apart already, so each goes to the first empty slot of its probe.
  void Grow() {
    std::vector<Slot, Allocator> old(std::max<size_t>(64, slots_.size() * 2), Slot());
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.Empty()) continue;
      size_t at = slot.Tag() & mask;
      while (!slots_[at].Empty()) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot, Allocator> slots_;  // empty, or a power of two in size
  size_t count_ = 0;                    // entries held
};

}  // namespace orthograft
