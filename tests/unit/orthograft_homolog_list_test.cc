#include "homolog_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "collection.h"

using namespace orthograft;

namespace {

// The answer Find must give, by scanning.
int64_t FirstLinkTo(const HomologList& list, const Gene* partner) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].gene() == partner) return static_cast<int64_t>(i);
  return -1;
}

void ExpectFindsEveryFirstLink(HomologList& list, const std::vector<Gene*>& genes, size_t length) {
  for (const Gene* gene : genes) ASSERT_EQ(list.Find(gene), FirstLinkTo(list, gene)) << length;
}

// Lists below and above the length from which they are indexed, with partners
// repeated (only the first link counts), looked up while they grow, after they
// are sorted, and for genes they do not hold.
TEST(HomologList, FindGivesTheFirstLinkToAPartnerAtEveryLength) {
  collection = Collection();
  std::vector<Gene*> genes;  // partners 0-599; 600-699 are never linked
  for (int k = 0; k < 700; ++k) genes.push_back(&collection.genes.Add());
  std::mt19937 random(3);
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 2000u}) {
    HomologList list(0);
    for (size_t k = 0; k < length; ++k) {
      Gene* partner = genes[random() % (k % 3 == 0 ? 20 : 600)];
      list.Append({partner, 0.0, static_cast<int32_t>(k)});
      if (k % 97 == 0) ExpectFindsEveryFirstLink(list, genes, k);
    }
    ExpectFindsEveryFirstLink(list, genes, length);
    // Scores grow with the position: sorting reverses the list.
    list.SortByScore();
    for (size_t k = 1; k < list.size(); ++k) ASSERT_GT(list[k - 1].score, list[k].score) << length;
    ExpectFindsEveryFirstLink(list, genes, length);
    list.Append({genes[650], 0.0, 0});
    EXPECT_EQ(list.Find(genes[650]), static_cast<int64_t>(length));
  }
}

}  // namespace
