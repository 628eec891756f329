/*
 * Classifies each source gene by its number of accepted orthologs and each pair of source genes by
 * paralogy and by how their orthologs relate, then prints the totals. CountStatistics turns genes
 * into dense numbers and links into adjacency lists, visits only the pairs that links bring
 * together, and finds the remaining classes by subtraction. It reads the shared collection, whose
 * gene vectors must already be filled, because a gene's position there decides which gene of a
 * pair counts it.
 */
#include "stats.h"

#include <string>
#include <vector>

#include "collection.h"
#include "console.h"
#include "gene_map.h"
#include "options.h"

namespace orthograft {

namespace {

// Genes of one species numbered in identifier order.
GeneMap NumberGenes(const std::vector<Gene*>& genes) {
  GeneMap index;
  for (size_t k = 0; k < genes.size(); ++k) SetGeneNumber(index, genes[k], static_cast<int32_t>(k));
  return index;
}

// Lists of numbers per item, stored back to back.
struct Adjacency {
  std::vector<size_t> begin;  // item -> first entry; one more at the end
  std::vector<int32_t> entries;
  size_t Size(int32_t item) const { return begin[item + 1] - begin[item]; }
  const int32_t* Items(int32_t item) const { return entries.data() + begin[item]; }
};

// Builds the lists by counting, so the entries of one item keep the order of the pairs. With 3
// items and the pairs (0,5), (2,7), (0,6), counting gives begin = 0,2,0,1, the running sum makes
// it 0,2,2,3, and the entries become 5,6,7; item 1 is empty. Each first number must lie in 0 to
// items - 1.
Adjacency FromPairs(size_t items, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  Adjacency adj;
  adj.begin.assign(items + 1, 0);
  for (const auto& p : pairs) ++adj.begin[p.first + 1];
  for (size_t i = 0; i < items; ++i) adj.begin[i + 1] += adj.begin[i];
  adj.entries.resize(pairs.size());
  // Write positions advance in a copy, since Size and Items need `begin` intact.
  std::vector<size_t> fill(adj.begin.begin(), adj.begin.end() - 1);
  for (const auto& p : pairs) adj.entries[fill[p.first]++] = p.second;
  return adj;
}

}  // namespace

RunStatistics CountStatistics() {
  const std::vector<Gene*>& sources = collection.species[collection.source].genes;
  const std::vector<Gene*>& targets = collection.species[collection.target].genes;
  const auto source_index = NumberGenes(sources);
  const auto target_index = NumberGenes(targets);
  const int32_t n_source = static_cast<int32_t>(sources.size());
  const int32_t n_target = static_cast<int32_t>(targets.size());

  RunStatistics st;
  st.genes = n_source;

  // Ortholog counts, the distinct accepted orthologs of each source gene, and
  // the reverse: the source genes that have a target gene as ortholog.
  std::vector<int32_t> orth_count(n_source, 0);
  std::vector<std::pair<int32_t, int32_t>> ortholog_pairs;  // (source, target), distinct
  // Holds the last source gene that recorded each target gene. As u only rises, repeats are
  // detected without clearing the array between genes.
  std::vector<int32_t> target_stamp(n_target, -1);
  for (int32_t u = 0; u < n_source; ++u) {
    const HomologList* list = FindHomologs(*sources[u], collection.target);
    if (!list) continue;
    for (const Homolog& link : *list) {
      if (!IsAccepted(link.evalue)) continue;
      // Counted per link, before the duplicate test: two accepted links to the same target gene
      // give a count of 2 but one pair.
      ++orth_count[u];
      const int32_t* number = FindGeneNumber(target_index, link.gene());
      if (!number || target_stamp[*number] == u) continue;
      target_stamp[*number] = u;
      ortholog_pairs.emplace_back(u, *number);
    }
  }
  const Adjacency orthologs = FromPairs(n_source, ortholog_pairs);
  // The pairs are reversed in place, so this must follow the building of `orthologs`.
  for (auto& p : ortholog_pairs) std::swap(p.first, p.second);
  const Adjacency owners = FromPairs(n_target, ortholog_pairs);

  // Accepted links between different target genes in the target's tables.
  std::vector<std::pair<int32_t, int32_t>> target_links;
  for (int32_t a = 0; a < n_target; ++a) {
    const HomologList* list = FindHomologs(*targets[a], collection.target);
    if (!list) continue;
    for (const Homolog& link : *list) {
      if (!IsAccepted(link.evalue) || link.gene() == targets[a]) continue;
      if (const int32_t* number = FindGeneNumber(target_index, link.gene())) target_links.emplace_back(a, *number);
    }
  }
  const Adjacency target_paralogs = FromPairs(n_target, target_links);

  // Each source gene u meets, through its links, the later genes it is
  // paralogous to, shares an ortholog with, or whose orthologs are linked to
  // its own; the stamps say in which ways. All other pairs are counted by
  // subtraction, so the work follows the links, not the number of pairs.
  std::vector<int32_t> touched_by(n_source, -1), para_by(n_source, -1), shared_by(n_source, -1),
      linked_by(n_source, -1);
  std::vector<int32_t> touched;
  std::vector<int32_t> reached_stamp(n_target, -1);
  // Records one relation of the pair (u, v) and lists v once per u, however many paths lead to it,
  // so that the classification below sees each pair once.
  auto touch = [&](int32_t v, std::vector<int32_t>& stamp, int32_t u) {
    stamp[v] = u;
    if (touched_by[v] != u) {
      touched_by[v] = u;
      touched.push_back(v);
    }
  };
  for (int32_t u = 0; u < n_source; ++u) {
    touched.clear();
    if (const HomologList* own = FindHomologs(*sources[u], collection.source)) {
      for (const Homolog& link : *own) {
        if (!IsAccepted(link.evalue)) continue;
        const int32_t* number = FindGeneNumber(source_index, link.gene());
        // Taking only later genes counts a pair from its earlier gene alone and leaves out u
        // itself.
        if (number && *number > u) touch(*number, para_by, u);
      }
    }
    const int32_t* mine = orthologs.Items(u);
    for (size_t i = 0; i < orthologs.Size(u); ++i) {
      const int32_t a = mine[i];
      for (size_t j = 0; j < owners.Size(a); ++j) {
        int32_t v = owners.Items(a)[j];
        if (v > u) touch(v, shared_by, u);
      }
      for (size_t j = 0; j < target_paralogs.Size(a); ++j) {
        int32_t b = target_paralogs.Items(a)[j];
        // Several orthologs of u may link to the same b, or one may do so repeatedly. Walking the
        // owners of b once per u saves work and loses nothing, since a second walk would set the
        // same stamps.
        if (reached_stamp[b] == u) continue;
        reached_stamp[b] = u;
        for (size_t m = 0; m < owners.Size(b); ++m) {
          int32_t v = owners.Items(b)[m];
          if (v > u) touch(v, linked_by, u);
        }
      }
    }
    for (int32_t v : touched) {
      // The tests run in order of precedence: missing orthologs come first for a paralogous pair,
      // and linked wins over shared. A paralogous pair that is both linked and shared counts in
      // p2p only.
      const bool paralogous = para_by[v] == u;
      const bool linked = linked_by[v] == u, shared = shared_by[v] == u;
      if (paralogous) {
        ++st.paralogous;
        if (orth_count[u] == 0 && orth_count[v] == 0) ++st.p0;
        else if (orth_count[u] == 0 || orth_count[v] == 0) ++st.p1;
        else if (linked) ++st.p2p;
        else if (shared) ++st.p2s;
        else ++st.p2n;
      } else if (linked) {
        // No ortholog count is tested here, because a linked or shared pair was reached through an
        // accepted ortholog of both genes. That is why n2p and n2s are subtracted from n2n alone.
        ++st.n2p;
      } else if (shared) {
        ++st.n2s;
      }
    }
  }

  long long without = 0;
  for (int32_t u = 0; u < n_source; ++u) {
    int32_t c = orth_count[u];
    if (c == 0) ++st.orth0;
    else if (c == 1) ++st.orth1;
    else if (c == 2) ++st.orth2;
    else ++st.orth_many;
    if (c == 0) ++without;
  }
  const long long with = n_source - without;
  // Widened before multiplying: 100000 genes give a product of 9999900000, which does not fit in
  // 32 bits.
  const long long all_pairs = static_cast<long long>(n_source) * (n_source - 1) / 2;
  st.non_paralogous = all_pairs - st.paralogous;
  // With 5 genes, 2 of them without orthologs, the 10 pairs split into 1 with neither, 2 * 3 = 6
  // mixed and 3 with both; the pairs already classified are then taken off their own group.
  st.n0 = without * (without - 1) / 2 - st.p0;
  st.n1 = without * with - st.p1;
  st.n2n = with * (with - 1) / 2 - st.p2p - st.p2s - st.p2n - st.n2p - st.n2s;
  return st;
}

void PrintStatistics(std::clock_t start_clock) {
  const RunStatistics st = CountStatistics();
  auto n = [](long long value) { return std::to_string(value); };
  PutLine(stdout, "\n" + options.source_name + " genes total:" + n(st.genes) + "  0-orth:" + n(st.orth0) +
                  "  1-orth:" + n(st.orth1) + "  2-orth:" + n(st.orth2) + "  many-orth:" + n(st.orth_many));
  PutLine(stdout, "Paralogous pairs total:" + n(st.paralogous) + "  p2p:" + n(st.p2p) + "  p2n:" + n(st.p2n) +
                  "  p2s:" + n(st.p2s) + "  p1:" + n(st.p1) + "  p0:" + n(st.p0));
  PutLine(stdout, "Non-paralogous pairs total:" + n(st.non_paralogous) + "  n2p:" + n(st.n2p) +
                  "  n2n:" + n(st.n2n) + "  n2s:" + n(st.n2s) + "  n1:" + n(st.n1) + "  n0:" + n(st.n0));
  long long seconds = static_cast<long long>((std::clock() - start_clock) / CLOCKS_PER_SEC);
  // Whole minutes are shown above 300 seconds, so 300 prints as "300s" and 359 as "5m".
  std::string time = seconds > 300 ? n(seconds / 60) + "m" : n(seconds) + "s";
  PutLine(stdout, "\n" + time + ": Completed OK.");
}

}  // namespace orthograft
