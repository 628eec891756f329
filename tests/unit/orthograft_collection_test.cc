#include "collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orthograft_link_fixture.h"

using namespace orthograft;

namespace {

std::vector<std::string> SpeciesNames(int count) {
  std::vector<std::string> names;
  for (int s = 0; s < count; ++s) {
    std::string name = "Species";
    names.push_back(name.append(std::to_string(s)));
  }
  return names;
}

// Lists are made as a gene is linked to species, in any order; once a gene
// would have lists for more than half of the species and the extra list, it
// gets one for each, at its species' place, the links made before kept. Either
// way a species' list is the one list found for it and holds its links.
TEST(Collection, EachSpeciesHasOneListFoundWhateverTheOrderMade) {
  struct Case {
    int species;             // in the collection
    std::vector<int> order;  // lists made, in this order (species index; `species` is the extra list)
    size_t lists;            // lists the gene has afterwards
  };
  const Case cases[] = {
      {4, {3}, 1},
      {4, {3, 4}, 2},
      {4, {3, 4, 0}, 5},  // 3 of 5 places: spread
      {4, {3, 4, 0, 1, 2}, 5},
      {12, {7, 12, 0, 5, 2, 9}, 6},  // 6 of 13: not yet
      {12, {7, 12, 0, 5, 2, 9, 1}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.species);
    SCOPED_TRACE(c.order.size());
    fixture::Collection(SpeciesNames(c.species));
    std::vector<Gene*> partners;
    for (int s = 0; s < c.species; ++s) {
      std::string id = "p";
      partners.push_back(fixture::NewGene(s, id.append(std::to_string(s))));
    }
    Gene* g = fixture::NewGene(1, "g");
    fixture::Seal();
    for (size_t k = 0; k < c.order.size(); ++k) {
      const int s = c.order[k];
      HomologsOf(*g, s).Append({partners[static_cast<size_t>(s % c.species)], 1e-5, static_cast<int32_t>(10 + s)});
    }
    EXPECT_EQ(g->homologs.size(), c.lists);
    for (int s = 0; s <= c.species; ++s) {
      const bool made = std::find(c.order.begin(), c.order.end(), s) != c.order.end();
      const HomologList* found = FindHomologs(*g, s);
      if (!found) {
        EXPECT_FALSE(made) << s;
        continue;
      }
      EXPECT_EQ(found->species(), s);
      EXPECT_EQ(found, &HomologsOf(*g, s));
      ASSERT_EQ(found->size(), made ? 1u : 0u) << s;
      if (made) {
        EXPECT_EQ(found->begin()->score, 10 + s);
      }
    }
  }
}

}  // namespace
