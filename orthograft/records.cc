/*
 * Keeps each gene's links in one list per partner species and looks them up by scanning while a
 * list is short, or through a first-link index once it is long. The index is built on demand:
 * appending keeps an existing one in step, and reordering drops it so that the next look-up builds
 * it anew. Genes enter a species through AddGene, which makes them findable by identifier, and
 * SortGenes then lays out pointers to them in identifier order.
 */
#include "records.h"

#include <algorithm>

Global global;

namespace {
// Lists up to this length are scanned; longer ones get a first-link index.
constexpr size_t kIndexFrom = 16;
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
  // A list of 15 links is scanned; from 16 on, the first look-up builds the index, so a list that
  // is only appended to does not pay for one.
  if (list.links.size() < kIndexFrom) {
    for (size_t i = 0; i < list.links.size(); ++i)
      if (list.links[i].gene == partner) return static_cast<int64_t>(i);
    return -1;
  }
  if (!list.first_link) list.first_link = IndexLinks(list.links.data(), list.links.size());
  return FindFirstLink(*list.first_link, list.links.data(), partner);
}

void PrefetchGeneRecord(const Gene* gene) {
  const char* at = reinterpret_cast<const char*>(gene);
  __builtin_prefetch(at);
  // The record may cross a cache line boundary, so its first and last bytes are both requested.
  __builtin_prefetch(at + sizeof(Gene) - 1);
}

void PrefetchLists(const Gene& gene) {
  if (gene.homologs.empty()) return;
  const char* at = reinterpret_cast<const char*>(gene.homologs.data());
  __builtin_prefetch(at);
  __builtin_prefetch(at + gene.homologs.size() * sizeof(HomologList) - 1);
}

void PrefetchLinks(const Gene& gene, int32_t species, const Gene* partner) {
  const HomologList* list = FindHomologs(gene, species);
  if (!list || list->links.empty()) return;
  const Homolog* links = list->links.data();
  const size_t size = list->links.size();
  if (list->first_link && !list->first_link->slots.empty()) {
    PrefetchFirstLink(*list->first_link, partner);
  } else if (size < kIndexFrom) {
    // A short list is scanned whole.
    const char* end = reinterpret_cast<const char*>(links + size);
    for (const char* at = reinterpret_cast<const char*>(links); at < end; at += 64) __builtin_prefetch(at);
  }
  // This is where AppendLink writes next if the vector has spare capacity. A prefetch does not
  // fault, so the address may lie behind the buffer.
  __builtin_prefetch(links + size);
}

void AppendLink(HomologList& list, const Homolog& link) {
  list.links.push_back(link);
  // push_back may have moved the links, so the index gets the current data pointer.
  if (list.first_link) IndexLink(*list.first_link, list.links.data(), static_cast<uint32_t>(list.links.size() - 1));
}

void LinksReordered(HomologList& list) { list.first_link.reset(); }

Gene* FindGene(Species& species, std::string_view id) { return FindIdentifier(species.gene_index, id); }

Gene* AddGene(Species& species, int32_t species_index, std::string_view id) {
  Gene& gene = species.gene_store.emplace_back();
  gene.id = StoreText(global.id_text, id);
  gene.species_index = species_index;
  // The stored view is entered, not `id`, whose text may not outlive the call.
  EnterIdentifier(species.gene_index, gene.id, &gene, nullptr);
  return &gene;
}

void SortGenes(Species& species) {
  species.genes.clear();
  species.genes.reserve(species.gene_store.size());
  for (Gene& gene : species.gene_store) species.genes.push_back(&gene);
  std::sort(species.genes.begin(), species.genes.end(), LessID);
}

bool LessID(const Gene* a, const Gene* b) { return a->id < b->id; }

// Strict comparison, as std::sort requires: equal scores order neither way.
bool GreaterScore(const Homolog& x, const Homolog& y) { return x.score > y.score; }
