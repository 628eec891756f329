// The closing statistics of a full run.
#pragma once

#include <ctime>

namespace orthograft {

// The counts of the closing report. A source gene's ortholog count is the
// number of its links to target genes whose E-value is not above eval; a pair
// of source genes is paralogous when the earlier gene holds such a link to
// the later one in its own-species list.
struct RunStatistics {
  long long genes = 0;
  long long orth0 = 0, orth1 = 0, orth2 = 0, orth_many = 0;
  long long paralogous = 0, non_paralogous = 0;
  long long p2p = 0, p2n = 0, p2s = 0, p1 = 0, p0 = 0;
  long long n2p = 0, n2n = 0, n2s = 0, n1 = 0, n0 = 0;
};

// Counts the orthology classes of the source genes and the classes of all
// pairs of source genes, in time linear in the links and the classified pairs
// that share an ortholog or have orthologs linked in the target's tables.
RunStatistics CountStatistics();

// Prints the orthology and pair statistics of the source species, then the
// run time since `start_clock` and ": Completed OK.".
void PrintStatistics(std::clock_t start_clock);

}  // namespace orthograft
