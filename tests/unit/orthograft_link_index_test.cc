#include "link_index.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "orthograft_gene_addresses.h"
#include "collection.h"

using namespace orthograft;

namespace {

// The first position of every partner of a list, kept as links are appended.
using FirstLinks = std::unordered_map<const Gene*, int64_t>;

// Checks the index for every address of `genes`, linked or not.
void ExpectMatches(const LinkIndex& index, const std::vector<Homolog>& links, const FirstLinks& first,
                   const GeneAddresses& genes, const char* name) {
  for (size_t g = 0; g < genes.size(); ++g) {
    auto it = first.find(genes[g]);
    PrefetchFirstLink(index, genes[g]);
    ASSERT_EQ(FindFirstLink(index, links.data(), genes[g]), it == first.end() ? -1 : it->second)
        << name << ": gene " << g << " of " << links.size() << " links";
  }
}

struct ListCase {
  const char* name;
  size_t length;    // links in the list
  size_t partners;  // drawn at random from this many addresses; 0: link k goes to address k
  size_t built_at;  // links present when the index is built; the rest are appended one by one
};

// An index built over part of a list and kept right while links are appended
// (in ascending position, as HomologList::Append does) gives the first link of every
// partner, also across every growth of the index; addresses never linked are
// not found.
TEST(LinkIndex, GivesTheFirstLinkOfEveryPartnerAsTheListGrows) {
  const ListCase cases[] = {
      {"no links", 0, 0, 0},
      {"one link", 1, 0, 1},
      {"one partner repeated", 300, 1, 16},
      {"all distinct, built empty", 200, 0, 0},
      {"32 partners: just below a growth", 32, 0, 16},
      {"33 partners: just above a growth", 33, 0, 16},
      {"few partners, many repeats", 2000, 20, 16},
      {"many partners, some repeats", 20000, 8000, 500},
  };
  const GeneAddresses genes(8100);  // the last 100 are never linked
  for (const ListCase& c : cases) {
    std::mt19937 random(7);
    std::vector<Homolog> links;
    FirstLinks first;
    auto append = [&](size_t k) {
      Gene* partner = genes[c.partners ? random() % c.partners : k];
      links.push_back({partner, 0.0, static_cast<int32_t>(k)});
      first.emplace(partner, static_cast<int64_t>(k));
    };
    for (size_t k = 0; k < c.built_at; ++k) append(k);
    std::unique_ptr<LinkIndex> index = IndexLinks(links.data(), links.size());
    ExpectMatches(*index, links, first, genes, c.name);
    for (size_t k = c.built_at; k < c.length; ++k) {
      append(k);
      IndexLink(*index, links.data(), static_cast<uint32_t>(k));
      if (k % 257 == 0 || k + 1 == c.length) ExpectMatches(*index, links, first, genes, c.name);
    }
    EXPECT_EQ(index->count, first.size()) << c.name;
  }
}

// Partners whose hashes agree in all 32 bits kept share a slot tag: the index
// must tell them apart by the link's gene, in either order.
TEST(LinkIndex, TellsApartPartnersWithTheSameTag) {
  auto [a, b] = GenesWithTheSameTag();
  ASSERT_NE(a, nullptr) << "no two addresses share a tag";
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
