/*
 * Works out which directory and which engine file a command uses, and checks the data files there
 * before the library reads them. Engine runs go through engine_data_dir(), which takes its choice
 * from find_data_dir(); calls of a single entry go through entry_data_dir(). Both draw on
 * data_dir_candidates() and check_files(), so their failures read alike. Engine names take another
 * path: resolve_engine() tries the argument as a path first, then as a name under engine_roots().
 * Apart from the list of file names nothing is kept between calls, so a change of working
 * directory changes the answers.
 */
#include "data_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "dynlib.h"
#include "error.h"
#include "enginecycle/catalogue.hpp"

namespace ec::tool {

namespace fs = std::filesystem;

// Existence is not tested here, so callers must probe the places themselves. For an executable in
// /opt/ec/bin the last three are /opt/ec/share/enginecycle/engines/default,
// /opt/ec/bin/engines/default and /opt/ec/engines/default.
std::vector<fs::path> data_dir_candidates() {
  const fs::path engine = fs::path("engines") / "default";
  std::vector<fs::path> candidates = {fs::current_path(), fs::current_path() / engine};
  const fs::path exe = executable_dir();
  if (!exe.empty()) {
    candidates.push_back(exe.parent_path() / "share" / "enginecycle" / engine);
    candidates.push_back(exe / engine);
    candidates.push_back(exe.parent_path() / engine);
  }
  return candidates;
}

std::optional<fs::path> find_data_dir(const std::optional<fs::path>& dir, const std::string& data_dir_key,
                                      const std::optional<fs::path>& engine_set) {
  // Returned without a look at the disk; an absent folder shows up when check_files() finds the
  // first file missing from it.
  if (dir) return fs::absolute(*dir);
  std::error_code ec;
  // A key that is set settles the matter: if it is no directory the result is empty and neither
  // the engine set nor the candidates are tried, so a mistyped key cannot quietly run on other
  // data.
  if (!data_dir_key.empty()) {
    const fs::path d = fs::absolute(data_dir_key);
    if (fs::is_directory(d, ec)) return d;
    return std::nullopt;
  }
  if (engine_set) return fs::absolute(*engine_set);
  for (const fs::path& d : data_dir_candidates()) {
    // komdat.dat alone marks a candidate; whether the other files lie beside it is left to
    // check_files().
    if (fs::exists(d / "komdat.dat", ec)) return fs::absolute(d);
  }
  return std::nullopt;
}

// Built from the catalogue on first use and kept until the process ends, so the returned reference
// stays valid.
const std::vector<std::string>& data_file_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const catalogue::DataFile& f : catalogue::data_files) n.emplace_back(f.name);
    return n;
  }();
  return names;
}

std::vector<fs::path> engine_roots() {
  std::vector<fs::path> roots = {fs::current_path() / "engines"};
  const fs::path exe = executable_dir();
  if (!exe.empty()) {
    roots.push_back(exe.parent_path() / "share" / "enginecycle" / "engines");
    roots.push_back(exe / "engines");
    roots.push_back(exe.parent_path() / "engines");
  }
  return roots;
}

