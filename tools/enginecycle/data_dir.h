// Where the library's data files are, for `simulate` and for `map` alike
// (the map fingerprints its runs with the same directory the runs use), and
// for `call` and `sweep`; and the check, before a run or a call, that the
// files it reads are there, with a message in the user's words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"

namespace ec::tool {

// The places looked in when neither --dir nor the data_dir key names one,
// in order: the working directory, engines/default/ under it, the
// installed default engine (share/enginecycle/engines/default beside the
// bin/ folder of the executable), then the source tree's engines/default/
// beside or above the executable of a build tree.
std::vector<std::filesystem::path> data_dir_candidates();

// The data directory, first match: `dir` (from --dir), the data_dir key
// (relative to the working directory; empty when it is no directory), the
// first candidate that holds komdat.dat. Absolute; empty when none is found.
std::optional<std::filesystem::path> find_data_dir(const std::optional<std::filesystem::path>& dir,
                                                   const std::string& data_dir_key);

// The data files a run reads, by name.
const std::vector<std::string>& data_file_names();

// The data directory of an engine run (`command`: simulate, transient) as
// find_data_dir() chooses it, with every file the run reads checked: the
// compressor maps and lift scans, and fuelairc.dat with `species_tables`
// (gas_mode 1). Throws DataFileError naming the file, the directory and how
// it was chosen ("given by --dir"), or that no directory holds the files.
std::filesystem::path engine_data_dir(const std::optional<std::filesystem::path>& dir,
                                      const std::string& data_dir_key, bool species_tables,
                                      const std::string& command);

// The data files calls of `entry` on `vectors` (in order, the first one
// the entry's first call in the process) make the library read.
std::vector<std::string> data_files_read_by(const catalogue::Entry& entry,
                                            const std::vector<std::vector<double>>& vectors);

// The directory `call` and `sweep` run an entry in: `dir` (--dir) when
// given, else the first of data_dir_candidates() that holds every one of
// `files`; with each of `files` checked there. `who` names the command and
// entry for the messages ("call kvo_valai"). Throws DataFileError as
// engine_data_dir() does.
std::filesystem::path entry_data_dir(const std::optional<std::filesystem::path>& dir,
                                     const std::vector<std::string>& files, const std::string& who);

}  // namespace ec::tool
