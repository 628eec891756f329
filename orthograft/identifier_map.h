// Every gene and protein identifier of a collection -> its gene: millions of
// keys looked up at random, so a look-up must touch one cache line, not a chain of nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "memory.h"
#include "text_store.h"

namespace orthograft {

struct Gene;

// The species index of `gene`. The collection defines it; the map keeps the
// index beside the gene when it fits in a slot and asks for it otherwise.
int32_t SpeciesOfGene(const Gene* gene);

// One entry of the map, half a cache line. Keys of up to kInlineKey bytes
// (every common database identifier) live in the slot itself, and so does the
// gene's species, so that finding one touches a single cache line; longer keys
// are kept as a pointer to stable text and their length.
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

// Open addressing with linear probing, at a load of at most three quarters.
using IdentifierSlots = std::vector<IdentifierSlot, LargeAllocator<IdentifierSlot>>;

struct IdentifierMap {
  IdentifierSlots slots;  // empty, or a power of two in size
  size_t count = 0;       // identifiers entered
};

// Starts loading the slot where a look-up of `id` begins, so that a look-up a
// little later finds it in the cache; changes nothing.
void PrefetchIdentifier(const IdentifierMap& map, std::string_view id);

// The gene `id` was entered for, or null when it was not entered.
Gene* FindIdentifier(const IdentifierMap& map, std::string_view id);

// A gene found with its species index, which the map keeps beside the gene so
// that checking it costs no visit to the gene.
struct FoundGene {
  Gene* gene;
  int32_t species;
};

// The gene `id` was entered for, with its species index; {null, -1} when `id`
// was not entered.
FoundGene LookUpIdentifier(const IdentifierMap& map, std::string_view id);

// Enters `id` (which may be empty) for `gene` (not null, its species_index
// set) unless the map holds it already; true when entered, false when the map
// keeps the gene it had. A key longer than kInlineKey is copied to `store` when
// one is given; without one, `id` must view text that outlives the map.
bool EnterIdentifier(IdentifierMap& map, std::string_view id, Gene* gene, TextStore* store);

// Enters into `to` every identifier of `from` whose gene belongs to species
// `species1` or `species2`, with the same gene. Long keys keep viewing the text
// `from` views.
void CopyIdentifiersOf(const IdentifierMap& from, IdentifierMap& to, int32_t species1, int32_t species2);

// Empties the map, keeping its memory.
void ClearIdentifiers(IdentifierMap& map);

// Makes room for `count` identifiers in all, so that entering up to that many
// does not grow the map again.
void ReserveIdentifiers(IdentifierMap& map, size_t count);

}  // namespace orthograft
