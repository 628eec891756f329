#include "homolog_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "collection.h"

namespace orthograft {

namespace {
// Lists up to this length are scanned; longer ones get a first-link index.
constexpr size_t kIndexFrom = 16;

// Links a list of `size` links has room for: the least power of two that
// holds them.
size_t Room(uint32_t size) { return size == 0 ? 0 : std::bit_ceil(size_t{size}); }
}  // namespace

HomologList::~HomologList() {
  if (links_) FreeLinks(links_, Room(size_) * sizeof(Homolog));
}

void HomologList::Append(const Homolog& link) {
  if (size_ == UINT32_MAX) throw std::bad_alloc();
  if (size_ == Room(size_)) {
    // Full: twice the room, as the links are appended one at a time.
    const size_t room = size_ == 0 ? 1 : size_t{size_} * 2;
    Homolog* grown = static_cast<Homolog*>(AllocateLinks(room * sizeof(Homolog)));
    if (size_ > 0) std::memcpy(grown, links_, size_t{size_} * sizeof(Homolog));
    if (links_) FreeLinks(links_, Room(size_) * sizeof(Homolog));
    links_ = grown;
  }
  links_[size_++] = link;
  if (first_link_) IndexLink(*first_link_, links_, size_ - 1);
}

int64_t HomologList::Find(const Gene* partner) {
  const uint32_t number = partner->number;
  if (size_ < kIndexFrom) {
    for (uint32_t i = 0; i < size_; ++i)
      if (links_[i].partner == number) return static_cast<int64_t>(i);
    return -1;
  }
  if (!first_link_) first_link_ = IndexLinks(links_, size_);
  return FindFirstLink(*first_link_, links_, number);
}

void HomologList::SortByScore() {
  std::sort(links_, links_ + size_, GreaterScore);
  // Rebuilt by the next Find of a long list.
  first_link_.reset();
}

void HomologList::Prefetch(const Gene* partner) const {
  if (size_ == 0) return;
  const Homolog* links = links_;
  const size_t size = size_;
  if (first_link_ && !first_link_->empty()) {
    first_link_->Prefetch(PartnerTag(partner->number));
  } else if (size < kIndexFrom) {
    // A short list is scanned whole.
    const char* end = reinterpret_cast<const char*>(links + size);
    for (const char* at = reinterpret_cast<const char*>(links); at < end; at += 64) __builtin_prefetch(at);
  }
  __builtin_prefetch(links + size);
}

}  // namespace orthograft
