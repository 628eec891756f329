// The collection in memory: its species, their genes, every identifier, and
// the links between genes. The tables that make them fast (identifier_map.h,
// link_index.h, text_store.h) and the storage they draw on (memory.h) have
// files of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "homolog.h"
#include "identifier_map.h"
#include "link_index.h"
#include "memory.h"
#include "text_store.h"

namespace orthograft {

// The links of one gene towards the genes of one species, in stored order.
// A list that grows long gets an index from partner gene to the position of
// its first link, which the list keeps right through every change.
//
// A collection holds millions of lists, most with a few links, so the header
// is kept to 24 bytes: the links' room is not stored but follows from their
// number, doubling as they grow (0, 1, 2, 4, 8, ...).
class HomologList {
 public:
  explicit HomologList(int32_t species) : species_(species) {}
  HomologList(HomologList&& other) noexcept
      : links_(std::exchange(other.links_, nullptr)),
        first_link_(std::move(other.first_link_)),
        size_(std::exchange(other.size_, 0)),
        species_(other.species_) {}
  HomologList(const HomologList&) = delete;
  HomologList& operator=(const HomologList&) = delete;
  HomologList& operator=(HomologList&&) = delete;
  ~HomologList();

  int32_t species() const { return species_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Homolog& operator[](size_t i) const { return links_[i]; }
  const Homolog* begin() const { return links_; }
  const Homolog* end() const { return links_ + size_; }

  // Appends a link.
  void Append(const Homolog& link);

  // Position of the first link to `partner`, or -1.
  int64_t Find(const Gene* partner);

  // Sets the E-value and score of link `i`; its partner stays.
  void SetEvalue(size_t i, double evalue) { links_[i].evalue = evalue; }
  void SetScore(size_t i, int32_t score) { links_[i].score = score; }

  // Orders the links by descending score (std::sort: equal scores end in an
  // order that depends only on the list's content).
  void SortByScore();

  // Starts loading what a Find of `partner` and an Append will touch: the
  // links of a short list or the index slot of a long one, and the place the
  // next link goes. Changes nothing.
  void Prefetch(const Gene* partner) const;

 private:
  Homolog* links_ = nullptr;                // room for Room(size_) links
  std::unique_ptr<LinkIndex> first_link_;  // built by the first Find of a long list
  uint32_t size_ = 0;
  int32_t species_;
};

static_assert(sizeof(HomologList) == 24);

struct Gene {
  std::string_view id;  // views collection.id_text
  int32_t species_index = 0;
  uint32_t number = 0;  // its place in collection.genes, by which links name it
  // Lists are created when the gene gets its first link to a species, so a
  // collection of hundreds of species costs nothing per gene and species.
  // Use HomologsOf / FindHomologs instead of reaching in.
  std::vector<HomologList, LinkAllocator<HomologList>> homologs;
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
// (a target gene gets all its lists with its first one).
HomologList* FindHomologs(Gene& gene, int32_t species);
const HomologList* FindHomologs(const Gene& gene, int32_t species);

// The same list, created empty when missing; a target gene's first list comes
// with empty ones for every other species and the extra list. The reference
// stays valid until another list of the same gene is created.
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