namespace {

// The first line starting with '#' decides, even when it holds nothing else: "## My engine" gives
// "My engine", a bare "#" gives an empty title and ends the search. An unreadable file also gives
// an empty title.
std::string title_of(const fs::path& description) {
  std::ifstream in(description);
  for (std::string line; std::getline(in, line);) {
    // A file with Windows line ends read on POSIX keeps its '\r'. It must go before the empty
    // test, or a blank line would not count as empty and a title would carry it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '#') continue;
    const std::size_t start = line.find_first_not_of("# ");
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

// A data file named with what it holds: "ITVSCAN.dat (the intake valve lift scan)".
std::string labelled(const std::string& file) {
  for (const catalogue::DataFile& f : catalogue::data_files) {
    if (file == f.name) return file + " (the " + std::string(f.contents) + ")";
  }
  return file;
}

std::string joined(const std::vector<fs::path>& places) {
  std::string text;
  for (const fs::path& p : places) text += (text.empty() ? "" : ", ") + p.lexically_normal().string();
  return text;
}

// Throws DataFileError for the first of `files` that is not a readable
// file in `dir`, said as what is wrong: "… is missing from DIR (ORIGIN);
// WHO needs it".
void check_files(const std::vector<std::string>& files, const fs::path& dir, const std::string& origin,
                       const std::string& who) {
  for (const std::string& file : files) {
    const fs::path path = dir / file;
    std::error_code ec;
    // The kind of file is tested before the open, because on Linux opening a directory for reading
    // can succeed and the failure would come only at the first read.
    const auto status = fs::status(path, ec);
    std::string fault;
    if (!fs::exists(status)) {
      fault = labelled(file) + " is missing from " + dir.string() + " (" + origin + ")";
    } else if (!fs::is_regular_file(status)) {
      fault = labelled(file) + " in " + dir.string() + " (" + origin + ") cannot be read: it is " +
              (fs::is_directory(status) ? "a directory" : "not a regular file");
    } else if (std::ifstream in(path, std::ios::binary); !in) {
      fault = labelled(file) + " in " + dir.string() + " (" + origin + ") cannot be read: " + std::strerror(errno);
    }
    if (!fault.empty()) throw DataFileError(fault + "; " + who + " needs it");
  }
}

// The data set at `dir`, every file of it there; Error naming the first missing.
EngineArgument engine_set_at(const fs::path& dir) {
  std::error_code ec;
  const fs::path set = fs::absolute(dir).lexically_normal();
  // The description heads the list, so it is the first to be reported missing. The whole of
  // data_file_names() is required here whatever gas mode the run uses, while engine_data_dir()
  // checks just the files its run reads.
  std::vector<std::string> needed = {engine_description_name};
  needed.insert(needed.end(), data_file_names().begin(), data_file_names().end());
  for (const std::string& name : needed) {
    if (!fs::is_regular_file(set / name, ec)) {
      throw Error("engine data set " + set.string() + " lacks " + name);
    }
  }
  return {set / engine_description_name, set};
}

// The noreturn mark matters to engine_data_dir(), which dereferences its optional after the branch
// that calls this.
[[noreturn]] void none_found(const std::string& file, const std::string& who, const std::string& remedy) {
  throw DataFileError(labelled(file) + " is in none of the places searched for the data files (" + joined(data_dir_candidates()) +
         "); " + who + " needs it: " + remedy);
}

}  // namespace

std::vector<EngineSet> engine_sets() {
  std::vector<EngineSet> sets;
  for (const fs::path& root : engine_roots()) {
    std::error_code ec;
    std::vector<EngineSet> here;
    // A root that does not exist sets ec and the loop is skipped, so absent roots simply add
    // nothing.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      // Kept apart from ec, which the loop condition tests: one entry whose type cannot be read is
      // passed over without ending the walk of its root.
      std::error_code type_ec;
      if (!it->is_directory(type_ec) || !fs::is_regular_file(it->path() / engine_description_name, type_ec)) continue;
      const std::string name = it->path().filename().string();
      const auto same = [&name](const EngineSet& s) { return s.name == name; };
      // Compares with the sets of earlier roots; within one root folder names cannot repeat.
      if (std::any_of(sets.begin(), sets.end(), same)) continue;
      here.push_back({name, fs::absolute(it->path()).lexically_normal(), title_of(it->path() / engine_description_name)});
    }
    // Sorted per root, as directory order is unspecified. The full list therefore runs root by
    // root, not alphabetically throughout.
    std::sort(here.begin(), here.end(), [](const EngineSet& a, const EngineSet& b) { return a.name < b.name; });
    sets.insert(sets.end(), here.begin(), here.end());
  }
  return sets;
}

EngineArgument resolve_engine(const std::string& argument) {
  std::error_code ec;
  const fs::path given(argument);
  // A folder with a description is a data set; one without is left to the
  // description reader, which refuses it as no description file.
  if (fs::is_directory(given, ec) && fs::exists(given / engine_description_name, ec)) return engine_set_at(given);
  // Whatever exists at the path wins over a set of that name under the roots, so a local file
  // called "default" hides the default engine.
  if (fs::exists(given, ec)) return {fs::absolute(given), std::nullopt};
  // A bare name: a data set under the roots.
  if (given.has_filename() && given == given.filename() && given.extension().empty()) {
    for (const fs::path& root : engine_roots()) {
      // The first root with a folder of this name settles it. If that folder is incomplete
      // engine_set_at() throws and later roots are not tried.
      if (fs::is_directory(root / given, ec)) return engine_set_at(root / given);
    }
    std::string known;
    for (const EngineSet& s : engine_sets()) known += (known.empty() ? "" : ", ") + s.name;
    throw Error("no engine file or data set named " + argument + " (enginecycle engines lists them" +
                (known.empty() ? std::string() : ": " + known) + ")");
  }
  // Left to the description reader, which names the file it cannot read.
  return {fs::absolute(given), std::nullopt};
}

std::optional<fs::path> engine_set_of(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path;
  return std::nullopt;
}

fs::path engine_data_dir(const std::optional<fs::path>& dir, const std::string& data_dir_key, bool species_tables,
                         const std::string& command, const std::optional<fs::path>& engine_set) {
  const std::optional<fs::path> found = find_data_dir(dir, data_dir_key, engine_set);
  if (!found) {
    // A data_dir key that is no directory is a fault of the description,
    // reported where the description is checked.
    none_found("komdat.dat", command, "give --dir DIR or set data_dir");
  }
  // Repeats the order of precedence in find_data_dir(); the two must change together or messages
  // will name the wrong origin.
  const std::string origin = dir ? "the data directory given by --dir"
                             : !data_dir_key.empty() ? "the data directory set by data_dir"
                             : engine_set            ? "the engine data set"
                                                     : "the first place searched that holds komdat.dat";
  std::vector<std::string> files = {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat"};
  if (species_tables) files.push_back("fuelairc.dat");
  check_files(files, *found, origin, command);
  return *found;
}

// Each vector must have the entry's full input count, as the mode is read from it by index. No
// vectors means no calls and so no files.
std::vector<std::string> data_files_read_by(const catalogue::Entry& entry,
                                            const std::vector<std::vector<double>>& vectors) {
  std::vector<std::string> files;
  // An integer input truncated toward zero is 1 exactly for [1, 2).
  const auto truncates_to_one = [](double v) { return v >= 1.0 && v < 2.0; };
  for (const catalogue::FileRead& r : catalogue::file_reads) {
    if (r.entry != entry.name || vectors.empty()) continue;
    bool read = r.mode_input == catalogue::always;
    // A file read on the first call only depends on vectors[0] alone; otherwise one vector with
    // the mode set is enough. A mode of 1.9 counts as 1 and reads the file, 2.0 does not.
    for (std::size_t k = 0; !read && k < (r.first_call_only ? 1 : vectors.size()); ++k) {
      read = truncates_to_one(vectors[k][r.mode_input]);
    }
    // Several reads may name one file; it is listed once, in catalogue order.
    if (read && std::find(files.begin(), files.end(), r.file) == files.end()) files.emplace_back(r.file);
  }
  return files;
}

fs::path entry_data_dir(const std::optional<fs::path>& dir, const std::vector<std::string>& files,
                        const std::string& who) {
  // A given directory is final: a file missing there throws, with no fall back to the candidates.
  if (dir) {
    check_files(files, fs::absolute(*dir), "the data directory given by --dir", who);
    return fs::absolute(*dir);
  }
  if (files.empty()) return fs::current_path();
  std::error_code ec;
  for (const fs::path& d : data_dir_candidates()) {
    // Mere existence picks the place; check_files() then refuses a directory or an unopenable file
    // of that name instead of moving on to the next place.
    const bool all = std::all_of(files.begin(), files.end(), [&](const std::string& f) { return fs::exists(d / f, ec); });
    if (all) {
      check_files(files, fs::absolute(d), "the first place searched that holds them", who);
      return fs::absolute(d);
    }
  }
  // Tells apart two failures: a file found nowhere is reported by itself here, while the throw
  // below is for files that exist but are scattered, such as ITVSCAN.dat in the working directory
  // and EXVSCAN.dat only under engines/default.
  for (const std::string& f : files) {
    const auto candidates = data_dir_candidates();
    if (std::none_of(candidates.begin(), candidates.end(), [&](const fs::path& d) { return fs::exists(d / f, ec); }))
      none_found(f, who, "give --dir DIR");
  }
  std::string names;
  for (const std::string& f : files) names += (names.empty() ? "" : " and ") + labelled(f);
  throw DataFileError("no one place searched for the data files (" + joined(data_dir_candidates()) + ") holds " +
                      names + "; " + who + " needs them: give --dir DIR");
}

}  // namespace ec::tool
