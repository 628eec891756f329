#include "writers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "collection.h"
#include "console.h"
#include "gene_map.h"
#include "options.h"
#include "out_file.h"
#include "paths.h"
#include "target_table.h"

namespace orthograft {

namespace {


// The count line that closes a table writer's progress field.
void PrintTotals(long long items, long long rows) {
  std::fprintf(stdout, "%s%9lld [%lld]", back9, items, rows);
  EndLine(stdout);
}

// State shared by the visits of WriteParalogs: the position of every source
// gene in identifier order, and per gene the visit that last put it in a
// group, so that membership is one array look-up.
struct GroupState {
  GeneMap index;
  std::vector<int32_t> in_group_of;  // gene index -> visit that grouped it, or -1
  std::vector<int32_t> group_position;  // gene index -> position in the sorted group
  std::vector<Gene*> group;
  std::vector<int64_t> revert_at;  // group position -> link to revert, or -1
};

// Grows the group of `g` (its gene index `k`) by scanning every member's
// accepted links, members in the order they joined. False when a link leads
// to a gene before `g`: the group is then written from that gene's visit.
bool GrowGroup(GroupState& state, Gene* g, int32_t k) {
  const double bound = LooseEvalueBound();
  state.group.assign(1, g);
  state.in_group_of[k] = k;
  for (size_t scanned = 0; scanned < state.group.size(); ++scanned) {
    const HomologList* list = FindHomologs(*state.group[scanned], collection.source);
    if (!list) continue;
    for (const Homolog& link : *list) {
      if (link.evalue > bound) continue;
      Gene* x = link.gene();
      if (LessID(x, g)) return false;
      const int32_t* number = FindGeneNumber(state.index, x);
      if (!number) continue;  // not a source gene: never grouped
      if (state.in_group_of[*number] == k) continue;
      state.in_group_of[*number] = k;
      state.group.push_back(x);
    }
  }
  return true;
}

void WriteGroupRows(fileio::OutFile& out, const std::vector<Gene*>& group, std::string& text) {
  for (size_t i = 0; i < group.size(); ++i) {
    for (size_t j = i + 1; j < group.size(); ++j) {
      std::string_view a = group[i]->id;
      std::string_view b = group[j]->id;
      text.clear();
      text.append(a).append(1, '\t').append(b).append(1, '\n');
      text.append(b).append(1, '\t').append(a).append(1, '\n');
      out.Write(text);
    }
  }
}

// Gives every member a link to every other member whose E-value is not above
// eval: the first link to the partner that is above eval is lowered to eval,
// or a link with score 100 is appended. A member restores its links in group
// order, which is also the order in which the pairs are listed, so appended
// links land in the same order either way.
void RestoreGroupLinks(GroupState& state, int32_t visit, long long& reverted, long long& inserted) {
  const std::vector<Gene*>& group = state.group;
  for (size_t j = 0; j < group.size(); ++j)
    state.group_position[*FindGeneNumber(state.index, group[j])] = static_cast<int32_t>(j);
  for (Gene* a : group) {
    HomologList& list = HomologsOf(*a, collection.source);
    state.revert_at.assign(group.size(), -1);
    for (size_t p = 0; p < list.size(); ++p) {
      const Homolog& link = list[p];
      if (IsAccepted(link.evalue)) continue;
      const int32_t* number = FindGeneNumber(state.index, link.gene());
      if (!number || state.in_group_of[*number] != visit) continue;
      int64_t& slot = state.revert_at[state.group_position[*number]];
      if (slot < 0) slot = static_cast<int64_t>(p);
    }
    for (size_t j = 0; j < group.size(); ++j) {
      Gene* b = group[j];
      if (b == a) continue;
      if (state.revert_at[j] >= 0) {
        list.SetEvalue(static_cast<size_t>(state.revert_at[j]), options.eval);
        ++reverted;
      } else {
        list.Append(Homolog{b, options.eval, 100});
        ++inserted;
      }
    }
  }
}

// Whether target gene h was given a link by the target's own tables: any
// list other than the one towards the source (the extra list not counted).
bool IsKnownTargetGene(const Gene& h) {
  for (const HomologList& list : h.homologs)
    if (list.species() != collection.source && list.species() < collection.n_species && !list.empty())
      return true;
  return false;
}

}  // namespace

bool WriteParalogs() {
  const std::string path = ParalogTablePath(collection.source);
  Put(stdout, "\nWriting paralogs to " + path + " ...");
  StartProgress();
  fileio::OutFile out;
  if (!out.OpenReplace(path).ok()) {
    PutLine(stdout, "Can't open " + path);
    return false;
  }
  const std::vector<Gene*>& genes = collection.species[collection.source].genes;
  GroupState state;
  for (size_t k = 0; k < genes.size(); ++k) SetGeneNumber(state.index, genes[k], static_cast<int32_t>(k));
  state.in_group_of.assign(genes.size(), -1);
  state.group_position.assign(genes.size(), -1);
  long long rows = 0, members = 0, reverted = 0, inserted = 0;
  std::string text;
  for (size_t k = 0; k < genes.size(); ++k) {
    if (!GrowGroup(state, genes[k], static_cast<int32_t>(k)) || state.group.size() == 1) continue;
    std::sort(state.group.begin(), state.group.end(), LessID);
    WriteGroupRows(out, state.group, text);
    long long n = static_cast<long long>(state.group.size());
    rows += n * (n - 1);
    RestoreGroupLinks(state, static_cast<int32_t>(k), reverted, inserted);
    if (k % 10 == 0) ShowProgress(static_cast<long long>(k));
    members += n;
  }
  if (!out.Finish().ok()) {
    PutLine(stdout, "Can't write to " + path);
    return false;
  }
  // The rename is what creates the file under its name.
  if (!out.Commit().ok()) {
    PutLine(stdout, "Can't open " + path);
    return false;
  }
  PrintTotals(members, rows);
  PutLine(stdout, "Paralogous pairs reverted: " + std::to_string(reverted) +
                  ", inserted: " + std::to_string(inserted));
  PutLine(stdout, "You should sort this file before use!");
  return true;
}

bool WriteOrthologs() {
  const bool append = options.added_file.empty();
  const std::string path = append ? OrthologTablePath(collection.target) : AddedOrthologsPath();
  fileio::OutFile out;
  // The pairs go to the target's table, as one more block under its lock, or
  // replace the -W file.
  if (!(append ? target_table.StartAppend(out, path) : out.OpenReplace(path).ok())) {
    PutLine(stdout, "Can't write to " + path);
    return false;
  }
  Put(stdout, "\nWriting orthologs to " + path + " ...");
  StartProgress();
  const std::string& id_field = options.fields.size() > 1 ? options.fields[1] : std::string();
  out.Write(options.target_name + " " + id_field + "\t" + options.source_name + " " + id_field + "\n");

  long long genes_modified = 0, rows_modified = 0, genes_added = 0, rows_added = 0;
  std::string text;
  const std::vector<Gene*>& genes = collection.species[collection.target].genes;
  for (size_t k = 0; k < genes.size(); ++k) {
    const Gene& h = *genes[k];
    const HomologList* list = FindHomologs(h, collection.source);
    long long written = 0;
    if (list) {
      text.clear();
      for (const Homolog& link : *list) {
        if (!IsAccepted(link.evalue)) continue;
        text.append(h.id).append(1, '\t').append(link.gene()->id).append(1, '\n');
        ++written;
      }
      out.Write(text);
    }
    if (written > 0) {
      if (IsKnownTargetGene(h)) {
        ++genes_modified;
        rows_modified += written;
      } else {
        ++genes_added;
        rows_added += written;
      }
    }
    if (k % 10 == 0) ShowProgress(static_cast<long long>(k));
  }
  const bool done = out.Commit().ok();
  target_table.Release();
  if (!done) {
    PutLine(stdout, "Can't write to " + path);
    return false;
  }
  PrintTotals(genes_modified + genes_added, rows_modified + rows_added);
  PutLine(stdout, "Orthologs in " + options.target_name + " modified: " + std::to_string(genes_modified) +
                  " [" + std::to_string(rows_modified) + "], added: " + std::to_string(genes_added) +
                  " [" + std::to_string(rows_added) + "]");
  PutLine(stdout, "You should sort this file before use!");
  return true;
}

}  // namespace orthograft
