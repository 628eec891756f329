#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "orthograft_link_fixture.h"
#include "collection.h"
#include "options.h"
#include "stats.h"

using namespace orthograft;

namespace {

using fixture::Link;
using fixture::NewGene;

bool Accepted(const Homolog& link) { return !(link.evalue > options.eval); }

int OrthologCount(Gene* g) {
  int count = 0;
  for (const Homolog& link : fixture::Links(g, collection.target)) count += Accepted(link);
  return count;
}

// The statistics straight from their definitions, visiting every pair.
RunStatistics CountPairByPair() {
  RunStatistics st;
  const std::vector<Gene*>& genes = collection.species[collection.source].genes;
  st.genes = static_cast<long long>(genes.size());
  for (size_t i = 0; i < genes.size(); ++i) {
    Gene* g = genes[i];
    int c = OrthologCount(g);
    (c == 0 ? st.orth0 : c == 1 ? st.orth1 : c == 2 ? st.orth2 : st.orth_many)++;
    for (size_t j = i + 1; j < genes.size(); ++j) {
      Gene* g2 = genes[j];
      int c2 = OrthologCount(g2);
      bool paralogous = false;
      for (const Homolog& link : fixture::Links(g, collection.source))
        if (link.gene() == g2 && Accepted(link)) paralogous = true;
      (paralogous ? st.paralogous : st.non_paralogous)++;
      if (c == 0 && c2 == 0) {
        (paralogous ? st.p0 : st.n0)++;
      } else if (c == 0 || c2 == 0) {
        (paralogous ? st.p1 : st.n1)++;
      } else {
        bool shared = false, linked = false;
        for (const Homolog& a : fixture::Links(g, collection.target)) {
          if (!Accepted(a)) continue;
          for (const Homolog& b : fixture::Links(g2, collection.target)) {
            if (!Accepted(b)) continue;
            if (a.gene() == b.gene()) {
              shared = true;
              continue;
            }
            for (const Homolog& t : fixture::Links(a.gene(), collection.target))
              if (t.gene() == b.gene() && Accepted(t)) linked = true;
          }
        }
        if (linked) (paralogous ? st.p2p : st.n2p)++;
        else if (shared) (paralogous ? st.p2s : st.n2s)++;
        else (paralogous ? st.p2n : st.n2n)++;
      }
    }
  }
  return st;
}

std::string Describe(const RunStatistics& s) {
  const long long values[] = {s.genes, s.orth0, s.orth1, s.orth2, s.orth_many, s.paralogous,
                              s.non_paralogous, s.p2p, s.p2n, s.p2s, s.p1, s.p0,
                              s.n2p, s.n2n, s.n2s, s.n1, s.n0};
  const char* labels[] = {"", " orth ", "/", "/", "/", " pairs ", "/", " p ", "/", "/", "/", "/",
                          " n ", "/", "/", "/", "/"};
  std::string text;
  for (size_t i = 0; i < std::size(values); ++i) text.append(labels[i]).append(std::to_string(values[i]));
  return text;
}

// Random small collections, with duplicate links, links in one direction
// only, rejected and accepted E-values, self links and table links of the
// target: the link-driven count must match the pair-by-pair one.
TEST(CountStatistics, MatchesPairByPairCountOnRandomCollections) {
  std::mt19937 random(12345);
  const double evalues[] = {0.0, 1e-30, 1e-10, 2e-10, 1e10};
  for (int round = 0; round < 400; ++round) {
    fixture::Collection({"frog", "human", "mouse"});
    const int n_source = static_cast<int>(random() % 9);
    const int n_target = 1 + static_cast<int>(random() % 6);
    std::vector<Gene*> s, t;
    const char* names = "0123456789";
    for (int i = 0; i < n_source; ++i) s.push_back(NewGene(0, std::string("s") + names[i]));
    for (int i = 0; i < n_target; ++i) t.push_back(NewGene(1, std::string("t") + names[i]));
    Gene* m = NewGene(2, "m0");
    fixture::Seal();
    auto evalue = [&] { return evalues[random() % 5]; };
    const int density = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < n_source * density; ++k) {
      Gene* g = s[random() % n_source];
      switch (random() % 4) {
        case 0: Link(g, s[random() % n_source], evalue(), 1); break;
        case 1: Link(g, t[random() % n_target], evalue(), 1); break;
        case 2: Link(g, t[random() % n_target], 0.0, 1); break;
        default: Link(t[random() % n_target], g, evalue(), 1); break;
      }
    }
    for (int k = 0; k < n_target * density; ++k) {
      Gene* a = t[random() % n_target];
      Link(a, t[random() % n_target], evalue(), 1);
      if (random() % 4 == 0) Link(a, m, 0.0, 1);
    }
    RunStatistics expected = CountPairByPair();
    RunStatistics actual = CountStatistics();
    ASSERT_EQ(Describe(actual), Describe(expected)) << "round " << round;
  }
}

