#include "data_dir.h"

#include <system_error>

#include "dynlib.h"
#include "enginecycle/catalogue.hpp"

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

std::optional<fs::path> find_data_dir(const std::optional<fs::path>& dir, const std::string& data_dir_key) {
  if (dir) return fs::absolute(*dir);
  std::error_code ec;
  if (!data_dir_key.empty()) {
    const fs::path d = fs::absolute(data_dir_key);
    if (fs::is_directory(d, ec)) return d;
    return std::nullopt;
  }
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

}  // namespace ec::tool
