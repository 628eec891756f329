// A gene's link lists: how their links are stored, grown and found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "homolog.h"
#include "link_index.h"
#include "memory.h"

namespace orthograft {

struct Gene;

// The links of one gene towards the genes of one species, in stored order.
// A list that grows long gets an index from partner gene to the position of
// its first link, which the list keeps right through every change.
//
// A collection holds millions of lists, most with a few links, so the header
// is kept to 24 bytes: the links' room is not stored but follows from their
// number, doubling as they grow (0, 1, 2, 4, 8, ...).
class HomologList {
 public:
  explicit HomologList(int32_t species) : species_(species) {}
  HomologList(HomologList&& other) noexcept
      : links_(std::exchange(other.links_, nullptr)),
        first_link_(std::move(other.first_link_)),
        size_(std::exchange(other.size_, 0)),
        species_(other.species_) {}
  HomologList(const HomologList&) = delete;
  HomologList& operator=(const HomologList&) = delete;
  HomologList& operator=(HomologList&&) = delete;
  ~HomologList();

  int32_t species() const { return species_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Homolog& operator[](size_t i) const { return links_[i]; }
  const Homolog* begin() const { return links_; }
  const Homolog* end() const { return links_ + size_; }

  // Appends a link.
  void Append(const Homolog& link);

  // Position of the first link to `partner`, or -1.
  int64_t Find(const Gene* partner);

  // Sets the E-value and score of link `i`; its partner stays.
  void SetEvalue(size_t i, double evalue) { links_[i].evalue = evalue; }
  void SetScore(size_t i, int32_t score) { links_[i].score = score; }

  // Orders the links by descending score (std::sort: equal scores end in an
  // order that depends only on the list's content).
  void SortByScore();

  // Starts loading what a Find of `partner` and an Append will touch: the
  // links of a short list or the index slot of a long one, and the place the
  // next link goes. Changes nothing.
  void Prefetch(const Gene* partner) const;

 private:
  Homolog* links_ = nullptr;                // room for Room(size_) links
  std::unique_ptr<LinkIndex> first_link_;  // built by the first Find of a long list
  uint32_t size_ = 0;
  int32_t species_;
};

static_assert(sizeof(HomologList) == 24);

// A gene's lists, one per species it has links to.
using HomologLists = std::vector<HomologList, LinkAllocator<HomologList>>;

}  // namespace orthograft
