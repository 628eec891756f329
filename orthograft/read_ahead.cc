/*
 * Copies lines into one string and records end offsets, not views, because appending may move the
 * text.
 */
#include "read_ahead.h"

namespace orthograft {

void ReadAheadText(LineReader& reader, AheadText& block) {
  constexpr size_t kLines = 64;
  block.text.clear();
  block.ends.clear();
  block.statuses.clear();
  for (size_t k = 0; k < kLines; ++k) {
    std::string_view line;
    LineStatus status = ReadLine(reader, line);
    block.text.append(line);
    block.ends.push_back(block.text.size());
    block.statuses.push_back(status);
    // The stopping line is already stored, so NextAhead finds its status last.
    if (status != LineStatus::kLine) break;
  }
}

}  // namespace orthograft
