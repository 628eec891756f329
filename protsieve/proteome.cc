#include "proteome.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console.h"
#include "line_reader.h"

namespace protsieve {

namespace {

// Chunks of the sequence store grow to at most this size.
constexpr size_t kMaxChunk = size_t{64} << 20;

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

}  // namespace protsieve
