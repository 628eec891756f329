#include "prefetch.h"

#include "collection.h"

namespace orthograft {

void PrefetchGeneRecord(const Gene* gene) {
  const char* at = reinterpret_cast<const char*>(gene);
  __builtin_prefetch(at);
  __builtin_prefetch(at + sizeof(Gene) - 1);
}

void PrefetchLists(const Gene& gene, int32_t species) {
  const size_t count = gene.homologs.size();
  if (count == 0) return;
  const char* at = reinterpret_cast<const char*>(gene.homologs.data());
  // The lists of a gene linked to most species sit at their species'
  // positions; the few lists of any other gene span a cache line or two.
  if (count == static_cast<size_t>(collection.n_species) + 1 && static_cast<size_t>(species) < count) {
    at += static_cast<size_t>(species) * sizeof(HomologList);
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(HomologList) - 1);
    return;
  }
  __builtin_prefetch(at);
  __builtin_prefetch(at + count * sizeof(HomologList) - 1);
}

void PrefetchLinks(const Gene& gene, int32_t species, const Gene* partner) {
  if (const HomologList* list = FindHomologs(gene, species)) list->Prefetch(partner);
}

}  // namespace orthograft
