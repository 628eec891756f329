// The readers' lines, read a block ahead of their use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace orthograft {

// Lines read ahead of their use, so that the identifiers of each can be
// prefetched from the identifier map some lines before they are looked up:
// the look-ups' cache misses overlap instead of following each other. Lines
// come in blocks; the block after the current one is always read already.
struct AheadBlock {
  std::string text;
  std::vector<size_t> ends;  // end of each line in text
  std::vector<LineStatus> statuses;
};

struct AheadLines {
  AheadBlock current, coming;
  bool started = false;
  size_t next = 0;  // in current
  std::string_view line;
};

// Reads up to a block of lines into `block`; it ends early at the end of the
// file or at a read error (its last status says which).
void ReadAheadBlock(LineReader& reader, AheadBlock& block);

// Line k of a block; the view stays valid until the block is read again.
inline std::string_view LineOf(const AheadBlock& block, size_t k) {
  size_t begin = k == 0 ? 0 : block.ends[k - 1];
  return std::string_view(block.text.data() + begin, block.ends[k] - begin);
}

// Calls prefetch(line) for the line `k` places after the next one, if read.
template <typename Prefetch>
void PrefetchAhead(const AheadLines& ahead, size_t k, Prefetch& prefetch) {
  k += ahead.next;
  if (k < ahead.current.ends.size()) return prefetch(LineOf(ahead.current, k));
  k -= ahead.current.ends.size();
  if (k < ahead.coming.ends.size()) prefetch(LineOf(ahead.coming, k));
}

// Reads the next line into ahead.line, like ReadLine. prefetch(line) is called
// for every line some lines before it is returned: a steady trickle of
// prefetches, which the memory system serves better than bursts.
template <typename Prefetch>
LineStatus NextAhead(LineReader& reader, AheadLines& ahead, Prefetch&& prefetch) {
  constexpr size_t kDistance = 32;  // at most a block
  auto more_after = [](const AheadBlock& block) { return block.statuses.back() == LineStatus::kLine; };
  if (!ahead.started) {
    ahead.started = true;
    ReadAheadBlock(reader, ahead.current);
    if (more_after(ahead.current)) ReadAheadBlock(reader, ahead.coming);
    for (size_t k = 0; k < kDistance; ++k) PrefetchAhead(ahead, k, prefetch);
  } else if (ahead.next == ahead.current.statuses.size()) {
    // Only a block ending with a whole line is left behind, and then the
    // coming one has been read.
    std::swap(ahead.current, ahead.coming);
    ahead.next = 0;
    if (more_after(ahead.current)) {
      ReadAheadBlock(reader, ahead.coming);
    } else {
      ahead.coming.ends.clear();
      ahead.coming.statuses.clear();
    }
  }
  ahead.line = LineOf(ahead.current, ahead.next);
  LineStatus status = ahead.current.statuses[ahead.next];
  // After the end of the file or an error, every further call says the same.
  if (status == LineStatus::kLine) {
    PrefetchAhead(ahead, kDistance, prefetch);
    ++ahead.next;
  }
  return status;
}

}  // namespace orthograft
