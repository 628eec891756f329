/*
 * Writes one gene's links at a time as tab-separated lines, gathered in a reused buffer before
 * they go to the output file. Genes without links leave no line. Commit is tried only after Finish
 * succeeds; a failure at either, or at opening, prints a message and returns false.
 */
#include "gene_matrix.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "collection.h"
#include "console.h"
#include "options.h"
#include "out_file.h"
#include "paths.h"

namespace orthograft {

void AppendEvalue(std::string& text, double evalue) {
  if (evalue == 0) {
    text.append("0.0");
    return;
  }
  // to_chars with a precision gives the digits of printf's %.3f and %.3e.
  char buffer[400];
  // 0.05 gives 0.050, while 0.00002 gives 2.000e-05 instead of rounding to 0.000.
  auto format = evalue >= 0.001 ? std::chars_format::fixed : std::chars_format::scientific;
  auto result = std::to_chars(buffer, buffer + sizeof buffer, evalue, format, 3);
  text.append(buffer, result.ptr);
}

namespace {
}  // namespace

bool WriteGeneMatrix(int a, int b) {
  // The target's links to its own genes are looked up under n_species, one past the last species
  // index; other pairs use b.
  const int list_species = (a == b && a == collection.target) ? collection.n_species : b;
  const std::string path = GeneMatrixPath(a, b);
  fileio::OutFile out;
  if (!out.OpenReplace(path).ok()) {
    PutLine(stdout, "Can't create " + path);
    return false;
  }
  long long lines = 0;
  std::string text;
  // Room for any int32_t, at most 11 characters with its sign.
  char number[16];
  for (Gene* gene : collection.species[a].genes) {
    HomologList* list = FindHomologs(*gene, list_species);
    if (!list || list->empty()) continue;
    if (!options.unsorted_matrix) list->SortByScore();
    text.clear();
    for (const Homolog& link : *list) {
      text.append(gene->id).append(1, '\t').append(link.gene()->id).append(1, '\t');
      text.append(number, std::to_chars(number, number + sizeof number, link.score).ptr);
      text.append(1, '\t');
      AppendEvalue(text, link.evalue);
      text.append(1, '\n');
      if (lines % 10000 == 0) ShowProgress(lines);
      ++lines;
    }
    out.Write(text);
  }
  ShowProgress(lines);
  if (!out.Finish().ok()) {
    PutLine(stdout, "Can't write to " + path);
    return false;
  }
  if (!out.Commit().ok()) {
    PutLine(stdout, "Can't create " + path);
    return false;
  }
  return true;
}

}  // namespace orthograft
