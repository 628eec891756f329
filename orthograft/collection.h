// The collection in memory: its species, their genes, every identifier, and
// the links between genes. The link lists (homolog_list.h), the tables that
// make look-ups fast (identifier_map.h, link_index.h, text_store.h) and the
// storage they draw on (memory.h) have files of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "homolog.h"
#include "homolog_list.h"
#include "identifier_map.h"
#include "text_store.h"

namespace orthograft {

struct Gene {
  std::string_view id;  // views collection.id_text
  int32_t species_index = 0;
  uint32_t number = 0;  // its place in collection.genes, by which links name it
  // Lists are created when the gene gets its first link to a species, so a
  // collection of hundreds of species costs nothing per gene and species
  // (until a gene is linked to most of them: see HomologsOf).
  // Use HomologsOf / FindHomologs instead of reaching in.
  HomologLists homologs;
};

// Every gene of the collection, numbered in the order made. Genes never move:
// they live in large fixed-size blocks, so that a number finds its gene with
// two reads that almost always hit the cache.
class GeneStore {
 public:
  GeneStore() = default;
  GeneStore(GeneStore&& other) noexcept { Swap(other); }
  GeneStore& operator=(GeneStore&& other) noexcept {
    GeneStore old(std::move(*this));
    Swap(other);
    return *this;
  }
  GeneStore(const GeneStore&) = delete;
  GeneStore& operator=(const GeneStore&) = delete;
  ~GeneStore();

  // A new gene, its number set.
  Gene& Add();
  Gene& operator[](uint32_t number) const { return blocks_[number >> kBlockBits][number & kBlockMask]; }
  uint32_t size() const { return count_; }

 private:
  static constexpr uint32_t kBlockBits = 16;
  static constexpr uint32_t kBlockMask = (uint32_t{1} << kBlockBits) - 1;

  void Swap(GeneStore& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(count_, other.count_);
  }

  std::vector<Gene*> blocks_;  // each holds 2^kBlockBits genes, made as needed
  uint32_t count_ = 0;
};

struct Species {
  Species() = default;
  // Species are appended before any gene exists; they move, never copy.
  Species(Species&&) noexcept = default;
  Species& operator=(Species&&) noexcept = default;
  Species(const Species&) = delete;
  Species& operator=(const Species&) = delete;

  std::string name;
  // The species' genes: in the order they were first read until its gene info
  // file has been read, then in ascending byte-wise identifier order, the
  // order every stage visits them in.
  std::vector<Gene*> genes;
  std::vector<std::string> columns;
  std::vector<int32_t> column_field;
  std::vector<int32_t> field_column{-1, -1};
};

struct Collection {
  int32_t n_species = 0;
  int32_t source = -1;
  int32_t target = -1;
  std::vector<Species> species;
  GeneStore genes;
  // Every gene and protein identifier of every species -> its gene.
  IdentifierMap proteins;
  // Gene identifier -> gene of the species whose gene info file is being
  // read; emptied for each species, keeping its memory for the next one.
  IdentifierMap gene_index;
  // The text of every gene identifier and of identifiers too long to live in
  // a map slot.
  TextStore id_text;
};

extern Collection collection;

inline Homolog::Homolog(const Gene* partner_gene, double link_evalue, int32_t link_score)
    : partner(partner_gene->number), score(link_score), evalue(link_evalue) {}

inline Gene* Homolog::gene() const { return &collection.genes[partner]; }

// The list of `gene`'s links towards species `species` (or the target's extra
// list when `species` is n_species); null or empty when the gene has none yet
// (a gene linked to most species has a list for each).
HomologList* FindHomologs(Gene& gene, int32_t species);
const HomologList* FindHomologs(const Gene& gene, int32_t species);

// The same list, created empty when missing. A list that would give the gene
// lists for more than half of the species and the extra list comes with empty
// ones for all the others, each list then at its species' position. The
// reference stays valid until another list of the same gene is created.
HomologList& HomologsOf(Gene& gene, int32_t species);

// Adds a gene to `species` and to collection.genes and returns it; its
// identifier is copied to collection.id_text. Enters it in no identifier map.
Gene* AddGene(Species& species, int32_t species_index, std::string_view id);

// Puts species.genes in identifier order.
void SortGenes(Species& species);

// True when gene a's identifier sorts before gene b's (byte-wise).
bool LessID(const Gene* a, const Gene* b);

// True when link x has a greater score than link y.
bool GreaterScore(const Homolog& x, const Homolog& y);

}  // namespace orthograft
