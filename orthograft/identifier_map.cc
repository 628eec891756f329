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

int32_t SpeciesOfSlot(const IdentifierSlot& slot) {
  return slot.species == kSpeciesInGene ? SpeciesOfGene(slot.gene) : slot.species;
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
      return {slot.gene, SpeciesOfSlot(slot)};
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

namespace {
constexpr uint32_t kSpeciesIdNumbers = uint32_t{1} << 24;

// Whether the map can hold `id`: it begins with the prefix and the rest fits.
// Prefixes are a few bytes long, shorter than a call to compare them.
bool CanHold(const SpeciesIdMap& map, std::string_view id) {
  const size_t p = map.prefix.size();
  if (map.slots.empty() || id.size() < p || id.size() - p > kSpeciesIdRest) return false;
  for (size_t i = 0; i < p; ++i)
    if (id[i] != map.prefix[i]) return false;
  return true;
}

// The rest of an identifier as a slot keeps it: its bytes, then zeros.
struct Rest {
  uint64_t head = 0;
  uint32_t tail = 0;
};
static_assert(sizeof(uint64_t) + sizeof(uint32_t) == kSpeciesIdRest);

Rest RestOf(std::string_view rest) {
  char bytes[kSpeciesIdRest] = {};
  if (!rest.empty()) std::memcpy(bytes, rest.data(), rest.size());
  Rest r;
  std::memcpy(&r.head, bytes, sizeof r.head);
  std::memcpy(&r.tail, bytes + sizeof r.head, sizeof r.tail);
  return r;
}

bool SlotHoldsRest(const SpeciesIdSlot& slot, uint8_t size, const Rest& rest) {
  if (slot.size != size) return false;
  uint64_t head;
  uint32_t tail;
  std::memcpy(&head, slot.rest, sizeof head);
  std::memcpy(&tail, slot.rest + sizeof head, sizeof tail);
  return head == rest.head && tail == rest.tail;
}

size_t CommonPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

void EnterSpeciesId(SpeciesIdMap& map, std::string_view id, uint32_t number) {
  const size_t mask = map.slots.size() - 1;
  size_t at = HashOf(id) & mask;
  while (map.slots[at].size) at = (at + 1) & mask;
  SpeciesIdSlot& slot = map.slots[at];
  for (int b = 0; b < 3; ++b) slot.number[b] = static_cast<uint8_t>(number >> (8 * b));
  const std::string_view rest = id.substr(map.prefix.size());
  slot.size = static_cast<uint8_t>(rest.size() + 1);
  if (!rest.empty()) std::memcpy(slot.rest, rest.data(), rest.size());
}
}  // namespace

void CopySpeciesIds(const IdentifierMap& from, const int32_t (&species)[2], SpeciesIdMap (&maps)[2]) {
  // Which map a slot's identifier goes to, or -1; one species twice fills
  // the first.
  auto map_of = [&](const IdentifierSlot& slot) {
    if (!slot.gene) return -1;
    const int32_t of = SpeciesOfSlot(slot);
    return of == species[0] ? 0 : of == species[1] ? 1 : -1;
  };
  // The prefix common to every identifier of each species, and how many
  // there are: room for all, though some may be too long to hold. The slots
  // of the two species are noted, so that only they are visited again.
  std::string_view prefix[2];
  size_t counts[2] = {0, 0};
  std::vector<uint32_t> wanted;
  for (size_t i = 0; i < from.slots.size(); ++i) {
    const int k = map_of(from.slots[i]);
    if (k < 0) continue;
    const std::string_view key = KeyOf(from.slots[i]);
    prefix[k] = counts[k]++ ? prefix[k].substr(0, CommonPrefix(prefix[k], key)) : key;
    wanted.push_back(static_cast<uint32_t>(i));
  }
  for (int k = 0; k < 2; ++k) {
    maps[k].species = species[k];
    maps[k].prefix.assign(prefix[k]);
    maps[k].slots.clear();
    if (counts[k] > 0) maps[k].slots.resize(CapacityFor(counts[k]));
  }
  // The genes' numbers are read from the genes, a few slots ahead.
  constexpr size_t kAhead = 16;
  for (size_t w = 0; w < wanted.size(); ++w) {
    if (w + kAhead < wanted.size()) __builtin_prefetch(from.slots[wanted[w + kAhead]].gene);
    const IdentifierSlot& slot = from.slots[wanted[w]];
    const int k = map_of(slot);
    const std::string_view key = KeyOf(slot);
    const uint32_t number = NumberOfGene(slot.gene);
    if (key.size() - maps[k].prefix.size() <= kSpeciesIdRest && number < kSpeciesIdNumbers)
      EnterSpeciesId(maps[k], key, number);
  }
}

int64_t FindSpeciesId(const SpeciesIdMap& map, std::string_view id) {
  if (!CanHold(map, id)) return -1;
  const std::string_view rest_text = id.substr(map.prefix.size());
  const Rest rest = RestOf(rest_text);
  const uint8_t size = static_cast<uint8_t>(rest_text.size() + 1);
  const size_t mask = map.slots.size() - 1;
  for (size_t at = HashOf(id) & mask;; at = (at + 1) & mask) {
    const SpeciesIdSlot& slot = map.slots[at];
    if (!slot.size) return -1;
    if (SlotHoldsRest(slot, size, rest)) return slot.number[0] | (slot.number[1] << 8) | (slot.number[2] << 16);
  }
}

bool PrefetchSpeciesId(const SpeciesIdMap& map, std::string_view id) {
  if (!CanHold(map, id)) return false;
  __builtin_prefetch(&map.slots[HashOf(id) & (map.slots.size() - 1)]);
  return true;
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
