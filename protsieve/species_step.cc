#include "species_step.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#include "clock.h"
#include "console.h"
#include "line_reader.h"
#include "out_file.h"

namespace protsieve {

namespace {

constexpr size_t kMaxChunk = size_t{64} << 20;
constexpr size_t kFastaWidth = 80;

void StoreRecord(SpeciesProteins& proteins, std::string& id, long long header_line) {
  protein_record record;
  record.protein_id = std::move(id);
  record.sequence = CloseSequence(proteins.store);
  record.ordinal = static_cast<int>(proteins.records.size());
  record.header_line = header_line;
  proteins.records.push_back(std::move(record));
  id.clear();
}

std::string Numbered(const char* text, long long number) {
  std::string message = text;
  AppendLeft(message, number, 0);
  return message;
}

// Makes the first chunk `bytes` large, for a file whose size is known.
void ReserveStore(SequenceStore& store, size_t bytes) {
  store.next_capacity = std::max<size_t>(bytes, 1);
}

}  // namespace

void AppendSequence(SequenceStore& store, std::string_view piece) {
  // A line cut to nothing at a carriage return adds nothing; the store may
  // not even have a chunk yet (memcpy to null is undefined even for 0 bytes).
  if (piece.empty()) return;
  if (store.capacity - store.used < piece.size()) {
    // Move the sequence being built to a new chunk, so that every sequence
    // stays in one piece and the stored ones never move.
    const size_t open_size = store.used - store.open;
    const size_t capacity = std::max(store.next_capacity, 2 * (open_size + piece.size()));
    store.next_capacity = std::min(capacity * 2, kMaxChunk);
    auto chunk = std::make_unique_for_overwrite<char[]>(capacity);
    if (open_size > 0) std::memcpy(chunk.get(), store.chunk + store.open, open_size);
    store.chunk = chunk.get();
    store.chunks.push_back(std::move(chunk));
    store.capacity = capacity;
    store.used = open_size;
    store.open = 0;
  }
  std::memcpy(store.chunk + store.used, piece.data(), piece.size());
  store.used += piece.size();
}

std::string_view CloseSequence(SequenceStore& store) {
  std::string_view sequence(store.chunk + store.open, store.used - store.open);
  store.open = store.used;
  return sequence;
}

StepResult ReadFasta(const std::string& path, SpeciesProteins& proteins) {
  std::string message;
  LineReader reader;
  if (!OpenLines(reader, path)) {
    PutLine("can't open input file " + path);
    return SpeciesFailed();
  }
  // The sequences of a plain file can never take more room than the file.
  if (reader.size_hint >= 0) ReserveStore(proteins.store, static_cast<size_t>(reader.size_hint));
  std::string id;
  long long header_line = 0;  // sequence lines before any header form a record of line 0
  long long line_number = 0;
  bool ok = true;
  for (;;) {
    std::string_view text;
    const LineStatus status = ReadLine(reader, text);
    if (status == LineStatus::kTooLong) {
      message = Numbered("failed at line ", line_number + 1);
      ok = false;
      break;
    }
    if (status == LineStatus::kFailed) {
      message = "can't read input file " + path + ": " + FailureText(reader);
      ok = false;
      break;
    }
    const bool at_end = status == LineStatus::kLast;
    ++line_number;
    if (text.empty()) {
      if (!at_end) {
        message = Numbered("empty line ", line_number);
        ok = false;
        break;
      }
      // The read that meets the end of the file ends the last record.
      if (OpenSequenceSize(proteins.store) > 0) StoreRecord(proteins, id, header_line);
      break;
    }
    if (text[0] == '>') {
      if (OpenSequenceSize(proteins.store) > 0) {
        StoreRecord(proteins, id, header_line);
      } else if (!id.empty()) {
        message = Numbered("no sequence at line ", line_number);
        ok = false;
        break;
      }
      const size_t cut = text.find_first_of(" |\t\n\r");
      id.assign(text.substr(1, cut == std::string_view::npos ? std::string_view::npos : cut - 1));
      header_line = line_number;
    } else {
      if (const void* cr = std::memchr(text.data(), '\r', text.size())) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(cr) - text.data()));
      }
      AppendSequence(proteins.store, text);
    }
    if (at_end) {
      // A last line without line feed keeps its record only when it has an identifier.
      if (!id.empty() && OpenSequenceSize(proteins.store) > 0) StoreRecord(proteins, id, header_line);
      break;
    }
  }
  CloseLines(reader);
  if (ok) return {};
  PutLine(message);
  return SpeciesFailed();
}

