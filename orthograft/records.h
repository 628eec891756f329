// The run-state record of orthograft and the records hung below it: species,
// genes and their links. The tables that make them fast have files of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "identifier_map.h"
#include "link_index.h"
#include "memory.h"
#include "options.h"
#include "text_store.h"


struct Gene;

// One homology link towards another gene.
struct Homolog {
  Gene* gene = nullptr;  // observed, never owned
  double evalue = 0.0;
  int32_t score = 0;
};

// The links of one gene towards the genes of one species, in stored order.
// A list that grows long gets an index from partner gene to the position of
// its first link (link_index.h).
struct HomologList {
  int32_t species = 0;
  std::vector<Homolog, LinkAllocator<Homolog>> links;
  std::unique_ptr<LinkIndex> first_link;
};

struct Gene {
  std::string_view id;  // views Global.id_text
  int32_t species_index = 0;
  // Lists are created when the gene gets its first link to a species, so a
  // collection of hundreds of species costs nothing per gene and species.
  // Use HomologsOf / FindHomologs instead of reaching in.
  std::vector<HomologList, LinkAllocator<HomologList>> homologs;
};

struct Species {
  Species() = default;
  // Species are appended before any gene exists; they move, never copy.
  Species(Species&&) noexcept = default;
  Species& operator=(Species&&) noexcept = default;
  Species(const Species&) = delete;
  Species& operator=(const Species&) = delete;

  std::string name;
  // The genes in the order they were first read; they never move.
  std::deque<Gene, LinkAllocator<Gene>> gene_store;
  // Gene identifier -> gene, needed only while the species' gene info file is
  // read; afterwards its memory goes to Global.spare_gene_index.
  IdentifierMap gene_index;
  // The genes in ascending byte-wise identifier order: the order every stage
  // visits them in. Filled once the species' gene info file has been read.
  std::vector<Gene*> genes;
  std::vector<std::string> columns;
  std::vector<int32_t> column_field;
  std::vector<int32_t> field_column{-1, -1};
};

struct Global {
  int32_t n_species = 0;
  int32_t source = -1;
  int32_t target = -1;
  std::vector<Species> species;
  // Every gene and protein identifier of every species -> its gene.
  IdentifierMap proteins;
  // The text of every gene identifier and of identifiers too long to live in
  // a map slot.
  TextStore id_text;
  // The entries of `proteins` that name genes of two species: the score
  // matrices look up little else, and this map is small enough to stay in the
  // cache where `proteins` is not. Built for the species pair and the number
  // of identifiers in `proteins` recorded beside it.
  IdentifierMap pair_ids;
  // The gene index of the last species read, kept for the next one.
  IdentifierMap spare_gene_index;
  int32_t pair_ids_species[2] = {-1, -1};
  size_t pair_ids_source_count = 0;

  // The last pair the table reader's pair test was asked about; it carries
  // over from the ortholog table into the paralog table.
  Gene* last_pair[2] = {nullptr, nullptr};
};

extern Global global;

// The list of `gene`'s links towards species `species` (or the target's extra
// list when `species` is n_species); null when the gene has none yet.
HomologList* FindHomologs(Gene& gene, int32_t species);
const HomologList* FindHomologs(const Gene& gene, int32_t species);

// The same list, created empty when missing. The reference stays valid until
// another list of the same gene is created.
HomologList& HomologsOf(Gene& gene, int32_t species);

// Number of links in the list (0 when it does not exist).
size_t HomologCount(const Gene& gene, int32_t species);

// Position of the first link of `list` whose gene is `partner`, or -1.
int64_t FindLink(HomologList& list, const Gene* partner);

// Prefetching for a look-up of `gene`'s links a few records ahead, in three
// steps that each read what the step before loaded: the gene record, then its
// list headers, then the links of its list for `species` (or the index slot
// of `partner`) and the place the next link goes. Reads nothing not yet loaded
// by the step before, and changes nothing.
void PrefetchGeneRecord(const Gene* gene);
void PrefetchLists(const Gene& gene);
void PrefetchLinks(const Gene& gene, int32_t species, const Gene* partner);

// Appends a link, keeping the first-link index right.
void AppendLink(HomologList& list, const Homolog& link);

// Call after reordering `list.links` in place: the index is rebuilt on demand.
void LinksReordered(HomologList& list);

// The gene of `species` with identifier `id`, or null.
Gene* FindGene(Species& species, std::string_view id);

// Adds a gene to `species` (which must not hold `id` yet) and returns it; its
// identifier is copied to global.id_text.
Gene* AddGene(Species& species, int32_t species_index, std::string_view id);

// Fills species.genes in identifier order from the genes read so far.
void SortGenes(Species& species);

// True when gene a's identifier sorts before gene b's (byte-wise).
bool LessID(const Gene* a, const Gene* b);

// True when link x has a greater score than link y.
bool GreaterScore(const Homolog& x, const Homolog& y);
