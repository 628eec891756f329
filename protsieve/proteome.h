// One species' proteome read from its FASTA file: the records and the store
// that keeps their sequences.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exit_codes.h"

namespace protsieve {

// Holds the sequences of one species in a few large chunks; a stored sequence
// never moves, so views of it stay valid until the store is destroyed.
struct SequenceStore {
  std::vector<std::unique_ptr<char[]>> chunks;
  char* chunk = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  size_t open = 0;  // where the sequence being built starts in the chunk
  size_t next_capacity = size_t{1} << 20;
};

// One protein of a FASTA file.
struct protein_record {
  std::string protein_id;      // header text after '>' up to a blank, '|', TAB or CR
  std::string_view sequence;   // the sequence lines joined, in the species' store
  int ordinal = 0;             // 0-based place among the records of the file
  long long header_line = 0;   // 1-based line number of the header (0: none)
  std::vector<int> copies;     // on a first occurrence: ordinals of the records repeating it
  bool is_copy = false;        // an earlier record has the same sequence
};

// The records of one species and the store of their sequences.
struct SpeciesProteins {
  SequenceStore store;
  std::vector<protein_record> records;
};

// Appends `piece` to the sequence being built.
void AppendSequence(SequenceStore& store, std::string_view piece);

// Ends the sequence being built and returns it; the next append starts a new one.
std::string_view CloseSequence(SequenceStore& store);

// Size of the sequence being built.
inline size_t OpenSequenceSize(const SequenceStore& store) { return store.used - store.open; }

// Reads the FASTA file at `path` into `proteins`; a failure prints its
// message and fails the species.
StepResult ReadFasta(const std::string& path, SpeciesProteins& proteins);

}  // namespace protsieve
