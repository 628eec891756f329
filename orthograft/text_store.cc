/*
 * Packs texts end to end into large heap blocks and returns views of the copies.
 */
#include "text_store.h"

#include <algorithm>
#include <cstring>

namespace orthograft {

namespace {
constexpr size_t kTextBlock = 1 << 20;
}  // namespace

std::string_view StoreText(TextStore& store, std::string_view text) {
  // An empty first text passes the size test, so the second test ensures a block exists.
  if (store.capacity - store.used < text.size() || store.blocks.empty()) {
    store.capacity = std::max(kTextBlock, text.size());
    store.blocks.emplace_back(new char[store.capacity]);  // no need to clear it
    store.used = 0;
  }
  char* at = store.blocks.back().get() + store.used;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  store.used += text.size();
  return {at, text.size()};
}

}  // namespace orthograft
