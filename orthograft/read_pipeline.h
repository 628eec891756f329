// The two stages the table and matrix readers run in: a second thread reads
// the lines, splits them and resolves their identifiers into records; the
// calling thread applies the records to the links, in file order. The
// look-ups of one line do not depend on the links stored by the lines before
// it, so they can run ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "files.h"
#include "pipeline.h"
#include "prefetch.h"
#include "read_ahead.h"

namespace orthograft {

struct Gene;

// A look-up that applying a record makes: the links of `gene` towards
// `species` are searched for `partner`. With a null gene it makes none.
struct LinkLookup {
  const Gene* gene;
  int32_t species;
  const Gene* partner;
};

namespace read_pipeline_detail {

// Prefetches, while record i of a batch is applied, what the look-ups of the
// records a few places on will touch, one step of the pointer chain per
// distance.
template <typename Record, typename Lookup>
void PrefetchLookups(const std::vector<Record>& batch, size_t i, Lookup& lookup) {
  if (i + kPrefetchGene < batch.size())
    if (LinkLookup l = lookup(batch[i + kPrefetchGene]); l.gene) PrefetchGeneRecord(l.gene);
  if (i + kPrefetchLists < batch.size())
    if (LinkLookup l = lookup(batch[i + kPrefetchLists]); l.gene) PrefetchLists(*l.gene, l.species);
  if (i + kPrefetchLinks < batch.size())
    if (LinkLookup l = lookup(batch[i + kPrefetchLinks]); l.gene) PrefetchLinks(*l.gene, l.species, l.partner);
}

// The reading stage: every line resolved, the records handed over in
// batches. False on a read error.
template <typename Record, typename Split, typename Prefetch, typename Resolve>
bool ResolveLines(LineReader& reader, Split& split, Prefetch& prefetch, Resolve& resolve,
                  const std::function<void(std::vector<Record>&)>& hand_over) {
  using Fields = std::invoke_result_t<Split&, std::string_view>;
  std::vector<Record> batch;
  Record record;
  bool ok = true;
  AheadLines<Fields> ahead;
  for (long long line_number = 1;; ++line_number) {
    LineStatus status = NextAhead(reader, ahead, split, prefetch);
    if (status == LineStatus::kError) {
      ok = false;
      break;
    }
    bool last = status == LineStatus::kLast;
    if (last && ahead.line.empty()) break;
    if (resolve(*ahead.fields, line_number, record)) batch.push_back(record);
    if (batch.size() >= kPipelineBatch) hand_over(batch);
    if (last) break;
  }
  if (!batch.empty()) hand_over(batch);
  return ok;
}

}  // namespace read_pipeline_detail

// Reads every line of `reader` in the two stages:
//   split(line) -> Fields         once per line, on the reading thread;
//   prefetch(fields)              some lines before the line is resolved;
//   resolve(fields, line_number, Record& out) -> bool
//                                 a record to apply, or false for a line
//                                 passed over (line numbers count from 1);
//   lookup(record) -> LinkLookup  what applying the record will look up;
//   apply(record)                 on the calling thread, in file order.
// split, prefetch and resolve must touch nothing that apply changes. False
// when the file could not be read to its end; the records resolved before the
// failure are applied.
template <typename Record, typename Split, typename Prefetch, typename Resolve, typename Lookup, typename Apply>
bool ReadInStages(LineReader& reader, Split&& split, Prefetch&& prefetch, Resolve&& resolve, Lookup&& lookup,
                  Apply&& apply) {
  bool read_ok = true;
  RunPipeline<Record>(
      [&](const std::function<void(std::vector<Record>&)>& hand_over) {
        read_ok = read_pipeline_detail::ResolveLines<Record>(reader, split, prefetch, resolve, hand_over);
      },
      [&](const std::vector<Record>& batch) {
        for (size_t i = 0; i < batch.size(); ++i) {
          read_pipeline_detail::PrefetchLookups(batch, i, lookup);
          apply(batch[i]);
        }
      });
  return read_ok;
}

}  // namespace orthograft
