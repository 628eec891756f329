#include "prefetch.h"

#include "collection.h"

namespace orthograft {

void PrefetchGeneRecord(const Gene* gene) {
  const char* at = reinterpret_cast<const char*>(gene);
  __builtin_prefetch(at);
  __builtin_prefetch(at + sizeof(Gene) - 1);
}

void PrefetchLists(const Gene& gene) {
  if (gene.homologs.empty()) return;
  const char* at = reinterpret_cast<const char*>(gene.homologs.data());
  __builtin_prefetch(at);
  __builtin_prefetch(at + gene.homologs.size() * sizeof(HomologList) - 1);
}

void PrefetchLinks(const Gene& gene, int32_t species, const Gene* partner) {
  if (const HomologList* list = FindHomologs(gene, species)) list->Prefetch(partner);
}

}  // namespace orthograft
