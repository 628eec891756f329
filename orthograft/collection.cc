#include "collection.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "memory.h"

namespace orthograft {

Collection collection;

HomologList* FindHomologs(Gene& gene, int32_t species) {
  return const_cast<HomologList*>(FindHomologs(std::as_const(gene), species));
}

const HomologList* FindHomologs(const Gene& gene, int32_t species) {
  // A gene has one list per species, so a list found at the species' own
  // position is the one: a target gene's lists are all there.
  const size_t at = static_cast<size_t>(species);
  if (at < gene.homologs.size() && gene.homologs[at].species() == species) return &gene.homologs[at];
  for (const HomologList& list : gene.homologs)
    if (list.species() == species) return &list;
  return nullptr;
}

HomologList& HomologsOf(Gene& gene, int32_t species) {
  if (HomologList* list = FindHomologs(gene, species)) return *list;
  if (gene.homologs.empty() && gene.species_index == collection.target) {
    // A target gene gains links towards most species of the collection. All
    // its lists are made at once, each at its species' position (the extra
    // list last): finding one costs no search, and the list headers are not
    // copied again and again as they grow one species at a time.
    gene.homologs.reserve(static_cast<size_t>(collection.n_species) + 1);
    for (int32_t s = 0; s <= collection.n_species; ++s) gene.homologs.emplace_back(s);
    return gene.homologs[static_cast<size_t>(species)];
  }
  return gene.homologs.emplace_back(species);
}

int32_t SpeciesOfGene(const Gene* gene) { return gene->species_index; }

GeneStore::~GeneStore() {
  for (uint32_t number = 0; number < count_; ++number) (*this)[number].~Gene();
  for (Gene* block : blocks_) FreeLarge(block, sizeof(Gene) << kBlockBits);
}

Gene& GeneStore::Add() {
  if (count_ == UINT32_MAX) throw std::bad_alloc();  // no number left
  if ((count_ & kBlockMask) == 0) {
    blocks_.push_back(static_cast<Gene*>(AllocateLarge(sizeof(Gene) << kBlockBits)));
  }
  Gene* gene = new (&blocks_.back()[count_ & kBlockMask]) Gene();
  gene->number = count_++;
  return *gene;
}

Gene* AddGene(Species& species, int32_t species_index, std::string_view id) {
  Gene& gene = collection.genes.Add();
  gene.id = StoreText(collection.id_text, id);
  gene.species_index = species_index;
  species.genes.push_back(&gene);
  return &gene;
}

void SortGenes(Species& species) { std::sort(species.genes.begin(), species.genes.end(), LessID); }

bool LessID(const Gene* a, const Gene* b) { return a->id < b->id; }

bool GreaterScore(const Homolog& x, const Homolog& y) { return x.score > y.score; }

}  // namespace orthograft