// Every pair class, from a hand-made collection: source genes a..h, target
// genes X, Y, Z, W with X-Y linked in the target's paralog table.
TEST(CountStatistics, EveryPairClass) {
  fixture::Collection({"frog", "human"});
  std::vector<Gene*> s;
  for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h"}) s.push_back(NewGene(0, id));
  Gene* x = NewGene(1, "X");
  Gene* y = NewGene(1, "Y");
  Gene* z = NewGene(1, "Z");
  Gene* w = NewGene(1, "W");
  fixture::Seal();
  Gene *a = s[0], *b = s[1], *c = s[2], *d = s[3], *e = s[4], *f = s[5], *g = s[6], *h = s[7];
  fixture::Pair(x, y, 0.0, 134217727);
  Link(a, x, 1e-20, 9);   // a: X
  Link(b, y, 1e-20, 9);   // b: Y          a-b linked orthologs
  Link(c, x, 1e-20, 9);   // c: X, Z, W    a-c shared, many-orth
  Link(c, z, 1e-20, 9);
  Link(c, w, 1e-20, 9);
  Link(d, z, 1e-20, 9);   // d: Z, and a rejected link to X
  Link(d, x, 1e10, 9);
  Link(e, w, 1e-20, 9);   // e: W, Y       e shares W with c and has Y linked to X
  Link(e, y, 1e-20, 9);
  // f, g, h have no ortholog.
  for (auto [p, q] : {std::pair{a, b}, {a, c}, {a, d}, {a, f}, {f, g}, {e, g}}) Link(p, q, 1e-20, 1);
  Link(h, a, 1e-20, 1);  // only the later gene's list holds the link: not paralogous
  options.display_step = 0;
  RunStatistics st = CountStatistics();
  EXPECT_EQ(Describe(st), Describe(CountPairByPair()));
  EXPECT_EQ(st.orth0, 3);
  EXPECT_EQ(st.orth1, 3);
  EXPECT_EQ(st.orth2, 1);
  EXPECT_EQ(st.orth_many, 1);
  EXPECT_EQ(st.paralogous, 6);
  EXPECT_EQ(st.p2p, 1);  // a-b
  EXPECT_EQ(st.p2s, 1);  // a-c
  EXPECT_EQ(st.p2n, 1);  // a-d
  EXPECT_EQ(st.p1, 2);   // a-f, e-g
  EXPECT_EQ(st.p0, 1);   // f-g
  EXPECT_EQ(st.n2p, 3);  // b-c (Y-X), a-e (X-Y), c-e (X-Y beats the shared W)
  EXPECT_EQ(st.n2s, 2);  // b-e (Y), c-d (Z)
  EXPECT_EQ(st.n2n, 2);  // b-d, d-e
  EXPECT_EQ(st.n1, 13);  // 3 x 5 pairs with one gene without ortholog, less a-f and e-g
  EXPECT_EQ(st.n0, 2);   // f-h, g-h
  EXPECT_EQ(st.non_paralogous, 28 - 6);

  testing::internal::CaptureStdout();
  PrintStatistics(std::clock());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\nfrog genes total:8  0-orth:3  1-orth:3  2-orth:1  many-orth:1\n"
            "Paralogous pairs total:6  p2p:1  p2n:1  p2s:1  p1:2  p0:1\n"
            "Non-paralogous pairs total:22  n2p:3  n2n:2  n2s:2  n1:13  n0:2\n"
            "\n0s: Completed OK.\n");
}

TEST(CountStatistics, OneGeneHasNoPairs) {
  fixture::Collection({"frog", "human"});
  Gene* a = NewGene(0, "a");
  Gene* x = NewGene(1, "X");
  fixture::Seal();
  Link(a, x, 0.0, 1);
  Link(a, a, 0.0, 1);
  RunStatistics st = CountStatistics();
  EXPECT_EQ(Describe(st), "1 orth 0/1/0/0 pairs 0/0 p 0/0/0/0/0 n 0/0/0/0/0");
}

}  // namespace
