// The run-state record of orthograft and the records hung below it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory.h"
#include "table_lock.h"

inline constexpr const char* version = "0.8";
inline constexpr const char* def_config = "config.ini";

struct Gene;

// One homology link towards another gene.
struct Homolog {
  Gene* gene = nullptr;  // observed, never owned
  double evalue = 0.0;
  int32_t score = 0;
};

// The links of one gene towards the genes of one species, in stored order.
// A list that grows long gets an index from partner gene to the position of
// its first link, so that merging a result never scans thousands of links.
// A slot holds 32 bits of the partner's hash and the position + 1 (0 = empty);
// the partner itself is read from the link, which a hit touches anyway.
struct LinkSlot {
  uint32_t tag = 0;
  uint32_t position = 0;
};

using LinkIndexSlots = std::vector<LinkSlot, LinkAllocator<LinkSlot>>;

struct LinkIndex {
  LinkIndexSlots slots;  // open addressing
  size_t count = 0;
};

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

// Gene -> number, for figures the pass and the statistics keep per gene:
// open addressing over the genes' addresses, no node per entry.
struct GeneMap {
  std::vector<std::pair<const Gene*, int32_t>> slots;  // null = empty; a power of two in size
  size_t count = 0;
};

// The number kept for `gene`, or null; valid until the next SetGeneNumber.
int32_t* FindGeneNumber(GeneMap& map, const Gene* gene);
const int32_t* FindGeneNumber(const GeneMap& map, const Gene* gene);

// Keeps `number` for `gene`, replacing what was kept.
void SetGeneNumber(GeneMap& map, const Gene* gene, int32_t number);

// Text copied into large blocks that never move, so views of it stay valid
// until the program ends.
struct TextStore {
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t used = 0;      // bytes used in the last block
  size_t capacity = 0;  // size of the last block
};

// One entry of the identifier map, half a cache line. Keys of up to
// kInlineKey bytes (every common database identifier) live in the slot
// itself, and so does the gene's species, so that finding one touches a
// single cache line; longer keys are kept as a pointer to stable text and
// their length.
inline constexpr size_t kInlineKey = 20;
inline constexpr uint8_t kLongKey = 0xFF;
inline constexpr uint16_t kSpeciesInGene = 0xFFFF;  // species index too large for the slot

struct IdentifierSlot {
  Gene* gene = nullptr;  // null for an empty slot
  uint8_t size = 0;      // key size, or kLongKey
  uint8_t tag = 0;       // 8 bits of the key's hash
  uint16_t species = 0;  // the gene's species_index, or kSpeciesInGene
  char text[kInlineKey] = {};  // the key, or its pointer and its 64-bit size
};

// Identifier -> gene: open addressing with linear probing, so that a look-up
// touches one slot instead of a chain of nodes.
using IdentifierSlots = std::vector<IdentifierSlot, LargeAllocator<IdentifierSlot>>;

struct IdentifierMap {
  IdentifierSlots slots;  // empty, or a power of two in size
  size_t count = 0;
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
  double eval = 1e-10;
  double para_weight = 0.5;
  double orth_weight = 0.5;
  bool eval_set = false;
  bool para_set = false;
  bool orth_set = false;
  int32_t display_step = 10;
  bool write_matrix = false;
  bool unsorted_matrix = false;
  int32_t quit_after = -1;
  std::string source_name;
  std::string target_name;
  std::string config_file = def_config;
  std::string info_folder, info_ext;
  std::string orth_folder, orth_ext;
  std::string para_folder, para_ext;
  std::string score_folder, score_ext, score_sep;
  std::string matrix_folder, matrix_ext, matrix_sep;
  std::string added_file;
  std::vector<std::string> fields;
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

  // What the reading of the target's ortholog table learnt about its end,
  // which decides how the added block is appended.
  bool orth_table_compressed = false;
  bool orth_table_ends_open = false;  // non-empty, last line without line feed
  // The target's ortholog table, locked from before it is read: shared when
  // the run only reads it, exclusive until the added block is in place.
  fileio::LockedTable orth_table;

  // The last pair the table reader's pair test was asked about; it carries
  // over from the ortholog table into the paralog table.
  Gene* last_pair[2] = {nullptr, nullptr};
};

extern Global global;

// Whether a link counts as present: its E-value is not above the threshold
// (a NaN counts, as in every comparison of the method).
inline bool IsAccepted(const Homolog& link) { return !(link.evalue > global.eval); }

// The looser E-value bound of self scores, paralog groups and the matrix
// reader's self links: 50 times the threshold.
inline double LooseEvalueBound() { return 50 * global.eval; }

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

// Copies `text` into `store`; the view stays valid until the program ends.
std::string_view StoreText(TextStore& store, std::string_view text);

// The gene `id` was entered for, or null.
// Starts loading the slot where a look-up of `id` begins, so that a look-up a
// little later finds it in the cache.
void PrefetchIdentifier(const IdentifierMap& map, std::string_view id);

Gene* FindIdentifier(const IdentifierMap& map, std::string_view id);

// The same with the gene's species index (-1 when not found), which the map
// keeps beside the gene so that checking it costs no visit to the gene.
struct FoundGene {
  Gene* gene;
  int32_t species;
};
FoundGene LookUpIdentifier(const IdentifierMap& map, std::string_view id);

// Enters `id` for `gene` (not null) unless the map holds it already; true when
// entered. A key too long for a slot is copied to `store` when one is given;
// without one, `id` must view text that outlives the map.
bool EnterIdentifier(IdentifierMap& map, std::string_view id, Gene* gene, TextStore* store);

// Enters into `to` every identifier of `from` whose gene belongs to species
// `species1` or `species2`, with the same gene. Long keys keep viewing the text
// `from` views.
void CopyIdentifiersOf(const IdentifierMap& from, IdentifierMap& to, int32_t species1, int32_t species2);

// Empties the map, keeping its memory.
void ClearIdentifiers(IdentifierMap& map);

// Makes room for `count` identifiers in all without growing again.
void ReserveIdentifiers(IdentifierMap& map, size_t count);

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
