#include "identifier_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "collection.h"

using namespace orthograft;

namespace {

// Genes of species indices that fit in a slot and that do not (65535 and up).
std::deque<Gene> MakeGenes() {
  std::deque<Gene> genes;
  for (int32_t species : {0, 1, 7, 65534, 65535, 100000}) genes.emplace_back().species_index = species;
  return genes;
}

std::string RandomKey(std::mt19937& random, size_t max_size, const char* alphabet, size_t letters) {
  std::string key(random() % (max_size + 1), ' ');
  for (char& c : key) c = alphabet[random() % letters];
  return key;
}

// Keys around the inline limit of 20 bytes: every size from empty to long,
// keys differing only in their first or last byte, and keys holding NUL bytes.
std::vector<std::string> EdgeKeys() {
  std::vector<std::string> keys;
  for (size_t size : {0, 1, 7, 8, 15, 16, 19, 20, 21, 22, 23, 24, 31, 32, 255, 256, 1000}) {
    std::string key(size, 'a');
    keys.push_back(key);
    if (size == 0) continue;
    key.back() = 'b';
    keys.push_back(key);
    key.front() = 'b';
    keys.push_back(key);
  }
  for (size_t size : {1, 3, 20, 21}) keys.push_back(std::string(size, '\0'));
  keys.push_back(std::string("a\0b", 3));
  keys.push_back(std::string("a\0c", 3));
  return keys;
}

// Database-like identifiers with a shared prefix, 18 to 24 bytes long.
std::vector<std::string> PrefixedKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%0*d", 14 + i % 7, i);
    keys.push_back(std::string("ENSP") + number);
  }
  return keys;
}

// 5000 draws from 300 keys: most are entered a second time.
std::vector<std::string> RepeatedKeys() {
  std::mt19937 random(1);
  std::vector<std::string> pool;
  for (int i = 0; i < 300; ++i) pool.push_back(RandomKey(random, 30, "abcdefgh", 8));
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back(pool[random() % pool.size()]);
  return keys;
}

// Enough keys of 0 to 40 bytes to grow the map a dozen times; the short ones,
// from four letters, repeat.
std::vector<std::string> ManyKeys() {
  std::mt19937 random(2);
  std::vector<std::string> keys;
  for (int i = 0; i < 60000; ++i) keys.push_back(RandomKey(random, 40, "ACGT", 4));
  return keys;
}

// Keys near each present one that may or may not be present themselves.
std::vector<std::string> NearKeys(const std::string& key) {
  std::vector<std::string> near{key + "x", key + std::string(1, '\0')};
  if (!key.empty()) {
    near.push_back(key.substr(0, key.size() - 1));
    near.push_back(key);
    near.back().back() ^= 1;
  }
  return near;
}

void ExpectFinds(const IdentifierMap& map, const std::unordered_map<std::string, Gene*>& reference,
                 const std::string& key, const char* name) {
  auto it = reference.find(key);
  Gene* gene = it == reference.end() ? nullptr : it->second;
  PrefetchIdentifier(map, key);
  ASSERT_EQ(FindIdentifier(map, key), gene) << name << ": key of " << key.size() << " bytes: " << key;
  FoundGene found = LookUpIdentifier(map, key);
  ASSERT_EQ(found.gene, gene) << name << ": " << key;
  ASSERT_EQ(found.species, gene ? gene->species_index : -1) << name << ": " << key;
}

struct KeyCase {
  const char* name;
  std::vector<std::string> keys;  // entered in order, the i-th for gene i % 6
};

// Every key is entered once (false the second time, keeping the first gene),
// found with its gene and the gene's species, through every growth of the map;
// keys next to the entered ones are found only when entered themselves. Keys
// longer than a slot holds are copied to the store when one is given, and
// viewed where they are when none is.
TEST(IdentifierMap, AgreesWithAHashMapOnEveryKey) {
  const KeyCase cases[] = {
      {"edge keys", EdgeKeys()},
      {"prefixed keys", PrefixedKeys()},
      {"repeated keys", RepeatedKeys()},
      {"many keys", ManyKeys()},
  };
  std::deque<Gene> genes = MakeGenes();
  for (const KeyCase& c : cases) {
    for (bool with_store : {true, false}) {
      IdentifierMap map;
      TextStore store;
      std::deque<std::string> kept;  // the text a map without a store views; never moves
      std::unordered_map<std::string, Gene*> reference;
      ExpectFinds(map, reference, "absent", c.name);
      for (size_t i = 0; i < c.keys.size(); ++i) {
        Gene* gene = &genes[i % genes.size()];
        const bool absent = reference.emplace(c.keys[i], gene).second;
        if (with_store) {
          std::string copy = c.keys[i];
          ASSERT_EQ(EnterIdentifier(map, copy, gene, &store), absent) << c.name << ": " << c.keys[i];
          copy.assign(copy.size(), '#');  // the map must not view the caller's text
        } else {
          ASSERT_EQ(EnterIdentifier(map, kept.emplace_back(c.keys[i]), gene, nullptr), absent) << c.name;
        }
      }
      ASSERT_EQ(map.count, reference.size()) << c.name;
      for (const auto& [key, gene] : reference) {
        ExpectFinds(map, reference, key, c.name);
        for (const std::string& near : NearKeys(key)) ExpectFinds(map, reference, near, c.name);
      }
    }
  }
}

