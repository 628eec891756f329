#include <gtest/gtest.h>

#include <string>

#include "orthograft_link_fixture.h"
#include "pass.h"
#include "collection.h"
#include "options.h"

using namespace orthograft;

namespace {

using fixture::Link;
using fixture::Links;
using fixture::NewGene;
using fixture::Pair;

struct PassOutput {
  std::string out, err;
};

PassOutput RunPass() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FilterHomologs();
  PassOutput result;
  result.out = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

// The pass's own worked example: A-B accepted from both sides, A-X rejected
// in both directions.
TEST(FilterHomologs, WorkedExample) {
  fixture::Collection({"frog", "human"});
  Gene* a = NewGene(0, "A");
  Gene* b = NewGene(0, "B");
  Gene* x = NewGene(1, "X");
  fixture::Seal();
  Link(a, a, 0.0, 200);
  Link(a, b, 1e-20, 120);
  Link(b, b, 0.0, 100);
  Link(b, a, 1e-20, 120);
  Link(a, x, 1e-30, 90);
  Link(x, x, 0.0, 180, collection.n_species);
  Link(x, a, 1e-30, 90);
  options.display_step = 0;
  PassOutput o = RunPass();
  EXPECT_EQ(o.out,
            "\nProcessing frog genes ...\n"
            "Genes of frog:2  Good:2  Have_para:2 [2]  Have_ortho:0 [0]\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Links(a, 1)[0].evalue, 1e10);
  EXPECT_EQ(Links(x, 0)[0].evalue, 1e10);
  EXPECT_EQ(Links(a, 0)[1].evalue, 1e-20);
  EXPECT_EQ(Links(b, 0)[1].evalue, 1e-20);
  // Scores and self records are never touched.
  EXPECT_EQ(Links(a, 1)[0].score, 90);
  EXPECT_EQ(Links(a, 0)[0].evalue, 0.0);
}

// A pair judged first from the earlier gene: accepted there, rejected from
// the later side (its own score is lower), which marks both directions; a
// pair rejected first is passed over at the later gene.
TEST(FilterHomologs, OrderEffectsBetweenTheTwoSides) {
  fixture::Collection({"frog", "human"});
  Gene* a = NewGene(0, "A");
  Gene* b = NewGene(0, "B");
  Gene* c = NewGene(0, "C");
  fixture::Seal();
  for (Gene* g : {a, b, c}) Link(g, g, 0.0, 100);
  Link(a, b, 1e-20, 60);  // 120 / 200: accepted from A
  Link(b, a, 1e-20, 40);  // 80 / 200: rejected from B
  Link(a, c, 1e-20, 10);  // rejected from A
  Link(c, a, 1e-20, 90);  // would be accepted, but already marked
  options.display_step = 0;
  PassOutput o = RunPass();
  EXPECT_EQ(o.out,
            "\nProcessing frog genes ...\n"
            "Genes of frog:3  Good:3  Have_para:1 [1]  Have_ortho:0 [0]\n");
  EXPECT_EQ(Links(a, 0)[1].evalue, 1e10);
  EXPECT_EQ(Links(b, 0)[1].evalue, 1e10);
  EXPECT_EQ(Links(a, 0)[2].evalue, 1e10);
  EXPECT_EQ(Links(c, 0)[1].evalue, 1e10);
}

// From eval 2e8 on, 50 x eval reaches the rejection mark: a link rejected
// from the earlier side is weighed again from the later one.
TEST(FilterHomologs, HugeEvalNoLongerPassesOverRejectedLinks) {
  const struct {
    double eval;
    const char* summary;
  } cases[] = {
      {1.9e8, "Genes of frog:2  Good:2  Have_para:0 [0]  Have_ortho:0 [0]\n"},
      {2e8, "Genes of frog:2  Good:2  Have_para:1 [1]  Have_ortho:0 [0]\n"},
  };
  for (const auto& c : cases) {
    fixture::Collection({"frog", "human"});
    Gene* a = NewGene(0, "A");
    Gene* b = NewGene(0, "B");
    fixture::Seal();
    Link(a, a, 0.0, 100);
    Link(a, b, 1e-20, 10);  // rejected from A, which marks B's link too
    Link(b, b, 0.0, 100);
    Link(b, a, 1e-20, 90);
    options.eval = c.eval;
    options.display_step = 0;
    EXPECT_EQ(RunPass().out, std::string("\nProcessing frog genes ...\n") + c.summary) << c.eval;
  }
}

TEST(FilterHomologs, MissingSelfRecordsAndBoundaries) {
  fixture::Collection({"frog", "human"});
  Gene* a = NewGene(0, "A");  // empty own list: self -1, no message, not Good
  Gene* b = NewGene(0, "B");  // links but no self record: one message for itself
  Gene* c = NewGene(0, "C");  // self record with a negative score still counts as found
  Gene* d = NewGene(0, "D");  // self record above 50 x eval does not count
  Gene* x = NewGene(1, "X");  // target gene without self record: a message per link weighed
  Gene* y = NewGene(1, "Y");
  fixture::Seal();
  options.eval = 1e-10;
  Link(a, x, 1e-20, 50);   // 100 / (-1 + -1) < 0: rejected
  Link(x, a, 1e-20, 50);
  Link(a, y, 1e-20, 60);   // 120 / (-1 + 121) = 1: accepted
  Link(y, y, 0.0, 121, collection.n_species);
  Link(b, d, 1e-20, 1);    // B's self -1, D's self -1: 2 / -2, rejected
  Link(c, c, 0.0, -5);
  Link(c, d, 4e-9, 1);     // within 50 x eval: weighed, D's message again
  Link(d, d, 5.1e-9, 100);
  Link(d, c, 1e-3, 1);     // marked when C rejects C-D, whatever its E-value
  Link(d, a, 1e-3, 1);     // above 50 x eval: never weighed (A would be reported)
  Link(b, x, 1e-20, 0);    // 0 / (-1 + -1) = -0: rejected
  Link(c, x, 1e-20, 1);    // 2 / (-5 - 1): rejected
  options.display_step = 0;
  PassOutput o = RunPass();
  EXPECT_EQ(o.out,
            "\nProcessing frog genes ...\n"
            "Genes of frog:4  Good:3  Have_para:0 [0]  Have_ortho:1 [1]\n");
  EXPECT_EQ(o.err,
            "No self record for gene X\n"
            "No self record for gene B\n"
            "No self record for gene D\n"
            "No self record for gene X\n"
            "No self record for gene C\n"
            "No self record for gene D\n"
            "No self record for gene X\n"
            "No self record for gene D\n");
  EXPECT_EQ(Links(a, 1)[0].evalue, 1e10);
  EXPECT_EQ(Links(x, 0)[0].evalue, 1e10);  // reverse of A-X
  EXPECT_EQ(Links(a, 1)[1].evalue, 1e-20);
  EXPECT_EQ(Links(d, 0)[1].evalue, 1e10);
  EXPECT_EQ(Links(d, 0)[2].evalue, 1e-3);
}

TEST(FilterHomologs, WeightEqualToThresholdIsAccepted) {
  const struct {
    double threshold;
    int score;
    bool accepted;
  } cases[] = {{0.5, 50, true}, {0.5, 49, false}, {0.8, 80, true}, {0.0, 0, true}, {1.0, 101, true}};
  for (const auto& c : cases) {
    fixture::Collection({"frog", "human"});
    Gene* a = NewGene(0, "A");
    Gene* b = NewGene(0, "B");
    fixture::Seal();
    Link(a, a, 0.0, 100);
    Link(b, b, 0.0, 100);
    Pair(a, b, 1e-20, c.score);
    options.para_weight = c.threshold;
    options.display_step = 0;
    RunPass();
    EXPECT_EQ(Links(a, 0)[1].evalue == 1e-20, c.accepted)
        << "threshold " << c.threshold << " score " << c.score;
  }
}

TEST(FilterHomologs, ProgressCountsVisitedGenes) {
  const struct {
    int step;
    const char* progress;
  } cases[] = {
      {0, ""},
      {1, "        0 \r        1 \r        2 \r"},
      {2, "        0 \r        2 \r"},
  };
  for (const auto& c : cases) {
    fixture::Collection({"frog", "human"});
    NewGene(0, "A");
    NewGene(0, "B");
    NewGene(0, "C");
    fixture::Seal();
    options.display_step = c.step;
    PassOutput o = RunPass();
    EXPECT_EQ(o.out, std::string("\nProcessing frog genes ...\n") + c.progress +
                         "Genes of frog:3  Good:0  Have_para:0 [0]  Have_ortho:0 [0]\n")
        << "step " << c.step;
  }
}

// A rejected self link other than the self record marks the gene's first
// self link (its self record), so later partners of the gene find none: a
// cached self score must not hide that.
TEST(FilterHomologs, RejectedSelfLinkTakesTheSelfRecordAway) {
  fixture::Collection({"frog", "human"});
  Gene* a = NewGene(0, "a");
  Gene* b = NewGene(0, "b");
  Gene* c = NewGene(0, "c");
  fixture::Seal();
  Link(a, a, 0.0, 100);
  Link(a, b, 1e-20, 100);  // weighs b as a partner first: self 100
  Link(b, b, 0.0, 100);
  Link(b, b, 0.0, 10);     // 20 / 200: rejected, and so is b's first self link
  Link(b, a, 1e-20, 100);
  Link(c, c, 0.0, 100);
  Link(c, b, 1e-20, 100);  // b has no self record any more: 200 / 99
  options.display_step = 0;
  PassOutput o = RunPass();
  EXPECT_EQ(o.err, "No self record for gene b\n");
  EXPECT_EQ(Links(b, 0)[0].evalue, 1e10);
  EXPECT_EQ(Links(b, 0)[1].evalue, 1e10);
  EXPECT_EQ(o.out,
            "\nProcessing frog genes ...\n"
            "Genes of frog:3  Good:3  Have_para:3 [3]  Have_ortho:0 [0]\n");
}

TEST(FindSelfScore, FirstSelfLinkWithinFiftyTimesEval) {
  fixture::Collection({"frog", "human"});
  Gene* a = NewGene(0, "A");
  Gene* b = NewGene(0, "B");
  fixture::Seal();
  options.eval = 1e-10;
  Link(a, b, 0.0, 7);
  Link(a, a, 5.01e-9, 8);  // above the bound
  Link(a, a, 5e-9, 9);     // on it
  Link(a, a, 0.0, 10);
  int64_t position = 0;
  EXPECT_EQ(FindSelfScore(*a, FindHomologs(*a, 0), position), 9);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(FindSelfScore(*b, FindHomologs(*b, 0), position), -1);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(FindSelfScore(*b, FindHomologs(*a, 0), position), 7);
  EXPECT_EQ(position, 0);
}

}  // namespace
