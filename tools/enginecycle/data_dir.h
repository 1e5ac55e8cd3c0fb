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
// engine data set the engine was named by (`engine_set`), the first
// candidate that holds komdat.dat. Absolute; empty when none is found.
std::optional<std::filesystem::path> find_data_dir(const std::optional<std::filesystem::path>& dir,
                                                   const std::string& data_dir_key,
                                                   const std::optional<std::filesystem::path>& engine_set = {});

// The data files a run reads, by name.
const std::vector<std::string>& data_file_names();

// An engine data set is a folder holding the engine's description,
// engine.ini, and the library's data files (data_file_names); other files
// in it (the scripts that made its maps, notes) are the user's.
inline constexpr const char* engine_description_name = "engine.ini";

// The folders in which engine data sets are found by name, in order:
// engines/ under the working directory, the installed
// share/enginecycle/engines, the source tree's engines/ beside or above the
// executable of a build tree.
std::vector<std::filesystem::path> engine_roots();

struct EngineSet {
  std::string name;             // the folder's name
  std::filesystem::path dir;    // absolute
  std::string title;            // the first comment line of its engine.ini
};

// Every data set under engine_roots() that holds an engine.ini, by name;
// of two with one name the first root's.
std::vector<EngineSet> engine_sets();

// What an ENGINE argument names: an engine description file, or a data set
// (a folder holding engine.ini, or a name found under engine_roots()): then
// its engine.ini and the folder. Relative paths are taken from the working
// directory.
// Throws Error for a data set that lacks one of its files, naming it, and
// for a bare name that is neither a file nor a data set.
struct EngineArgument {
  std::filesystem::path file;
  std::optional<std::filesystem::path> set;  // the data set's folder
};
EngineArgument resolve_engine(const std::string& argument);

// The data set a resolved engine argument passed on to a run of its own
// stands for: `path` itself when it is a folder.
std::optional<std::filesystem::path> engine_set_of(const std::filesystem::path& path);

// The data directory of an engine run (`command`: simulate, transient) as
// find_data_dir() chooses it, with every file the run reads checked: the
// compressor maps and lift scans, and fuelairc.dat with `species_tables`
// (gas_mode 1). `engine_set`: the data set the engine was named by. Throws
// DataFileError naming the file, the directory and how it was chosen
// ("given by --dir"), or that no directory holds the files.
std::filesystem::path engine_data_dir(const std::optional<std::filesystem::path>& dir,
                                      const std::string& data_dir_key, bool species_tables,
                                      const std::string& command,
                                      const std::optional<std::filesystem::path>& engine_set = {});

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
