// The per-species step of protsieve: read one species' FASTA file, find the
// proteins that repeat an earlier sequence, order the proteins and write the
// species' duplicate, status and output FASTA files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exit_codes.h"
#include "settings.h"
#include "species_tables.h"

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

struct CopyCounts {
  int dup = 0;  // records marked as copies
  int grp = 0;  // first occurrences with at least one copy
  int max = 0;  // most copies of one first occurrence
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

// Marks every record whose sequence repeats an earlier one and attaches it to
// the first occurrence's `copies`; returns the counts.
CopyCounts FindCopies(std::vector<protein_record>& records);

// True when `a` goes before `b` under a non-zero `ordering`.
bool compare_proteins(const protein_record& a, const protein_record& b, int ordering);

// The record indices in output order: file order for `ordering` 0, else sorted.
std::vector<int> OrderProteins(const std::vector<protein_record>& records, int ordering);

// The last column of the status lines of master entry `index`.
std::string StatusMask(const std::string& activity_mask, size_t index);

// Appends one status line of `record`.
void AppendStatusLine(std::string& to, const protein_record& record, std::string_view status_mask);

// The per-species step for master entry `index` of `tables`, begun at
// `species_start` (NowMs): writes the species' files as `settings` ask, or
// prints why not and fails the species. It reads nothing but its arguments.
StepResult process_species(const RunSettings& settings, const SpeciesTables& tables, size_t index,
                           long long species_start);

}  // namespace protsieve
