#include "records.h"

#include <algorithm>
#include <cstring>
#include <functional>

Global global;

namespace {
// Lists up to this length are scanned; longer ones get a first-link index.
constexpr size_t kIndexFrom = 16;

uint32_t TagOf(const Gene* gene) {
  uint64_t bits = reinterpret_cast<uintptr_t>(gene) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(bits >> 32);
}

// The position of the first link of `list` to `gene` in its index, or -1;
// `at` is left at the slot where the search ended.
int64_t FindIndexed(const HomologList& list, const Gene* gene, uint32_t tag, size_t& at) {
  const LinkIndexSlots& slots = list.first_link->slots;
  const size_t mask = slots.size() - 1;
  for (at = tag & mask;; at = (at + 1) & mask) {
    const LinkSlot& slot = slots[at];
    if (slot.position == 0) return -1;
    if (slot.tag == tag && list.links[slot.position - 1].gene == gene) return slot.position - 1;
  }
}

// Enters link `position` of `list` unless the index has a link to its gene
// already.
void IndexLink(HomologList& list, uint32_t position) {
  LinkIndex& index = *list.first_link;
  if ((index.count + 1) * 2 > index.slots.size()) {
    LinkIndexSlots old;
    old.swap(index.slots);
    index.slots.assign(std::max<size_t>(64, old.size() * 2), LinkSlot());
    index.count = 0;
    for (const LinkSlot& slot : old)
      if (slot.position != 0) IndexLink(list, slot.position - 1);
  }
  const Gene* gene = list.links[position].gene;
  const uint32_t tag = TagOf(gene);
  size_t at = 0;
  if (FindIndexed(list, gene, tag, at) >= 0) return;
  index.slots[at] = {tag, position + 1};
  ++index.count;
}

void BuildIndex(HomologList& list) {
  list.first_link = std::make_unique<LinkIndex>();
  for (uint32_t i = 0; i < list.links.size(); ++i) IndexLink(list, i);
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
  size_t at = 0;
  return FindIndexed(list, partner, TagOf(partner), at);
}

void PrefetchGeneRecord(const Gene* gene) {
  const char* at = reinterpret_cast<const char*>(gene);
  __builtin_prefetch(at);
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
    const LinkIndex& index = *list->first_link;
    __builtin_prefetch(&index.slots[TagOf(partner) & (index.slots.size() - 1)]);
  } else if (size < kIndexFrom) {
    // A short list is scanned whole.
    const char* end = reinterpret_cast<const char*>(links + size);
    for (const char* at = reinterpret_cast<const char*>(links); at < end; at += 64) __builtin_prefetch(at);
  }
  __builtin_prefetch(links + size);
}

void AppendLink(HomologList& list, const Homolog& link) {
  list.links.push_back(link);
  if (list.first_link) IndexLink(list, static_cast<uint32_t>(list.links.size() - 1));
}

void LinksReordered(HomologList& list) { list.first_link.reset(); }

namespace {
// The slot where the search for `gene` starts.
size_t GeneSlot(const GeneMap& map, const Gene* gene) { return TagOf(gene) & (map.slots.size() - 1); }

size_t FindGeneSlot(const GeneMap& map, const Gene* gene) {
  const size_t mask = map.slots.size() - 1;
  size_t i = GeneSlot(map, gene);
  while (map.slots[i].first && map.slots[i].first != gene) i = (i + 1) & mask;
  return i;
}
}  // namespace

int32_t* FindGeneNumber(GeneMap& map, const Gene* gene) {
  return const_cast<int32_t*>(FindGeneNumber(static_cast<const GeneMap&>(map), gene));
}

const int32_t* FindGeneNumber(const GeneMap& map, const Gene* gene) {
  if (map.slots.empty()) return nullptr;
  const auto& slot = map.slots[FindGeneSlot(map, gene)];
  return slot.first ? &slot.second : nullptr;
}

void SetGeneNumber(GeneMap& map, const Gene* gene, int32_t number) {
  if ((map.count + 1) * 2 > map.slots.size()) {
    std::vector<std::pair<const Gene*, int32_t>> old;
    old.swap(map.slots);
    map.slots.assign(std::max<size_t>(64, old.size() * 2), {nullptr, 0});
    map.count = 0;
    for (const auto& slot : old)
      if (slot.first) SetGeneNumber(map, slot.first, slot.second);
  }
  auto& slot = map.slots[FindGeneSlot(map, gene)];
  if (!slot.first) {
    slot.first = gene;
    ++map.count;
  }
  slot.second = number;
}

namespace {
constexpr size_t kTextBlock = 1 << 20;

uint64_t HashOf(std::string_view id) { return std::hash<std::string_view>()(id); }

uint8_t TagOf(uint64_t hash) { return static_cast<uint8_t>(hash >> 56); }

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
  slot.species = gene->species_index >= 0 && gene->species_index < kSpeciesInGene
                     ? static_cast<uint16_t>(gene->species_index)
                     : kSpeciesInGene;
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

std::string_view StoreText(TextStore& store, std::string_view text) {
  if (store.capacity - store.used < text.size() || store.blocks.empty()) {
    store.capacity = std::max(kTextBlock, text.size());
    store.blocks.emplace_back(new char[store.capacity]);  // no need to clear it
    store.used = 0;
  }
  char* at = store.blocks.back().get() + store.used;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  store.used += text.size();
  return {at, text.size()};
}

void PrefetchIdentifier(const IdentifierMap& map, std::string_view id) {
  if (map.slots.empty()) return;
  __builtin_prefetch(&map.slots[HashOf(id) & (map.slots.size() - 1)]);
}

FoundGene LookUpIdentifier(const IdentifierMap& map, std::string_view id) {
  if (map.slots.empty()) return {nullptr, -1};
  const uint64_t hash = HashOf(id);
  const uint8_t tag = TagOf(hash);
  const size_t mask = map.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const IdentifierSlot& slot = map.slots[i];
    if (!slot.gene) return {nullptr, -1};
    if (SlotHolds(slot, id, tag))
      return {slot.gene, slot.species == kSpeciesInGene ? slot.gene->species_index : slot.species};
  }
}

Gene* FindIdentifier(const IdentifierMap& map, std::string_view id) { return LookUpIdentifier(map, id).gene; }

bool EnterIdentifier(IdentifierMap& map, std::string_view id, Gene* gene, TextStore* store) {
  if (map.slots.size() / 4 * 3 <= map.count) Rehash(map, CapacityFor(map.count + 1));
  const uint64_t hash = HashOf(id);
  const uint8_t tag = TagOf(hash);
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
    int32_t species = slot.species == kSpeciesInGene ? slot.gene->species_index : slot.species;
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

Gene* FindGene(Species& species, std::string_view id) { return FindIdentifier(species.gene_index, id); }

Gene* AddGene(Species& species, int32_t species_index, std::string_view id) {
  Gene& gene = species.gene_store.emplace_back();
  gene.id = StoreText(global.id_text, id);
  gene.species_index = species_index;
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

bool GreaterScore(const Homolog& x, const Homolog& y) { return x.score > y.score; }
