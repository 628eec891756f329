#include "identifier_map.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace orthograft {

namespace {
uint64_t HashOf(std::string_view id) { return std::hash<std::string_view>()(id); }

// The 8 bits of a key's hash kept in its slot, so that most slots of other
// keys are passed over without comparing keys.
uint8_t HashTag8(uint64_t hash) { return static_cast<uint8_t>(hash >> 56); }

std::string_view KeyOf(const IdentifierSlot& slot) {
  if (slot.size != kLongKey) return {slot.text, slot.size};
  const char* data;
  uint64_t size;
  std::memcpy(&data, slot.text, sizeof data);
  std::memcpy(&size, slot.text + sizeof data, sizeof size);
  return {data, static_cast<size_t>(size)};
}

bool SlotHolds(const IdentifierSlot& slot, std::string_view id, uint8_t tag) {
  if (slot.tag != tag) return false;
  if (id.size() <= kInlineKey)
    return slot.size == id.size() && std::memcmp(slot.text, id.data(), id.size()) == 0;
  return slot.size == kLongKey && KeyOf(slot) == id;
}

// Fills an empty slot with `id`, which must stay valid when it is long.
void FillSlot(IdentifierSlot& slot, std::string_view id, uint8_t tag, Gene* gene) {
  slot.gene = gene;
  slot.tag = tag;
  const int32_t species = SpeciesOfGene(gene);
  slot.species = species >= 0 && species < kSpeciesInGene ? static_cast<uint16_t>(species) : kSpeciesInGene;
  if (id.size() <= kInlineKey) {
    slot.size = static_cast<uint8_t>(id.size());
    if (!id.empty()) std::memcpy(slot.text, id.data(), id.size());
    return;
  }
  static_assert(sizeof(const char*) + sizeof(uint64_t) <= kInlineKey);
  const char* data = id.data();
  uint64_t size = id.size();
  slot.size = kLongKey;
  std::memcpy(slot.text, &data, sizeof data);
  std::memcpy(slot.text + sizeof data, &size, sizeof size);
}

// Resizes the table to `capacity` slots (a power of two) and re-enters every key.
void Rehash(IdentifierMap& map, size_t capacity) {
  IdentifierSlots old;
  old.swap(map.slots);
  map.slots.assign(capacity, IdentifierSlot());
  const size_t mask = capacity - 1;
  for (const IdentifierSlot& slot : old) {
    if (!slot.gene) continue;
    size_t i = HashOf(KeyOf(slot)) & mask;
    while (map.slots[i].gene) i = (i + 1) & mask;
    map.slots[i] = slot;
  }
}

// Slots needed to hold `count` keys at a load of at most three quarters.
size_t CapacityFor(size_t count) {
  size_t capacity = 16;
  while (capacity / 4 * 3 < count) capacity *= 2;
  return capacity;
}
}  // namespace

void PrefetchIdentifier(const IdentifierMap& map, std::string_view id) {
  if (map.slots.empty()) return;
  __builtin_prefetch(&map.slots[HashOf(id) & (map.slots.size() - 1)]);
}

FoundGene LookUpIdentifier(const IdentifierMap& map, std::string_view id) {
  if (map.slots.empty()) return {nullptr, -1};
  const uint64_t hash = HashOf(id);
  const uint8_t tag = HashTag8(hash);
  const size_t mask = map.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const IdentifierSlot& slot = map.slots[i];
    if (!slot.gene) return {nullptr, -1};
    if (SlotHolds(slot, id, tag))
      return {slot.gene, slot.species == kSpeciesInGene ? SpeciesOfGene(slot.gene) : slot.species};
  }
}

Gene* FindIdentifier(const IdentifierMap& map, std::string_view id) { return LookUpIdentifier(map, id).gene; }

bool EnterIdentifier(IdentifierMap& map, std::string_view id, Gene* gene, TextStore* store) {
  if (map.slots.size() / 4 * 3 <= map.count) Rehash(map, CapacityFor(map.count + 1));
  const uint64_t hash = HashOf(id);
  const uint8_t tag = HashTag8(hash);
  const size_t mask = map.slots.size() - 1;
  size_t i = hash & mask;
  for (; map.slots[i].gene; i = (i + 1) & mask)
    if (SlotHolds(map.slots[i], id, tag)) return false;
  if (id.size() > kInlineKey && store) id = StoreText(*store, id);
  FillSlot(map.slots[i], id, tag, gene);
  ++map.count;
  return true;
}

void CopyIdentifiersOf(const IdentifierMap& from, IdentifierMap& to, int32_t species1, int32_t species2) {
  auto wanted = [&](const IdentifierSlot& slot) {
    if (!slot.gene) return false;
    int32_t species = slot.species == kSpeciesInGene ? SpeciesOfGene(slot.gene) : slot.species;
    return species == species1 || species == species2;
  };
  size_t count = 0;
  for (const IdentifierSlot& slot : from.slots) count += wanted(slot);
  ReserveIdentifiers(to, count);
  for (const IdentifierSlot& slot : from.slots)
    if (wanted(slot)) EnterIdentifier(to, KeyOf(slot), slot.gene, nullptr);
}

void ClearIdentifiers(IdentifierMap& map) {
  std::fill(map.slots.begin(), map.slots.end(), IdentifierSlot());
  map.count = 0;
}

void ReserveIdentifiers(IdentifierMap& map, size_t count) {
  size_t capacity = CapacityFor(count);
  if (capacity > map.slots.size()) Rehash(map, capacity);
}

}  // namespace orthograft
