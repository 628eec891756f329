#include "records.h"

#include <algorithm>

Global global;

namespace {
// Lists up to this length are scanned; longer ones get a first-link index.
constexpr size_t kIndexFrom = 16;

void BuildIndex(HomologList& list) {
  list.first_link = std::make_unique<std::unordered_map<const Gene*, uint32_t>>();
  list.first_link->reserve(list.links.size() * 2);
  for (uint32_t i = 0; i < list.links.size(); ++i) list.first_link->emplace(list.links[i].gene, i);
}
}  // namespace

HomologList* FindHomologs(Gene& gene, int32_t species) {
  for (HomologList& list : gene.homologs)
    if (list.species == species) return &list;
  return nullptr;
}

const HomologList* FindHomologs(const Gene& gene, int32_t species) {
  for (const HomologList& list : gene.homologs)
    if (list.species == species) return &list;
  return nullptr;
}

HomologList& HomologsOf(Gene& gene, int32_t species) {
  if (HomologList* list = FindHomologs(gene, species)) return *list;
  gene.homologs.emplace_back();
  gene.homologs.back().species = species;
  return gene.homologs.back();
}

size_t HomologCount(const Gene& gene, int32_t species) {
  const HomologList* list = FindHomologs(gene, species);
  return list ? list->links.size() : 0;
}

int64_t FindLink(HomologList& list, const Gene* partner) {
  if (list.links.size() < kIndexFrom) {
    for (size_t i = 0; i < list.links.size(); ++i)
      if (list.links[i].gene == partner) return static_cast<int64_t>(i);
    return -1;
  }
  if (!list.first_link) BuildIndex(list);
  auto it = list.first_link->find(partner);
  return it == list.first_link->end() ? -1 : static_cast<int64_t>(it->second);
}

void AppendLink(HomologList& list, const Homolog& link) {
  list.links.push_back(link);
  if (list.first_link) list.first_link->emplace(link.gene, static_cast<uint32_t>(list.links.size() - 1));
}

void LinksReordered(HomologList& list) { list.first_link.reset(); }

Gene* FindGene(Species& species, std::string_view id) {
  auto it = species.gene_index.find(id);
  return it == species.gene_index.end() ? nullptr : it->second;
}

Gene* AddGene(Species& species, int32_t species_index, std::string_view id) {
  Gene& gene = species.gene_store.emplace_back();
  gene.id.assign(id);
  gene.species_index = species_index;
  species.gene_index.emplace(gene.id, &gene);
  return &gene;
}

void SortGenes(Species& species) {
  species.genes.clear();
  species.genes.reserve(species.gene_store.size());
  for (Gene& gene : species.gene_store) species.genes.push_back(&gene);
  std::sort(species.genes.begin(), species.genes.end(), LessID);
}

bool LessID(const Gene* a, const Gene* b) { return a->id < b->id; }

bool GreaterScore(const Homolog& x, const Homolog& y) { return x.score > y.score; }