// The identifier maps of two species hold the keys of their genes that fit,
// each with its gene's number, and nothing else, whether the species index
// fits in a general slot or not; keys of other species and near keys are not
// found.
TEST(SpeciesIdMap, HoldsEveryKeyOfItsSpeciesThatFits) {
  std::deque<Gene> genes = MakeGenes();
  for (size_t g = 0; g < genes.size(); ++g) genes[g].number = static_cast<uint32_t>(g * 1000 + 3);
  IdentifierMap from;
  TextStore store;
  std::unordered_map<std::string, Gene*> reference;
  std::mt19937 random(3);
  for (int i = 0; i < 20000; ++i) {
    // The keys of half the species share a prefix, as databases' do.
    std::string key = RandomKey(random, 16, "ACGT", 4);
    Gene* gene = &genes[random() % genes.size()];
    if (gene->species_index % 2 == 0) key.insert(0, std::string("ID").append(std::to_string(gene->species_index)));
    if (reference.emplace(key, gene).second) EnterIdentifier(from, key, gene, &store);
  }
  const int32_t pairs[][2] = {{0, 1}, {65534, 65535}, {100000, 7}, {1, 1}, {3, 4}};
  for (const auto& species : pairs) {
    SpeciesIdMap maps[2];
    CopySpeciesIds(from, species, maps);
    for (int k = 0; k < 2; ++k) {
      const bool filled = k == 0 || species[1] != species[0];
      size_t held = 0;
      for (const auto& [key, gene] : reference) {
        const bool fits = gene->species_index == species[k] && key.size() - maps[k].prefix.size() <= kSpeciesIdRest;
        if (gene->species_index == species[k]) {
          ASSERT_EQ(key.compare(0, maps[k].prefix.size(), maps[k].prefix), 0);
        }
        const int64_t found = FindSpeciesId(maps[k], key);
        ASSERT_EQ(found, filled && fits ? int64_t{gene->number} : -1) << species[k] << " " << key;
        held += found >= 0;
        for (const std::string& near : NearKeys(key))
          if (!reference.count(near)) {
            ASSERT_EQ(FindSpeciesId(maps[k], near), -1) << near;
          }
      }
      if (species[k] == 0 || species[k] == 7) {
        EXPECT_GT(held, 1000u) << species[k];  // not a vacuous check
      }
    }
  }
}

