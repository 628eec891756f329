#include "memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace orthograft;

namespace {

using Lists = std::vector<std::vector<uint64_t, LinkAllocator<uint64_t>>>;

// Every value names its list and position, so a block handed out twice or
// overlapping another shows as a wrong value.
uint64_t ValueOf(size_t list, size_t position) { return list << 32 | position; }

TEST(LinkAllocator, ListsGrowingInTurnKeepTheirOwnValues) {
  std::mt19937 random(7);
  Lists lists(2000);
  // Lists grow one value at a time in random turns, so freed blocks of every
  // size are reused by other lists; some grow past the largest arena block.
  for (int step = 0; step < 400000; ++step) {
    size_t list = random() % lists.size();
    if (list % 500 == 0) {
      for (int k = 0; k < 50; ++k) lists[list].push_back(ValueOf(list, lists[list].size()));
    }
    lists[list].push_back(ValueOf(list, lists[list].size()));
    if (step % 1000 == 0) {  // some lists are dropped and start again
      size_t dropped = random() % lists.size();
      lists[dropped] = {};
    }
  }
  for (size_t list = 0; list < lists.size(); ++list)
    for (size_t k = 0; k < lists[list].size(); ++k) ASSERT_EQ(lists[list][k], ValueOf(list, k)) << list << " " << k;
}

TEST(LargeAllocator, GivesZeroedBlocksBelowAndAboveTheMappedSize) {
  for (size_t bytes : {size_t{1}, size_t{4096}, (size_t{2} << 20) - 1, size_t{2} << 20, size_t{24} << 20}) {
    auto* block = static_cast<unsigned char*>(AllocateLarge(bytes));
    ASSERT_NE(block, nullptr);
    for (size_t k = 0; k < bytes; k += 4093) ASSERT_EQ(block[k], 0) << bytes;
    ASSERT_EQ(block[bytes - 1], 0) << bytes;
    block[0] = 1;
    block[bytes - 1] = 2;
    EXPECT_EQ(block[0] + block[bytes - 1], bytes == 1 ? 4 : 3);
    FreeLarge(block, bytes);
  }
}

}  // namespace
