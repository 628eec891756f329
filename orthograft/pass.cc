#include "pass.h"

#include <cstdio>
#include <cstdint>

#include "collection.h"
#include "console.h"
#include "gene_map.h"
#include "options.h"
#include "prefetch.h"

namespace orthograft {

namespace {

constexpr double kRejected = 1e10;

// Self scores of partner genes, looked up again and again while their links
// are weighed. A partner's self record can change only when one of its own
// self links is rejected, and that marks its entry here as unknown.
struct SelfScoreCache {
  GeneMap scores;
};

// No self score is this low (a gene without one has -1).
constexpr int32_t kUnknownSelfScore = INT32_MIN;

int32_t PartnerSelfScore(SelfScoreCache& cache, Gene& partner, int32_t list_species) {
  const int32_t* kept = FindGeneNumber(cache.scores, &partner);
  if (kept && *kept != kUnknownSelfScore) return *kept;
  int64_t position;
  int32_t score = FindSelfScore(partner, FindHomologs(partner, list_species), position);
  SetGeneNumber(cache.scores, &partner, score);
  return score;
}

void WarnNoSelfRecord(const Gene& gene) {
  Put(stderr, "No self record for gene ");
  PutLine(stderr, gene.id);
}

// The weight of a link between genes with the given self scores. The sum is
// taken in 64 bits so that two huge scores cannot overflow; a zero or
// negative sum follows floating-point rules.
double Weight(int32_t score, int32_t self1, int32_t self2) {
  return (2.0 * score) / static_cast<double>(static_cast<int64_t>(self1) + self2);
}

// Marks the first link of `partner` back to `gene` (in its list for the
// source species) as rejected.
void RejectReverse(SelfScoreCache& cache, Gene& partner, const Gene& gene) {
  HomologList* list = FindHomologs(partner, collection.source);
  if (!list) return;
  int64_t at = list->Find(&gene);
  if (at < 0) return;
  list->SetEvalue(static_cast<size_t>(at), kRejected);
  // Its self record may be gone.
  if (&partner == &gene && FindGeneNumber(cache.scores, &partner)) SetGeneNumber(cache.scores, &partner, kUnknownSelfScore);
}

// Starts loading, while link i of `list` is weighed, the chain that rejecting
// a link a few places on would follow: the partner's record, its list
// headers, then its list towards the source where `gene` is looked up.
void PrefetchReverse(const HomologList& list, size_t i, const Gene& gene) {
  const size_t n = list.size();
  if (i + kPrefetchGene < n) PrefetchGeneRecord(list[i + kPrefetchGene].gene());
  if (i + kPrefetchLists < n) PrefetchLists(*list[i + kPrefetchLists].gene(), collection.source);
  if (i + kPrefetchLinks < n) PrefetchLinks(*list[i + kPrefetchLinks].gene(), collection.source, &gene);
}

struct PassCounts {
  long long genes_seen = 0, good = 0, have_para = 0, para_links = 0, have_ortho = 0, ortho_links = 0;
};

void WeighParalogs(Gene& g, HomologList& list, int32_t self_g, int64_t self_position,
                   SelfScoreCache& cache, PassCounts& counts) {
  const double bound = LooseEvalueBound();
  bool accepted_any = false;
  for (size_t i = 0; i < list.size(); ++i) {
    PrefetchReverse(list, i, g);
    if (static_cast<int64_t>(i) == self_position || list[i].evalue > bound) continue;
    Gene& h = *list[i].gene();
    int32_t self_h = PartnerSelfScore(cache, h, collection.source);
    if (self_h < 0) WarnNoSelfRecord(h);
    if (Weight(list[i].score, self_g, self_h) >= options.para_weight) {
      ++counts.para_links;
      accepted_any = true;
    } else {
      list.SetEvalue(i, kRejected);
      RejectReverse(cache, h, g);
    }
  }
  if (accepted_any) ++counts.have_para;
}

void WeighOrthologs(Gene& g, HomologList& list, int32_t self_g, SelfScoreCache& cache,
                    PassCounts& counts) {
  bool accepted_any = false;
  for (size_t i = 0; i < list.size(); ++i) {
    Gene& h = *list[i].gene();
    int32_t self_h = PartnerSelfScore(cache, h, collection.n_species);
    if (self_h < 0) WarnNoSelfRecord(h);
    if (Weight(list[i].score, self_g, self_h) >= options.orth_weight) {
      ++counts.ortho_links;
      accepted_any = true;
    } else {
      list.SetEvalue(i, kRejected);
      RejectReverse(cache, h, g);
    }
  }
  if (accepted_any) ++counts.have_ortho;
}

void VisitGene(Gene& g, SelfScoreCache& cache, PassCounts& counts) {
  int32_t self_g = -1;
  HomologList* own = FindHomologs(g, collection.source);
  if (own && !own->empty()) {
    ++counts.good;
    int64_t self_position;
    self_g = FindSelfScore(g, own, self_position);
    if (self_g < 0) WarnNoSelfRecord(g);
    WeighParalogs(g, *own, self_g, self_position, cache, counts);
  }
  HomologList* targets = FindHomologs(g, collection.target);
  if (targets && !targets->empty()) WeighOrthologs(g, *targets, self_g, cache, counts);
}

}  // namespace

int32_t FindSelfScore(const Gene& gene, const HomologList* list, int64_t& position) {
  position = -1;
  if (!list) return -1;
  const double bound = LooseEvalueBound();
  for (size_t i = 0; i < list->size(); ++i) {
    const Homolog& link = (*list)[i];
    if (link.partner == gene.number && !(link.evalue > bound)) {
      position = static_cast<int64_t>(i);
      return link.score;
    }
  }
  return -1;
}

void FilterHomologs() {
  PutLine(stdout, "\nProcessing " + options.source_name + " genes ...");
  PassCounts counts;
  SelfScoreCache cache;
  for (Gene* g : collection.species[collection.source].genes) {
    if (options.display_step != 0 && counts.genes_seen % options.display_step == 0)
      std::fprintf(stdout, "%9lld \r", counts.genes_seen);
    ++counts.genes_seen;
    VisitGene(*g, cache, counts);
  }
  std::string line = "Genes of " + options.source_name + ":" + std::to_string(counts.genes_seen) +
                     "  Good:" + std::to_string(counts.good) +
                     "  Have_para:" + std::to_string(counts.have_para) + " [" +
                     std::to_string(counts.para_links) +
                     "]  Have_ortho:" + std::to_string(counts.have_ortho) + " [" +
                     std::to_string(counts.ortho_links) + "]";
  PutLine(stdout, line);
}

}  // namespace orthograft
