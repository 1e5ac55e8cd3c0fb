#include "data_dir.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "dynlib.h"
#include "enginecycle/catalogue.hpp"
#include "error.h"

namespace ec::tool {

namespace fs = std::filesystem;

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
  if (dir) return fs::absolute(*dir);
  std::error_code ec;
  if (!data_dir_key.empty()) {
    const fs::path d = fs::absolute(data_dir_key);
    if (fs::is_directory(d, ec)) return d;
    return std::nullopt;
  }
  if (engine_set) return fs::absolute(*engine_set);
  for (const fs::path& d : data_dir_candidates()) {
    if (fs::exists(d / "komdat.dat", ec)) return fs::absolute(d);
  }
  return std::nullopt;
}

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

std::string title_of(const fs::path& description) {
  std::ifstream in(description);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '#') continue;
    const std::size_t start = line.find_first_not_of("# ");
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

// The data set at `dir`, every file of it there; Error naming the first missing.
EngineArgument engine_set_at(const fs::path& dir) {
  std::error_code ec;
  const fs::path set = fs::absolute(dir).lexically_normal();
  std::vector<std::string> needed = {engine_description_name};
  needed.insert(needed.end(), data_file_names().begin(), data_file_names().end());
  for (const std::string& name : needed) {
    if (!fs::is_regular_file(set / name, ec)) {
      throw Error("engine data set " + set.string() + " lacks " + name);
    }
  }
  return {set / engine_description_name, set};
}

}  // namespace

std::vector<EngineSet> engine_sets() {
  std::vector<EngineSet> sets;
  for (const fs::path& root : engine_roots()) {
    std::error_code ec;
    std::vector<EngineSet> here;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_directory(type_ec) || !fs::is_regular_file(it->path() / engine_description_name, type_ec)) continue;
      const std::string name = it->path().filename().string();
      const auto same = [&name](const EngineSet& s) { return s.name == name; };
      if (std::any_of(sets.begin(), sets.end(), same)) continue;
      here.push_back({name, fs::absolute(it->path()).lexically_normal(), title_of(it->path() / engine_description_name)});
    }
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
  if (fs::exists(given, ec)) return {fs::absolute(given), std::nullopt};
  // A bare name: a data set under the roots.
  if (given.has_filename() && given == given.filename() && given.extension().empty()) {
    for (const fs::path& root : engine_roots()) {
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

}  // namespace ec::tool
