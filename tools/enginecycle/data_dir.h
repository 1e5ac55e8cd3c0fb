// Where the library's data files are, for `simulate` and for `map` alike:
// the map fingerprints its runs with the same directory the runs use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ec::tool {

// The places looked in when neither --dir nor the data_dir key names one,
// in order: the working directory, examples/ under it, the installed
// examples (share/enginecycle/examples beside the bin/ folder of the
// executable), then the source tree's examples/ beside or above the
// executable of a build tree.
std::vector<std::filesystem::path> data_dir_candidates();

// The data directory, first match: `dir` (from --dir), the data_dir key
// (relative to the working directory; empty when it is no directory), the
// first candidate that holds komdat.dat. Absolute; empty when none is found.
std::optional<std::filesystem::path> find_data_dir(const std::optional<std::filesystem::path>& dir,
                                                   const std::string& data_dir_key);

// The data files a run reads, by name.
const std::vector<std::string>& data_file_names();

}  // namespace ec::tool
