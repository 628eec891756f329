// Every gene and protein identifier of a collection -> its gene: millions of
// keys looked up at random, so a look-up must touch one cache line, not a chain of nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory.h"
#include "text_store.h"

namespace orthograft {

struct Gene;

// The species index of `gene`. The collection defines it; the map keeps the
// index beside the gene when it fits in a slot and asks for it otherwise.
int32_t SpeciesOfGene(const Gene* gene);

// The number of `gene`, by which the collection finds it again. The
// collection defines it; a species identifier map keeps numbers instead of
// addresses.
uint32_t NumberOfGene(const Gene* gene);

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

// The identifiers of one species that begin with the species' common
// prefix, each kept as the rest of it beside its gene's number: a quarter of
// a general slot, so that the identifiers of the two species of a score
// matrix, looked up at random on every line, are found in the cache far more
// often. Identifiers whose rest is longer than kSpeciesIdRest bytes, and
// genes numbered from 2^24 on, are not held.
inline constexpr size_t kSpeciesIdRest = 12;

struct SpeciesIdSlot {
  uint8_t number[3];  // the gene's number, low byte first
  uint8_t size;       // 0 for an empty slot, else the rest's size + 1
  char rest[kSpeciesIdRest];
};

struct SpeciesIdMap {
  int32_t species = -1;
  std::string prefix;  // common to every identifier of the species
  std::vector<SpeciesIdSlot, LargeAllocator<SpeciesIdSlot>> slots;  // empty, or a power of two in size
};

// Makes maps[k] hold the identifiers of `from` of species species[k] that it
// can hold, for k = 0 and 1; maps[1] holds none when both species are one.
void CopySpeciesIds(const IdentifierMap& from, const int32_t (&species)[2], SpeciesIdMap (&maps)[2]);

// The number of the gene `id` was entered for, or -1 when `map` does not hold
// it (it may still be an identifier of the species that the map cannot hold).
int64_t FindSpeciesId(const SpeciesIdMap& map, std::string_view id);

// Starts loading the slot where FindSpeciesId(map, id) begins; false when the
// map cannot hold `id`, so that there is no such slot.
bool PrefetchSpeciesId(const SpeciesIdMap& map, std::string_view id);

// Empties the map, keeping its memory.
void ClearIdentifiers(IdentifierMap& map);

// Makes room for `count` identifiers in all, so that entering up to that many
// does not grow the map again.
void ReserveIdentifiers(IdentifierMap& map, size_t count);

}  // namespace orthograft
