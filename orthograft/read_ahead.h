// The readers' lines, read a block ahead of their use and split into fields
// once: the fields serve both the prefetching of a line's identifiers and,
// some lines later, the line's own reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"

namespace orthograft {

// The text of up to a block of lines.
struct AheadText {
  std::string text;
  std::vector<size_t> ends;  // end of each line in text
  std::vector<LineStatus> statuses;
};

// Reads up to a block of lines into `block`; it ends early at the end of the
// file or at a read error (its last status says which).
void ReadAheadText(LineReader& reader, AheadText& block);

// Line k of a block; the view stays valid until the block is read again.
inline std::string_view LineOf(const AheadText& block, size_t k) {
  size_t begin = k == 0 ? 0 : block.ends[k - 1];
  return std::string_view(block.text.data() + begin, block.ends[k] - begin);
}

// A block of lines with the fields a reader split each into; the fields view
// the block's text.
template <typename Fields>
struct AheadBlock {
  AheadText lines;
  std::vector<Fields> fields;
};

// Lines read ahead of their use, so that the identifiers of each can be
// prefetched from the identifier map some lines before they are looked up:
// the look-ups' cache misses overlap instead of following each other. The
// block after the one in use is always read already. The two blocks trade
// roles by index and never move, so that the fields keep viewing their text.
template <typename Fields>
struct AheadLines {
  AheadBlock<Fields> blocks[2];
  int current = 0;
  bool started = false;
  size_t next = 0;  // in the current block
  // The line NextAhead returned last and its fields; valid until its next call.
  std::string_view line;
  const Fields* fields = nullptr;
};

namespace read_ahead_detail {

template <typename Fields, typename Split>
void ReadBlock(LineReader& reader, AheadBlock<Fields>& block, Split& split) {
  ReadAheadText(reader, block.lines);
  block.fields.clear();
  for (size_t k = 0; k < block.lines.ends.size(); ++k) block.fields.push_back(split(LineOf(block.lines, k)));
}

// Calls prefetch(fields) for the line `k` places after the next one, if read.
template <typename Fields, typename Prefetch>
void PrefetchAhead(const AheadLines<Fields>& ahead, size_t k, Prefetch& prefetch) {
  const AheadBlock<Fields>& current = ahead.blocks[ahead.current];
  const AheadBlock<Fields>& coming = ahead.blocks[1 - ahead.current];
  k += ahead.next;
  if (k < current.fields.size()) return prefetch(current.fields[k]);
  k -= current.fields.size();
  if (k < coming.fields.size()) prefetch(coming.fields[k]);
}

}  // namespace read_ahead_detail

// Reads the next line into ahead.line and its fields, split(line), into
// ahead.fields; the status is ReadLine's. Every line is split once, when its
// block is read, and prefetch(fields) is called for it some lines before it
// is returned: a steady trickle of prefetches, which the memory system serves
// better than bursts.
template <typename Fields, typename Split, typename Prefetch>
LineStatus NextAhead(LineReader& reader, AheadLines<Fields>& ahead, Split&& split, Prefetch&& prefetch) {
  using read_ahead_detail::PrefetchAhead;
  using read_ahead_detail::ReadBlock;
  constexpr size_t kDistance = 32;  // at most a block
  auto more_after = [](const AheadBlock<Fields>& block) { return block.lines.statuses.back() == LineStatus::kLine; };
  if (!ahead.started) {
    ahead.started = true;
    ReadBlock(reader, ahead.blocks[0], split);
    if (more_after(ahead.blocks[0])) ReadBlock(reader, ahead.blocks[1], split);
    for (size_t k = 0; k < kDistance; ++k) PrefetchAhead(ahead, k, prefetch);
  } else if (ahead.next == ahead.blocks[ahead.current].fields.size()) {
    // Only a block ending with a whole line is left behind, and then the
    // coming one has been read.
    ahead.current = 1 - ahead.current;
    ahead.next = 0;
    AheadBlock<Fields>& coming = ahead.blocks[1 - ahead.current];
    if (more_after(ahead.blocks[ahead.current])) {
      ReadBlock(reader, coming, split);
    } else {
      coming.lines.ends.clear();
      coming.lines.statuses.clear();
      coming.fields.clear();
    }
  }
  const AheadBlock<Fields>& block = ahead.blocks[ahead.current];
  ahead.line = LineOf(block.lines, ahead.next);
  ahead.fields = &block.fields[ahead.next];
  LineStatus status = block.lines.statuses[ahead.next];
  // After the end of the file or an error, every further call says the same.
  if (status == LineStatus::kLine) {
    PrefetchAhead(ahead, kDistance, prefetch);
    ++ahead.next;
  }
  return status;
}

}  // namespace orthograft
