#include "species_lists.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "console.h"
#include "line_reader.h"

namespace protsieve {

SpeciesTables species;

namespace {

// The messages of one of the two lists.
struct ListTexts {
  std::string cannot_open;  // message when the file cannot be opened
  std::string cannot_read;  // message when it cannot be read to its end
};

// Hands every data line of the list at `path` to `take`; stops at the first
// failure, after printing its message. `reads` counts the line reads made.
StepResult ReadSpeciesList(const std::string& path, const ListTexts& texts, long long& reads,
                              const std::function<StepResult(std::string_view, std::string_view)>& take) {
  LineReader reader;
  if (!OpenLines(reader, path)) {
    PutLine(texts.cannot_open);
    return StopWith(kBadList);
  }
  StepResult result;
  for (long long number = 1; result.ok(); ++number) {
    std::string_view text;
    const LineStatus status = ReadLine(reader, text);
    if (status == LineStatus::kTooLong) {
      PutLine("Failed at line " + std::to_string(number));
      result = StopWith(kBadList);
      break;
    }
    if (status == LineStatus::kFailed) {
      PutLine(texts.cannot_read + ": " + FailureText(reader));
      result = StopWith(kBadList);
      break;
    }
    ++reads;
    std::string_view name, file;
    switch (SplitListLine(text, number, name, file)) {
      case ListLine::kSkipped: break;
      case ListLine::kEntry: result = take(name, file); break;
      case ListLine::kNoSecondField:
        PutLine("no 2nd field in line " + std::to_string(number));
        result = StopWith(kBadListLine);
        break;
      case ListLine::kNoFileName:
        PutLine("no file name in line " + std::to_string(number));
        result = StopWith(kBadListLine);
        break;
    }
    if (status == LineStatus::kLast) break;
  }
  CloseLines(reader);
  return result;
}

}  // namespace

ListLine SplitListLine(std::string_view text, long long number, std::string_view& name, std::string_view& file) {
  if (number == 1 || text.empty() || text[0] == ';' || text[0] == '#') return ListLine::kSkipped;
  size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return ListLine::kNoSecondField;
  name = text.substr(0, tab);
  size_t start = text.find_first_not_of('\t', tab);
  if (start == std::string_view::npos) return ListLine::kNoFileName;
  size_t stop = text.find('\t', start);
  file = text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
  return ListLine::kEntry;
}

StepResult ReadMasterList(const std::string& path) {
  long long reads = 0;
  const ListTexts texts{"Bad or missing list of all species " + path, "Can't read list of all species " + path};
  StepResult result = ReadSpeciesList(path, texts, reads, [](std::string_view name, std::string_view file) {
    species.master_names.emplace_back(name);
    species.master_files.emplace_back(file);
    return StepResult{};
  });
  species.activity_mask.assign(species.master_names.size(), ' ');
  return result;
}

StepResult ReadActiveList(const std::string& path, long long& reads) {
  const ListTexts texts{"Bad or missing list of active species, " + path,
                         "Can't read list of active species " + path};
  // An active line names the first entry of the full list with its name and
  // file; a scan of the full list per line would grow with the square of a
  // collection of tens of thousands of species.
  std::unordered_map<std::string, size_t> first_entry;
  first_entry.reserve(species.master_names.size());
  std::string key;
  auto key_of = [&key](std::string_view name, std::string_view file) -> const std::string& {
    // Names and files hold no NUL (lines are cut at the first one).
    key.assign(name).append(1, '\0').append(file);
    return key;
  };
  for (size_t k = 0; k < species.master_names.size(); ++k)
    first_entry.emplace(key_of(species.master_names[k], species.master_files[k]), k);
  return ReadSpeciesList(path, texts, reads, [&](std::string_view name, std::string_view file) {
    auto found = first_entry.find(key_of(name, file));
    if (found == first_entry.end()) {
      PutLine("Species " + std::string(name) + " disagrees with master list");
      return StopWith(kDisagreement);
    }
    species.active_names.emplace_back(name);
    species.active_files.emplace_back(file);
    species.activity_mask[found->second] = '.';
    return StepResult{};
  });
}

}  // namespace protsieve
