// The two tables keyed by a gene share their probing and growing; every case
// runs through both: the gene map keeps the number set last for a gene (keyed
// by its address), the first-link index the first position of a partner
// (keyed by its number; gene k of the addresses is partner number k).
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
  std::unordered_map<uint32_t, int64_t> first_position;
};

Homolog LinkTo(uint32_t partner) {
  Homolog link;
  link.partner = partner;
  return link;
}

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
    const uint32_t partner = static_cast<uint32_t>(g);
    auto first = t.first_position.find(partner);
    ASSERT_EQ(FindFirstLink(*t.index, t.links.data(), partner), first == t.first_position.end() ? -1 : first->second)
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
      const uint32_t partner = static_cast<uint32_t>(c.genes ? random() % c.genes : k);
      Gene* gene = genes[partner];
      const int32_t number = static_cast<int32_t>(random() % 2000001) - 1000000;  // negative ones too
      SetGeneNumber(t.map, gene, number);
      t.last_number[gene] = number;
      t.links.push_back(LinkTo(partner));
      t.first_position.emplace(partner, static_cast<int64_t>(k));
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

  auto [x, y] = PartnersWithTheSameTag();
  ASSERT_NE(x, y) << "no two partner numbers share a tag";
  std::vector<Homolog> links;
  for (uint32_t k = 0; k < 40; ++k) links.push_back(LinkTo(k));
  links.push_back(LinkTo(x));
  links.push_back(LinkTo(y));
  links.push_back(LinkTo(x));
  std::unique_ptr<LinkIndex> index = IndexLinks(links.data(), links.size());
  EXPECT_EQ(FindFirstLink(*index, links.data(), x), 40);
  EXPECT_EQ(FindFirstLink(*index, links.data(), y), 41);

  std::vector<Homolog> only_y{LinkTo(y)};
  index = IndexLinks(only_y.data(), only_y.size());
  EXPECT_EQ(FindFirstLink(*index, only_y.data(), x), -1);
  EXPECT_EQ(FindFirstLink(*index, only_y.data(), y), 0);
}

}  // namespace