CopyCounts FindCopies(std::vector<protein_record>& records) {
  CopyCounts counts;
  // Open addressing over the stored sequences themselves: one slot per
  // distinct sequence, no second copy of any sequence.
  size_t capacity = 16;
  while (capacity < 2 * records.size()) capacity *= 2;
  const size_t mask = capacity - 1;
  std::vector<int> first(capacity, -1);
  std::vector<size_t> hashes(capacity);
  const std::hash<std::string_view> hasher;
  for (size_t k = 0; k < records.size(); ++k) {
    const std::string_view sequence = records[k].sequence;
    const size_t hash = hasher(sequence);
    size_t slot = hash & mask;
    while (first[slot] >= 0 && !(hashes[slot] == hash && records[static_cast<size_t>(first[slot])].sequence == sequence)) {
      slot = (slot + 1) & mask;
    }
    if (first[slot] < 0) {
      first[slot] = static_cast<int>(k);
      hashes[slot] = hash;
      continue;
    }
    protein_record& kept = records[static_cast<size_t>(first[slot])];
    records[k].is_copy = true;
    ++counts.dup;
    if (kept.copies.empty()) ++counts.grp;
    kept.copies.push_back(static_cast<int>(k));
    counts.max = std::max(counts.max, static_cast<int>(kept.copies.size()));
  }
  return counts;
}

bool compare_proteins(const protein_record& a, const protein_record& b, int ordering) {
  if (ordering == 2) return a.protein_id < b.protein_id;
  const size_t length_a = a.sequence.size(), length_b = b.sequence.size();
  if (length_a != length_b) return ordering == -1 ? length_a > length_b : length_a < length_b;
  const int order = std::memcmp(a.sequence.data(), b.sequence.data(), length_a);
  if (order == 0) return a.protein_id < b.protein_id;
  return order < 0;
}

std::vector<int> OrderProteins(const std::vector<protein_record>& records, int ordering) {
  std::vector<int> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices leaves `copies`, which hold file indices, naming the same
  // records; the written files only ever show those records' identifiers.
  if (ordering != 0) {
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return compare_proteins(records[static_cast<size_t>(a)], records[static_cast<size_t>(b)], ordering);
    });
  }
  return order;
}

std::string StatusMask(const std::string& activity_mask, size_t index) {
  if (activity_mask[index] == '.') return std::string(activity_mask.size(), '.');
  return activity_mask;
}

void AppendStatusLine(std::string& to, const protein_record& record, std::string_view status_mask) {
  AppendRight(to, record.header_line, 7);
  to += ' ';
  AppendRight(to, record.ordinal, 6);
  to += ' ';
  AppendRight(to, static_cast<long long>(record.sequence.size()), 5);
  to += ' ';
  to.append(status_mask);
  to += '\n';
}

