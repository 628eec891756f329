// Builds collections in memory for the tests of the pass, the writers, the
// statistics and the gene matrix writer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection.h"
#include "options.h"
#include "target_table.h"

namespace orthograft {

namespace fixture {

// Resets the run state to a collection of the named species, the first the source
// and the second the target.
inline void Collection(const std::vector<std::string>& names) {
  options = Options();
  collection = orthograft::Collection();
  target_table = TargetTable();
  collection.species.reserve(names.size());  // species records are never moved
  for (const std::string& name : names) {
    Species species;
    species.name = name;
    collection.species.push_back(std::move(species));
  }
  collection.n_species = static_cast<int32_t>(names.size());
  collection.source = 0;
  collection.target = 1;
  options.source_name = names[0];
  options.target_name = names[1];
  options.fields = {"protein", "gene"};
}

inline Gene* NewGene(int species, const std::string& id) {
  return AddGene(collection.species[species], species, id);
}

// Puts every species' genes into identifier order; call after adding genes.
inline void Seal() {
  for (Species& species : collection.species) SortGenes(species);
}

// Appends one link from `from` to `to`, into `from`'s list for `to`'s species
// (or into the list given).
inline void Link(Gene* from, Gene* to, double evalue, int32_t score, int list = -1) {
  HomologsOf(*from, list < 0 ? to->species_index : list).Append(Homolog{to, evalue, score});
}

// Both directions of a pair with the same values.
inline void Pair(Gene* a, Gene* b, double evalue, int32_t score) {
  Link(a, b, evalue, score);
  Link(b, a, evalue, score);
}

inline std::vector<Homolog> Links(Gene* gene, int species) {
  const HomologList* list = FindHomologs(*gene, species);
  return list ? std::vector<Homolog>(list->begin(), list->end()) : std::vector<Homolog>();
}

}  // namespace fixture

}  // namespace orthograft
