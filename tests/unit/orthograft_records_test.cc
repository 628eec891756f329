#include "records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gene_map.h"

namespace {

// The answer FindLink must give, by scanning.
int64_t FirstLinkTo(const HomologList& list, const Gene* partner) {
  for (size_t i = 0; i < list.links.size(); ++i)
    if (list.links[i].gene == partner) return static_cast<int64_t>(i);
  return -1;
}

void ExpectFindsEveryFirstLink(HomologList& list, const std::vector<Gene>& genes, size_t length) {
  for (const Gene& gene : genes) ASSERT_EQ(FindLink(list, &gene), FirstLinkTo(list, &gene)) << length;
}

// Lists below and above the length from which they are indexed, with partners
// repeated (only the first link counts), looked up while they grow, after they
// are reordered, and for genes they do not hold.
TEST(LinkList, FindLinkGivesTheFirstLinkToAPartnerAtEveryLength) {
  std::vector<Gene> genes(700);  // partners 0-599; 600-699 are never linked
  std::mt19937 random(3);
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 2000u}) {
    HomologList list;
    for (size_t k = 0; k < length; ++k) {
      Gene* partner = &genes[random() % (k % 3 == 0 ? 20 : 600)];
      AppendLink(list, {partner, 0.0, static_cast<int32_t>(k)});
      if (k % 97 == 0) ExpectFindsEveryFirstLink(list, genes, k);
    }
    ExpectFindsEveryFirstLink(list, genes, length);
    std::reverse(list.links.begin(), list.links.end());
    LinksReordered(list);
    ExpectFindsEveryFirstLink(list, genes, length);
    AppendLink(list, {&genes[650], 0.0, 0});
    EXPECT_EQ(FindLink(list, &genes[650]), static_cast<int64_t>(length));
  }
}

TEST(GeneMap, KeepsTheLastNumberOfEveryGeneThroughGrowth) {
  std::vector<Gene> genes(5000);
  GeneMap map;
  EXPECT_EQ(FindGeneNumber(map, &genes[0]), nullptr);
  for (size_t k = 0; k < genes.size(); k += 2) SetGeneNumber(map, &genes[k], static_cast<int32_t>(k));
  for (size_t k = 0; k < genes.size(); k += 6) SetGeneNumber(map, &genes[k], -static_cast<int32_t>(k) - 1);
  EXPECT_EQ(map.count, genes.size() / 2);
  for (size_t k = 0; k < genes.size(); ++k) {
    const int32_t* number = FindGeneNumber(static_cast<const GeneMap&>(map), &genes[k]);
    if (k % 2) {
      ASSERT_EQ(number, nullptr) << k;
    } else {
      ASSERT_NE(number, nullptr) << k;
      EXPECT_EQ(*number, k % 6 ? static_cast<int32_t>(k) : -static_cast<int32_t>(k) - 1) << k;
    }
  }
}

}  // namespace
