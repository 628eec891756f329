#include "collection.h"

#include <gtest/gtest.h>

#include "orthograft_link_fixture.h"

using namespace orthograft;

namespace {

// A target gene gets a list for every species and the extra list with its
// first link, each at its species' place; any other gene only the lists it
// links through. Either way a species' list is the one list found for it,
// whatever order the lists were made in, and it stays where it is.
TEST(Collection, EachSpeciesHasOneListFoundWhateverTheOrderMade) {
  fixture::Collection({"Source", "Target", "Third", "Fourth"});
  Gene* s = fixture::NewGene(0, "s");
  Gene* t = fixture::NewGene(1, "t");
  Gene* x = fixture::NewGene(2, "x");
  Gene* y = fixture::NewGene(3, "y");
  fixture::Seal();

  for (Gene* g : {t, s}) {
    EXPECT_EQ(FindHomologs(*g, 3), nullptr);
    HomologList& fourth = HomologsOf(*g, 3);
    fourth.Append({y, 1e-5, 30});
    HomologList& extra = HomologsOf(*g, collection.n_species);
    extra.Append({g, 0.0, 90});
    HomologList& first = HomologsOf(*g, 0);
    first.Append({x, 1e-9, 50});
    for (int species : {0, 3, 4}) {
      const HomologList* found = FindHomologs(*g, species);
      ASSERT_NE(found, nullptr) << g->id << " " << species;
      EXPECT_EQ(found->species(), species);
      EXPECT_EQ(found, &HomologsOf(*g, species));
      EXPECT_EQ(found->size(), 1u);
    }
    EXPECT_EQ(FindHomologs(*g, 3)->begin()->gene(), y);
    EXPECT_EQ(FindHomologs(*g, 0)->begin()->gene(), x);
  }
  // The target's lists for species it has no link to are there, empty.
  EXPECT_EQ(t->homologs.size(), 5u);
  ASSERT_NE(FindHomologs(*t, 2), nullptr);
  EXPECT_TRUE(FindHomologs(*t, 2)->empty());
  // Any other gene's only where it links.
  EXPECT_EQ(s->homologs.size(), 3u);
  EXPECT_EQ(FindHomologs(*s, 1), nullptr);
  EXPECT_EQ(FindHomologs(*s, 2), nullptr);
}

}  // namespace
