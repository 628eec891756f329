#include "species_lists.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "input.h"
#include "output.h"
#include "settings.h"

namespace protsieve {

namespace {

// The messages of one of the two lists.
struct list_texts {
  std::string cannot_open;  // message when the file cannot be opened
  std::string cannot_read;  // message when it cannot be read to its end
};

// Hands every data line of the list at `path` to `take`; stops at the first
// failure, after printing its message. `reads` counts the line reads made.
step_result read_species_list(const std::string& path, const list_texts& texts, long long& reads,
                              const std::function<step_result(std::string_view, std::string_view)>& take) {
  line_reader reader;
  if (!open_lines(reader, path)) {
    say_line(texts.cannot_open);
    return stop_with(exit_bad_list);
  }
  step_result result;
  for (long long number = 1; result.ok(); ++number) {
    std::string_view text;
    const line_status status = read_line(reader, text);
    if (status == line_status::too_long) {
      say_line("Failed at line " + std::to_string(number));
      result = stop_with(exit_bad_list);
      break;
    }
    if (status == line_status::failed) {
      say_line(texts.cannot_read + ": " + failure_text(reader));
      result = stop_with(exit_bad_list);
      break;
    }
    ++reads;
    std::string_view name, file;
    switch (split_list_line(text, number, name, file)) {
      case list_line::skipped: break;
      case list_line::entry: result = take(name, file); break;
      case list_line::no_second_field:
        say_line("no 2nd field in line " + std::to_string(number));
        result = stop_with(exit_bad_list_line);
        break;
      case list_line::no_file_name:
        say_line("no file name in line " + std::to_string(number));
        result = stop_with(exit_bad_list_line);
        break;
    }
    if (status == line_status::last) break;
  }
  close_lines(reader);
  return result;
}

}  // namespace

step_result read_master_list(const std::string& path) {
  long long reads = 0;
  const list_texts texts{"Bad or missing list of all species " + path, "Can't read list of all species " + path};
  step_result result = read_species_list(path, texts, reads, [](std::string_view name, std::string_view file) {
    species.master_names.emplace_back(name);
    species.master_files.emplace_back(file);
    return step_result{};
  });
  species.activity_mask.assign(species.master_names.size(), ' ');
  return result;
}

step_result read_active_list(const std::string& path, long long& reads) {
  const list_texts texts{"Bad or missing list of active species, " + path,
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
  return read_species_list(path, texts, reads, [&](std::string_view name, std::string_view file) {
    auto found = first_entry.find(key_of(name, file));
    if (found == first_entry.end()) {
      say_line("Species " + std::string(name) + " disagrees with master list");
      return stop_with(exit_disagreement);
    }
    species.active_names.emplace_back(name);
    species.active_files.emplace_back(file);
    species.activity_mask[found->second] = '.';
    return step_result{};
  });
}

}  // namespace protsieve
