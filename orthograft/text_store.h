// Identifiers are copied once into large blocks that never move, so that genes
// and maps can view them without a string allocation per identifier.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace orthograft {

struct TextStore {
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t used = 0;      // bytes used in the last block
  size_t capacity = 0;  // size of the last block
};

// Copies `text` into `store` and returns a view of the copy. The view stays
// valid, unmoved, for as long as the store lives (it is neither destroyed nor
// assigned to); storing more text never moves what was stored.
std::string_view StoreText(TextStore& store, std::string_view text);

}  // namespace orthograft
