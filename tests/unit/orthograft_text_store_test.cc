#include "text_store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace orthograft;

namespace {

struct StoreCase {
  const char* name;
  std::vector<size_t> sizes;  // texts stored, in order
};

constexpr size_t kBlock = 1 << 20;  // the store's block size, where the edge cases lie

// Every view keeps giving the text stored, unmoved, however much is stored
// after it: texts that fill a block exactly, miss by one byte, exceed a block,
// and empty texts.
TEST(TextStore, ViewsKeepTheirTextWhateverIsStoredAfter) {
  std::vector<size_t> random_sizes;
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) random_sizes.push_back(random() % 2000);
  const StoreCase cases[] = {
      {"empty texts", {0, 0, 5, 0}},
      {"a block filled exactly, then more", {kBlock / 2, kBlock / 2, 1, 0}},
      {"one byte short of a block, then two", {kBlock - 1, 2, kBlock - 3}},
      {"larger than a block, between small ones", {3, 3 * kBlock, 4, kBlock + 1, 5}},
      {"many small", random_sizes},
  };
  for (const StoreCase& c : cases) {
    TextStore store;
    std::vector<std::string> texts;
    std::vector<std::string_view> views;
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      std::string text(c.sizes[k], '\0');
      for (char& ch : text) ch = static_cast<char>('a' + random() % 26);
      views.push_back(StoreText(store, text));
      texts.push_back(text);
      text.assign(text.size(), '#');  // the store must keep its own copy
    }
    // The views are read only now, after everything was stored.
    for (size_t k = 0; k < views.size(); ++k) ASSERT_EQ(views[k], texts[k]) << c.name << ": text " << k;
  }
}

}  // namespace