// A species identifier map finds each identifier of its species it can hold with the
// number of the gene the general map gives, and nothing else: not the
// identifiers of other species that share its prefix, not those too long
// after the prefix, not genes numbered from 2^24 on, not near misses.
TEST(SpeciesIdMap, HoldsTheIdentifiersOfItsSpeciesWithTheirPrefix) {
  struct Key {
    const char* id;
    int gene;
  };
  const struct {
    const char* title;
    int32_t species[2];
    std::vector<Key> keys;          // genes: 0-2 of species 0, 3-4 of species 1, 5 of species 2
    std::vector<const char*> held;  // in the map of species[0], with their gene
    std::vector<const char*> absent;
  } cases[] = {
      {"a common prefix",
       {0, 1},
       {{"ENSMMUG00000001000", 0}, {"ENSMMUP00000008000", 0}, {"ENSMMUP00000008001", 1},
        {"ENSMMUP0000000800112", 2}, {"Olat_g001001", 3}, {"Olat_g001001.t1", 3}, {"ENSMMUP00000009999", 5}},
       {"ENSMMUG00000001000", "ENSMMUP00000008000", "ENSMMUP00000008001"},
       {"ENSMMUP0000000800112", "ENSMMUP00000009999", "ENSMMUP0000000800", "ENSMMUP000000080010", "ENSMMU", "",
        "Olat_g001001", "XNSMMUP00000008000"}},
      {"no common prefix",
       {0, 1},
       {{"g1", 0}, {"p1", 0}, {"a-much-longer-id", 1}, {"q1", 3}},
       {"g1", "p1"},
       {"a-much-longer-id", "q1", "g", "g12", ""}},
      {"one identifier, the whole prefix", {0, 1}, {{"only", 2}, {"q1", 3}}, {"only"}, {"onl", "onlyx", "q1", ""}},
      {"a gene numbered past 2^24", {2, 0}, {{"s1", 0}, {"s2", 1}, {"far", 5}}, {}, {"far", "s1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<Gene> genes(6);
    const int32_t species_of[] = {0, 0, 0, 1, 1, 2};
    for (size_t g = 0; g < genes.size(); ++g) {
      genes[g].species_index = species_of[g];
      genes[g].number = static_cast<uint32_t>(g) * 7;
    }
    genes[5].number = uint32_t{1} << 24;
    IdentifierMap all;
    TextStore store;
    for (const Key& key : c.keys) EnterIdentifier(all, key.id, &genes[static_cast<size_t>(key.gene)], &store);
    SpeciesIdMap maps[2];
    CopySpeciesIds(all, c.species, maps);
    EXPECT_EQ(maps[0].species, c.species[0]);
    for (const char* id : c.held) {
      EXPECT_EQ(FindSpeciesId(maps[0], id), FindIdentifier(all, id)->number) << id;
      EXPECT_TRUE(PrefetchSpeciesId(maps[0], id)) << id;
    }
    for (const char* id : c.absent) EXPECT_EQ(FindSpeciesId(maps[0], id), -1) << id;
    // Identifiers that differ from a held one only before the rest: in a map
    // this small, some probe the slot of the held one.
    for (const char* id : c.held) {
      for (char first = 'A'; first <= 'Z'; ++first) {
        std::string other = id;
        if (other.empty() || other[0] == first) continue;
        other[0] = first;
        if (!FindIdentifier(all, other)) {
          EXPECT_EQ(FindSpeciesId(maps[0], other), -1) << other;
        }
      }
    }
    // The other map holds its own species only.
    for (const Key& key : c.keys) {
      if (FindSpeciesId(maps[1], key.id) >= 0) {
        EXPECT_EQ(species_of[key.gene], c.species[1]) << key.id;
      }
    }
  }
  // One species twice: the second map holds nothing.
  std::vector<Gene> genes(1);
  IdentifierMap all;
  EnterIdentifier(all, "g1", &genes[0], nullptr);
  SpeciesIdMap maps[2];
  CopySpeciesIds(all, {0, 0}, maps);
  EXPECT_EQ(FindSpeciesId(maps[0], "g1"), 0);
  EXPECT_EQ(FindSpeciesId(maps[1], "g1"), -1);
  EXPECT_FALSE(PrefetchSpeciesId(maps[1], "g1"));
}

// A cleared map keeps its memory and holds nothing; a reserved one takes the
// number reserved without moving, and keeps what it held.
TEST(IdentifierMap, ClearAndReserve) {
  std::deque<Gene> genes = MakeGenes();
  const std::vector<std::string> keys = PrefixedKeys();
  for (size_t reserved : {0, 1, 12, 13, 1000, 2950}) {
    IdentifierMap map;
    TextStore store;
    std::unordered_map<std::string, Gene*> reference;
    for (size_t i = 0; i < 50; ++i) reference.emplace(keys[i], &genes[0]);
    for (size_t i = 0; i < 50; ++i) EnterIdentifier(map, keys[i], &genes[0], &store);
    ReserveIdentifiers(map, 50 + reserved);
    for (size_t i = 0; i < 50; ++i) ExpectFinds(map, reference, keys[i], "reserved");

    ClearIdentifiers(map);
    ASSERT_EQ(map.count, 0u);
    const IdentifierSlot* slots = map.slots.data();
    const size_t size = map.slots.size();
    EXPECT_GE(size / 4 * 3, 50 + reserved);
    for (size_t i = 0; i < 50; ++i) ExpectFinds(map, {}, keys[i], "cleared");

    reference.clear();
    for (size_t i = 0; i < 50 + reserved; ++i) {
      Gene* gene = &genes[i % genes.size()];
      reference.emplace(keys[i], gene);
      ASSERT_TRUE(EnterIdentifier(map, keys[i], gene, &store)) << keys[i];
    }
    EXPECT_EQ(map.slots.data(), slots) << reserved;
    EXPECT_EQ(map.slots.size(), size) << reserved;
    for (size_t i = 0; i < 50 + reserved; ++i) ExpectFinds(map, reference, keys[i], "refilled");
  }
}

}  // namespace