namespace {

enum OutputKind { kDuplicateOutput, kStatusOutput, kFastaOutput, kOutputKinds };

const char* const kOutputNames[kOutputKinds] = {"duplicate", "status", "output FASTA"};

struct SpeciesOutputs {
  bool wanted[kOutputKinds] = {};
  std::string paths[kOutputKinds];  // as given, for messages
  fileio::OutFile files[kOutputKinds];
};

void DiscardAll(SpeciesOutputs& outputs) {
  for (fileio::OutFile& file : outputs.files) file.Discard();
}

StepResult FailSpecies(SpeciesOutputs& outputs, const char* verb, OutputKind kind) {
  PutLine(std::string("can't ") + verb + " " + kOutputNames[kind] + " file " + outputs.paths[kind]);
  DiscardAll(outputs);
  return SpeciesFailed();
}

void PutFastaRecord(fileio::OutFile& out, const protein_record& record) {
  out.Write(">");
  out.Write(record.protein_id);
  out.Write("\n");
  std::string_view rest = record.sequence;
  while (!rest.empty()) {
    const size_t width = std::min(rest.size(), kFastaWidth);
    out.Write(rest.substr(0, width));
    out.Write("\n");
    rest.remove_prefix(width);
  }
}

void PutDuplicateLine(fileio::OutFile& out, const protein_record& record, const std::vector<protein_record>& records,
                        std::string& line) {
  line = record.protein_id;
  line += '\t';
  AppendLeft(line, static_cast<long long>(record.copies.size()), 0);
  for (int copy : record.copies) {
    line += '\t';
    line += records[static_cast<size_t>(copy)].protein_id;
  }
  line += '\n';
  out.Write(line);
}

StepResult WriteSpeciesFiles(const RunSettings& settings, const SpeciesTables& tables, size_t index,
                             long long species_start, const SpeciesProteins& proteins,
                             const std::vector<int>& order) {
  const std::string& name = tables.master_names[index];
  SpeciesOutputs outputs;
  outputs.wanted[kDuplicateOutput] = settings.copy_mode == 1;
  outputs.wanted[kStatusOutput] = settings.status_mode == 1;
  outputs.wanted[kFastaOutput] = settings.write_mode == 1;
  outputs.paths[kDuplicateOutput] = settings.dup_path + name + settings.dup_ext;
  outputs.paths[kStatusOutput] = settings.status_path + name + settings.status_ext;
  outputs.paths[kFastaOutput] = settings.output_path + name + settings.output_ext;
  for (int kind = 0; kind < kOutputKinds; ++kind) {
    if (!outputs.wanted[kind]) continue;
    if (!outputs.files[kind].OpenReplace(outputs.paths[kind]).ok()) {
      return FailSpecies(outputs, "create", static_cast<OutputKind>(kind));
    }
  }

  const std::vector<protein_record>& records = proteins.records;
  const std::string status_mask = StatusMask(tables.activity_mask, index);
  const bool skip_copies = settings.copy_mode == 1;
  long long written = 0;
  std::string line;
  for (int at : order) {
    const protein_record& record = records[static_cast<size_t>(at)];
    if (skip_copies && record.is_copy) continue;
    if (outputs.wanted[kFastaOutput]) {
      PutFastaRecord(outputs.files[kFastaOutput], record);
      ++written;
    }
    if (outputs.wanted[kStatusOutput]) {
      line.clear();
      AppendStatusLine(line, record, status_mask);
      outputs.files[kStatusOutput].Write(line);
    }
    if (outputs.wanted[kDuplicateOutput] && !record.copies.empty()) {
      PutDuplicateLine(outputs.files[kDuplicateOutput], record, records, line);
    }
    for (OutputKind kind : {kFastaOutput, kStatusOutput, kDuplicateOutput}) {
      if (outputs.files[kind].failed()) return FailSpecies(outputs, "write", kind);
    }
  }

  for (OutputKind kind : {kStatusOutput, kDuplicateOutput, kFastaOutput}) {
    if (outputs.wanted[kind] && !outputs.files[kind].Finish().ok()) return FailSpecies(outputs, "write", kind);
  }
  // Only now that every file of the species is complete do the old ones go;
  // the status file last, so that it never describes outputs not yet in
  // place. A rename that fails is a file that could not be created.
  for (OutputKind kind : {kDuplicateOutput, kFastaOutput, kStatusOutput}) {
    if (outputs.wanted[kind] && !outputs.files[kind].Commit().ok()) return FailSpecies(outputs, "create", kind);
  }

  std::string tail;
  if (settings.write_mode == 1) {
    AppendRight(tail, written, 6);
    tail += " of ";
    AppendRight(tail, static_cast<long long>(records.size()), 6);
    tail += " proteins written in ";
  }
  AppendRight(tail, (NowMs() - species_start) / 1000, 3);
  tail += 's';
  PutLine(tail);
  return {};
}

}  // namespace

StepResult process_species(const RunSettings& settings, const SpeciesTables& tables, size_t index,
                           long long species_start) {
  std::string prefix;
  AppendLeft(prefix, tables.master_names[index] + "...", 36);
  Put(prefix);

  SpeciesProteins proteins;
  if (StepResult read = ReadFasta(settings.input_path + tables.master_files[index], proteins); !read.ok()) return read;
  if (settings.copy_mode == 1) {
    const CopyCounts counts = FindCopies(proteins.records);
    std::string text = " p=";
    AppendLeft(text, static_cast<long long>(proteins.records.size()), 6);
    text += " dup=";
    AppendLeft(text, counts.dup, 5);
    text += " max=";
    AppendLeft(text, counts.max, 2);
    text += " grp=";
    AppendLeft(text, counts.grp, 5);
    Put(text);
  }
  const std::vector<int> order = OrderProteins(proteins.records, settings.ordering);
  return WriteSpeciesFiles(settings, tables, index, species_start, proteins, order);
}

}  // namespace protsieve
