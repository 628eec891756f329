#include "species_step.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#include "input.h"
#include "out_file.h"
#include "output.h"
#include "settings.h"

namespace protsieve {

namespace {

constexpr size_t max_chunk = size_t{64} << 20;
constexpr size_t fasta_width = 80;

void store_record(species_proteins& proteins, std::string& id, long long header_line) {
  protein_record record;
  record.protein_id = std::move(id);
  record.sequence = close_sequence(proteins.store);
  record.ordinal = static_cast<int>(proteins.records.size());
  record.header_line = header_line;
  proteins.records.push_back(std::move(record));
  id.clear();
}

std::string numbered(const char* text, long long number) {
  std::string message = text;
  append_left(message, number, 0);
  return message;
}

// Makes the first chunk `bytes` large, for a file whose size is known.
void reserve_store(sequence_store& store, size_t bytes) {
  store.next_capacity = std::max<size_t>(bytes, 1);
}

}  // namespace

void append_sequence(sequence_store& store, std::string_view piece) {
  // A line cut to nothing at a carriage return adds nothing; the store may
  // not even have a chunk yet (memcpy to null is undefined even for 0 bytes).
  if (piece.empty()) return;
  if (store.capacity - store.used < piece.size()) {
    // Move the sequence being built to a new chunk, so that every sequence
    // stays in one piece and the stored ones never move.
    const size_t open_size = store.used - store.open;
    const size_t capacity = std::max(store.next_capacity, 2 * (open_size + piece.size()));
    store.next_capacity = std::min(capacity * 2, max_chunk);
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

std::string_view close_sequence(sequence_store& store) {
  std::string_view sequence(store.chunk + store.open, store.used - store.open);
  store.open = store.used;
  return sequence;
}

step_result read_fasta(const std::string& path, species_proteins& proteins) {
  std::string message;
  line_reader reader;
  if (!open_lines(reader, path)) {
    say_line("can't open input file " + path);
    return species_failed();
  }
  // The sequences of a plain file can never take more room than the file.
  if (reader.size_hint >= 0) reserve_store(proteins.store, static_cast<size_t>(reader.size_hint));
  std::string id;
  long long header_line = 0;  // sequence lines before any header form a record of line 0
  long long line_number = 0;
  bool ok = true;
  for (;;) {
    std::string_view text;
    const line_status status = read_line(reader, text);
    if (status == line_status::too_long) {
      message = numbered("failed at line ", line_number + 1);
      ok = false;
      break;
    }
    if (status == line_status::failed) {
      message = "can't read input file " + path + ": " + failure_text(reader);
      ok = false;
      break;
    }
    const bool at_end = status == line_status::last;
    ++line_number;
    if (text.empty()) {
      if (!at_end) {
        message = numbered("empty line ", line_number);
        ok = false;
        break;
      }
      // The read that meets the end of the file ends the last record.
      if (open_sequence_size(proteins.store) > 0) store_record(proteins, id, header_line);
      break;
    }
    if (text[0] == '>') {
      if (open_sequence_size(proteins.store) > 0) {
        store_record(proteins, id, header_line);
      } else if (!id.empty()) {
        message = numbered("no sequence at line ", line_number);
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
      append_sequence(proteins.store, text);
    }
    if (at_end) {
      // A last line without line feed keeps its record only when it has an identifier.
      if (!id.empty() && open_sequence_size(proteins.store) > 0) store_record(proteins, id, header_line);
      break;
    }
  }
  close_lines(reader);
  if (ok) return {};
  say_line(message);
  return species_failed();
}

copy_counts find_copies(std::vector<protein_record>& records) {
  copy_counts counts;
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

std::vector<int> order_proteins(const std::vector<protein_record>& records, int ordering) {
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

std::string status_mask_of(const std::string& activity_mask, size_t index) {
  if (activity_mask[index] == '.') return std::string(activity_mask.size(), '.');
  return activity_mask;
}

void append_status_line(std::string& to, const protein_record& record, std::string_view status_mask) {
  append_right(to, record.header_line, 7);
  to += ' ';
  append_right(to, record.ordinal, 6);
  to += ' ';
  append_right(to, static_cast<long long>(record.sequence.size()), 5);
  to += ' ';
  to.append(status_mask);
  to += '\n';
}

namespace {

enum output_kind { duplicate_output, status_output, fasta_output, output_kinds };

const char* const output_names[output_kinds] = {"duplicate", "status", "output FASTA"};

struct species_outputs {
  bool wanted[output_kinds] = {};
  std::string paths[output_kinds];  // as given, for messages
  fileio::OutFile files[output_kinds];
};

void discard_all(species_outputs& outputs) {
  for (fileio::OutFile& file : outputs.files) file.Discard();
}

step_result fail_species(species_outputs& outputs, const char* verb, output_kind kind) {
  say(std::string("can't ") + verb + " " + output_names[kind] + " file " + outputs.paths[kind]);
  end_line();
  discard_all(outputs);
  return species_failed();
}

void put_fasta_record(fileio::OutFile& out, const protein_record& record) {
  out.Write(">");
  out.Write(record.protein_id);
  out.Write("\n");
  std::string_view rest = record.sequence;
  while (!rest.empty()) {
    const size_t width = std::min(rest.size(), fasta_width);
    out.Write(rest.substr(0, width));
    out.Write("\n");
    rest.remove_prefix(width);
  }
}

void put_duplicate_line(fileio::OutFile& out, const protein_record& record, const std::vector<protein_record>& records,
                        std::string& line) {
  line = record.protein_id;
  line += '\t';
  append_left(line, static_cast<long long>(record.copies.size()), 0);
  for (int copy : record.copies) {
    line += '\t';
    line += records[static_cast<size_t>(copy)].protein_id;
  }
  line += '\n';
  out.Write(line);
}

step_result write_species_files(const species_tables& tables, size_t index, long long started_ms,
                                const species_proteins& proteins, const std::vector<int>& order) {
  const std::string& name = tables.master_names[index];
  species_outputs outputs;
  outputs.wanted[duplicate_output] = settings.copy_mode == 1;
  outputs.wanted[status_output] = settings.status_mode == 1;
  outputs.wanted[fasta_output] = settings.write_mode == 1;
  outputs.paths[duplicate_output] = settings.dup_path + name + settings.dup_ext;
  outputs.paths[status_output] = settings.status_path + name + settings.status_ext;
  outputs.paths[fasta_output] = settings.output_path + name + settings.output_ext;
  for (int kind = 0; kind < output_kinds; ++kind) {
    if (!outputs.wanted[kind]) continue;
    if (!outputs.files[kind].OpenReplace(outputs.paths[kind]).ok()) {
      return fail_species(outputs, "create", static_cast<output_kind>(kind));
    }
  }

  const std::vector<protein_record>& records = proteins.records;
  const std::string status_mask = status_mask_of(tables.activity_mask, index);
  const bool skip_copies = settings.copy_mode == 1;
  long long written = 0;
  std::string line;
  for (int at : order) {
    const protein_record& record = records[static_cast<size_t>(at)];
    if (skip_copies && record.is_copy) continue;
    if (outputs.wanted[fasta_output]) {
      put_fasta_record(outputs.files[fasta_output], record);
      ++written;
    }
    if (outputs.wanted[status_output]) {
      line.clear();
      append_status_line(line, record, status_mask);
      outputs.files[status_output].Write(line);
    }
    if (outputs.wanted[duplicate_output] && !record.copies.empty()) {
      put_duplicate_line(outputs.files[duplicate_output], record, records, line);
    }
    for (output_kind kind : {fasta_output, status_output, duplicate_output}) {
      if (outputs.files[kind].failed()) return fail_species(outputs, "write", kind);
    }
  }

  for (output_kind kind : {status_output, duplicate_output, fasta_output}) {
    if (outputs.wanted[kind] && !outputs.files[kind].Finish().ok()) return fail_species(outputs, "write", kind);
  }
  // Only now that every file of the species is complete do the old ones go;
  // the status file last, so that it never describes outputs not yet in
  // place. A rename that fails is a file that could not be created.
  for (output_kind kind : {duplicate_output, fasta_output, status_output}) {
    if (outputs.wanted[kind] && !outputs.files[kind].Commit().ok()) return fail_species(outputs, "create", kind);
  }

  std::string tail;
  if (settings.write_mode == 1) {
    append_right(tail, written, 6);
    tail += " of ";
    append_right(tail, static_cast<long long>(records.size()), 6);
    tail += " proteins written in ";
  }
  append_right(tail, (now_ms() - started_ms) / 1000, 3);
  tail += 's';
  say_line(tail);
  return {};
}

}  // namespace

step_result process_species(const species_tables& tables, size_t index, long long started_ms) {
  std::string prefix;
  append_left(prefix, tables.master_names[index] + "...", 36);
  say(prefix);

  species_proteins proteins;
  if (step_result read = read_fasta(settings.input_path + tables.master_files[index], proteins); !read.ok()) return read;
  if (settings.copy_mode == 1) {
    const copy_counts counts = find_copies(proteins.records);
    std::string text = " p=";
    append_left(text, static_cast<long long>(proteins.records.size()), 6);
    text += " dup=";
    append_left(text, counts.dup, 5);
    text += " max=";
    append_left(text, counts.max, 2);
    text += " grp=";
    append_left(text, counts.grp, 5);
    say(text);
  }
  const std::vector<int> order = order_proteins(proteins.records, settings.ordering);
  return write_species_files(tables, index, started_ms, proteins, order);
}

}  // namespace protsieve
