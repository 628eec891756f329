/*
 * Keeps one number per gene in the shared probing table, matching slots by the gene's address
 * because two genes may share a tag.
 */
#include "gene_map.h"

namespace orthograft {

namespace {
auto HoldsGene(const Gene* gene) {
  return [gene](const GeneNumberSlot& slot) { return slot.gene == gene; };
}
}  // namespace

int32_t* FindGeneNumber(GeneMap& map, const Gene* gene) {
  GeneNumberSlot* slot = map.Find(GeneTag32(gene), HoldsGene(gene));
  return slot ? &slot->number : nullptr;
}

const int32_t* FindGeneNumber(const GeneMap& map, const Gene* gene) {
  const GeneNumberSlot* slot = map.Find(GeneTag32(gene), HoldsGene(gene));
  return slot ? &slot->number : nullptr;
}

void SetGeneNumber(GeneMap& map, const Gene* gene, int32_t number) {
  // Insert leaves an existing entry unchanged, so the number is assigned through the returned
  // slot.
  map.Insert(GeneTag32(gene), HoldsGene(gene), GeneNumberSlot{gene, number}).first->number = number;
}

}  // namespace orthograft
