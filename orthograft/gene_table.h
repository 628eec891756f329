// The tables keyed by a gene (the first-link index of a long link list, keyed
// by the partner's number; the gene map, keyed by the gene's address) share
// one way of probing and growing: open addressing with linear probing, at a
// load of at most one half, doubling when full. A table's slot type decides
// what an entry holds and how small it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orthograft {

struct Gene;

// 32 well-mixed bits of a key: a gene's address or a gene's number. The same
// key gives the same bits.
inline uint32_t Tag32(uint64_t key) { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }
inline uint32_t GeneTag32(const Gene* gene) { return Tag32(reinterpret_cast<uintptr_t>(gene)); }

// A table of slots of type Slot, which must be default-constructible as an
// empty slot and provide
//   bool Empty() const      -- the slot holds no entry
//   uint32_t Tag() const    -- the tag of the gene of the entry it holds
// A look-up gives its gene's tag and says, through `holds(slot)`, whether a
// full slot holds that gene: a slot may keep the gene itself or only its tag
// and a way to reach it. Every gene has at most one entry.
template <typename Slot, typename Allocator = std::allocator<Slot>>
class GeneTable {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Slots allocated; 0 before the first entry.
  size_t capacity() const { return slots_.size(); }

  // The slot holding the gene tagged `tag` that `holds` accepts, or null.
  template <typename Holds>
  const Slot* Find(uint32_t tag, Holds&& holds) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[Probe(tag, holds)];
    return slot.Empty() ? nullptr : &slot;
  }
  template <typename Holds>
  Slot* Find(uint32_t tag, Holds&& holds) {
    return const_cast<Slot*>(std::as_const(*this).Find(tag, holds));
  }

  // The slot holding the gene tagged `tag` that `holds` accepts, and false;
  // when there is none, `entry` (an entry for that gene) is put in a slot and
  // that slot is given, with true. Slot pointers stay valid until the next
  // Insert.
  template <typename Holds>
  std::pair<Slot*, bool> Insert(uint32_t tag, Holds&& holds, const Slot& entry) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = slots_[Probe(tag, holds)];
    if (!slot.Empty()) return {&slot, false};
    slot = entry;
    ++count_;
    return {&slot, true};
  }

  // Starts loading the slot where a look-up of the gene tagged `tag` begins,
  // so that a look-up a little later finds it in the cache; reads no slot.
  void Prefetch(uint32_t tag) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[tag & (slots_.size() - 1)]);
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
