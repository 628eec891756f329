#include "collection.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "memory.h"

namespace orthograft {

Collection collection;

HomologList* FindHomologs(Gene& gene, int32_t species) {
  return const_cast<HomologList*>(FindHomologs(std::as_const(gene), species));
}

const HomologList* FindHomologs(const Gene& gene, int32_t species) {
  // A gene has one list per species, so a list found at the species' own
  // position is the one: the lists of a gene linked to most species are all
  // there (see HomologsOf).
  const size_t at = static_cast<size_t>(species);
  if (at < gene.homologs.size() && gene.homologs[at].species() == species) return &gene.homologs[at];
  for (const HomologList& list : gene.homologs)
    if (list.species() == species) return &list;
  return nullptr;
}

namespace {
// Gives `lists` one list per place, each at its species' position: the
// lists there keep their links, the others are empty.
void SpreadLists(HomologLists& lists, size_t places) {
  std::vector<HomologList*> held(places, nullptr);
  for (HomologList& list : lists) held[static_cast<size_t>(list.species())] = &list;
  HomologLists spread;
  spread.reserve(places);
  for (size_t s = 0; s < places; ++s) {
    if (held[s]) {
      spread.emplace_back(std::move(*held[s]));
    } else {
      spread.emplace_back(static_cast<int32_t>(s));
    }
  }
  lists.swap(spread);
}
}  // namespace

HomologList& HomologsOf(Gene& gene, int32_t species) {
  if (HomologList* list = FindHomologs(gene, species)) return *list;
  // A gene linked to most species of the collection (a target gene, in a
  // collection of tens of species) gets a list for every species, each at its
  // species' position (the extra list last): finding one then costs no
  // search. Only then, so that in a collection of hundreds of species a gene
  // linked to a few still costs nothing for the others: the spread lists take
  // at most twice the room of the ones the gene has.
  const size_t places = static_cast<size_t>(collection.n_species) + 1;
  const size_t at = static_cast<size_t>(species);
  if (at < places && (gene.homologs.size() + 1) * 2 > places) {
    SpreadLists(gene.homologs, places);
    return gene.homologs[at];
  }
  return gene.homologs.emplace_back(species);
}

int32_t SpeciesOfGene(const Gene* gene) { return gene->species_index; }

uint32_t NumberOfGene(const Gene* gene) { return gene->number; }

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
