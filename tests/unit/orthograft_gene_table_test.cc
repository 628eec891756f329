// The two tables keyed by a gene's address share their probing and growing;
// every case runs through both: the gene map keeps the number set last for a
// gene, the first-link index the first position of a partner.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <unordered_map>
#include <vector>

#include "gene_map.h"
#include "homolog.h"
#include "link_index.h"
#include "orthograft_gene_addresses.h"

using namespace orthograft;

namespace {

template <typename Table>
void ExpectLoadAtMostHalf(const Table& table, const char* name) {
  if (table.capacity() == 0) {
    ASSERT_EQ(table.size(), 0u) << name;
    return;
  }
  ASSERT_TRUE(std::has_single_bit(table.capacity())) << name;
  ASSERT_LE(table.size() * 2, table.capacity()) << name;
}

// Both tables after the same entries, and what each should give.
struct Tables {
  GeneMap map;
  std::unordered_map<const Gene*, int32_t> last_number;
  std::unique_ptr<LinkIndex> index;
  std::vector<Homolog> links;
  std::unordered_map<const Gene*, int64_t> first_position;
};

// Checks both tables for every address of `genes`, entered or not.
void ExpectMatches(const Tables& t, const GeneAddresses& genes, const char* name) {
  ASSERT_EQ(t.map.size(), t.last_number.size()) << name;
  ASSERT_EQ(t.index->size(), t.first_position.size()) << name;
  ExpectLoadAtMostHalf(t.map, name);
  ExpectLoadAtMostHalf(*t.index, name);
  GeneMap& mutable_map = const_cast<GeneMap&>(t.map);
  for (size_t g = 0; g < genes.size(); ++g) {
    const int32_t* number = FindGeneNumber(t.map, genes[g]);
    ASSERT_EQ(FindGeneNumber(mutable_map, genes[g]), number) << name << ": gene " << g;
    auto kept = t.last_number.find(genes[g]);
    if (kept == t.last_number.end()) {
      ASSERT_EQ(number, nullptr) << name << ": gene " << g;
    } else {
      ASSERT_NE(number, nullptr) << name << ": gene " << g;
      ASSERT_EQ(*number, kept->second) << name << ": gene " << g;
    }
    auto first = t.first_position.find(genes[g]);
    ASSERT_EQ(FindFirstLink(*t.index, t.links.data(), genes[g]), first == t.first_position.end() ? -1 : first->second)
        << name << ": gene " << g << " of " << t.links.size() << " links";
  }
}

struct TableCase {
  const char* name;
  size_t entries;  // entries made, each for a gene drawn from the first `genes`
  size_t genes;    // 0: entry k is for gene k, so every entry adds a gene
  size_t indexed;  // links present when the index is built; the rest are entered one by one
};

// Every gene gives its number or first position across every growth of the
// tables, for genes entered again and again too; genes never entered are not
// found; the load stays at most one half.
TEST(GeneTable, KeepsEveryGeneAcrossGrowth) {
  const TableCase cases[] = {
      {"nothing entered", 0, 0, 0},
      {"one gene", 1, 0, 1},
      {"one gene entered again and again", 300, 1, 16},
      {"all distinct, built empty", 200, 0, 0},
      {"32 genes: just below a growth", 32, 0, 16},
      {"33 genes: just above a growth", 33, 0, 16},
      {"few genes, many repeats", 2000, 20, 16},
      {"many genes, some repeats", 30000, 8000, 500},
      {"many genes, each entered once", 8000, 0, 0},
  };
  const GeneAddresses genes(8100);  // the last 100 are never entered
  for (const TableCase& c : cases) {
    std::mt19937 random(7);
    Tables t;
    auto enter = [&](size_t k) {
      Gene* gene = genes[c.genes ? random() % c.genes : k];
      const int32_t number = static_cast<int32_t>(random() % 2000001) - 1000000;  // negative ones too
      SetGeneNumber(t.map, gene, number);
      t.last_number[gene] = number;
      t.links.push_back({gene, 0.0, 0});
      t.first_position.emplace(gene, static_cast<int64_t>(k));
    };
    for (size_t k = 0; k < c.indexed; ++k) enter(k);
    t.index = IndexLinks(t.links.data(), t.links.size());
    ExpectMatches(t, genes, c.name);
    for (size_t k = c.indexed; k < c.entries; ++k) {
      enter(k);
      IndexLink(*t.index, t.links.data(), static_cast<uint32_t>(k));
      if (k % 997 == 0) ExpectMatches(t, genes, c.name);
    }
    ExpectMatches(t, genes, c.name);
  }
}

// Genes whose hashes agree in all 32 bits start their search at the same
// slot: each table must tell them apart by the gene itself, in either order.
TEST(GeneTable, TellsApartGenesWithTheSameTag) {
  auto [a, b] = GenesWithTheSameTag();
  ASSERT_NE(a, nullptr) << "no two addresses share a tag";

  GeneMap map;
  SetGeneNumber(map, a, 1);
  EXPECT_EQ(FindGeneNumber(map, b), nullptr);
  SetGeneNumber(map, b, 2);
  *FindGeneNumber(map, a) = 3;  // written through the pointer found
  ASSERT_NE(FindGeneNumber(map, a), nullptr);
  ASSERT_NE(FindGeneNumber(map, b), nullptr);
  EXPECT_EQ(*FindGeneNumber(map, a), 3);
  EXPECT_EQ(*FindGeneNumber(map, b), 2);
  EXPECT_EQ(map.size(), 2u);

  const GeneAddresses genes(40);
  std::vector<Homolog> links;
  for (size_t k = 0; k < 40; ++k) links.push_back({genes[k], 0.0, 0});
  links.push_back({a, 0.0, 0});
  links.push_back({b, 0.0, 0});
  links.push_back({a, 0.0, 0});
  std::unique_ptr<LinkIndex> index = IndexLinks(links.data(), links.size());
  EXPECT_EQ(FindFirstLink(*index, links.data(), a), 40);
  EXPECT_EQ(FindFirstLink(*index, links.data(), b), 41);

  std::vector<Homolog> only_b{{b, 0.0, 0}};
  index = IndexLinks(only_b.data(), only_b.size());
  EXPECT_EQ(FindFirstLink(*index, only_b.data(), a), -1);
  EXPECT_EQ(FindFirstLink(*index, only_b.data(), b), 0);
}

}  // namespace
