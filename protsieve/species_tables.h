// The species tables of protsieve: the entries of both species lists and the
// activity mask they give.
#pragma once

#include <string>
#include <vector>

namespace protsieve {

// The species of both lists; the index into the master vectors is the species index.
struct SpeciesTables {
  std::vector<std::string> master_names, master_files;
  std::vector<std::string> active_names, active_files;
  std::string activity_mask;  // one character per master entry: '.' active, ' ' not
};

}  // namespace protsieve
