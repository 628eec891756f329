#include "gene_map.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "orthograft_gene_addresses.h"

using namespace orthograft;

namespace {

// Checks the map for every address of `genes`, kept or not, through both
// overloads.
void ExpectMatches(GeneMap& map, const std::unordered_map<const Gene*, int32_t>& kept, const GeneAddresses& genes,
                   const char* name) {
  ASSERT_EQ(map.count, kept.size()) << name;
  for (size_t g = 0; g < genes.size(); ++g) {
    auto it = kept.find(genes[g]);
    const int32_t* found = FindGeneNumber(static_cast<const GeneMap&>(map), genes[g]);
    ASSERT_EQ(FindGeneNumber(map, genes[g]), found) << name << ": gene " << g;
    if (it == kept.end()) {
      ASSERT_EQ(found, nullptr) << name << ": gene " << g;
    } else {
      ASSERT_NE(found, nullptr) << name << ": gene " << g;
      ASSERT_EQ(*found, it->second) << name << ": gene " << g;
    }
  }
}

struct MapCase {
  const char* name;
  size_t sets;   // numbers set, each for a gene drawn from the first `genes`
  size_t genes;  // 0: set k goes to gene k, so every set adds a gene
};

// Every gene gives the number set last for it, across every growth of the map
// and for numbers replaced many times; genes never set give null.
TEST(GeneMap, KeepsTheLastNumberOfEveryGene) {
  const MapCase cases[] = {
      {"nothing set", 0, 0},
      {"one gene", 1, 0},
      {"one gene set again and again", 100, 1},
      {"32 genes: just below a growth", 32, 0},
      {"33 genes: just above a growth", 33, 0},
      {"many genes, numbers replaced", 30000, 6000},
      {"many genes, each set once", 6000, 0},
  };
  const GeneAddresses genes(6100);  // the last 100 are never set
  for (const MapCase& c : cases) {
    std::mt19937 random(11);
    GeneMap map;
    std::unordered_map<const Gene*, int32_t> kept;
    for (size_t k = 0; k < c.sets; ++k) {
      const Gene* gene = genes[c.genes ? random() % c.genes : k];
      const int32_t number = static_cast<int32_t>(random() % 2000001) - 1000000;  // negative ones too
      SetGeneNumber(map, gene, number);
      kept[gene] = number;
      if (k % 997 == 0) ExpectMatches(map, kept, genes, c.name);
    }
    ExpectMatches(map, kept, genes, c.name);
  }
}

// Genes whose hashes agree in all 32 bits start their search at the same slot;
// each keeps its own number, and a number written through the pointer found is
// the one kept.
TEST(GeneMap, TellsApartGenesWithTheSameTag) {
  auto [a, b] = GenesWithTheSameTag();
  ASSERT_NE(a, nullptr) << "no two addresses share a tag";
  GeneMap map;
  SetGeneNumber(map, a, 1);
  EXPECT_EQ(FindGeneNumber(map, b), nullptr);
  SetGeneNumber(map, b, 2);
  *FindGeneNumber(map, a) = 3;
  ASSERT_NE(FindGeneNumber(map, a), nullptr);
  ASSERT_NE(FindGeneNumber(map, b), nullptr);
  EXPECT_EQ(*FindGeneNumber(map, a), 3);
  EXPECT_EQ(*FindGeneNumber(map, b), 2);
  EXPECT_EQ(map.count, 2u);
}

}  // namespace
