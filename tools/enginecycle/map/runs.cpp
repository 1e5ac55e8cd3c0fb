// The runs of a plan's rows: their arguments, their key texts, and the
// rows replayed from the records the runs left.
#include <unordered_map>

#include "batch.h"
#include "values.h"

namespace ec::map {

namespace fs = std::filesystem;

std::vector<std::string> run_arguments(const RunSpec& run, const Search& row, double fuel) {
  std::vector<std::string> a = {"--set", "speed_rpm=" + tool::format_number(row.speed_rpm), "--set",
                                "fuel_mass_mg=" + tool::format_number(fuel)};
  for (const std::string& s : run.sets) a.insert(a.end(), {"--set", s});
  for (const Setting& s : row.settings) a.insert(a.end(), {"--set", s.key + "=" + s.value});
  if (run.dir) a.insert(a.end(), {"--dir", run.dir->string()});
  if (run.library) a.insert(a.end(), {"--library", run.library->string()});
  return a;
}

std::string key_text(const RunSpec& run, const std::vector<std::string>& args) {
  std::string k = run.key_prefix;
  for (const std::string& a : args) k += a + "\n";
  return k;
}

namespace {

// Replays one row from the records; true when it has its answer.
bool replay(const Plan& plan, Search& s, const fs::path& points, bool rerun_kept,
            std::unordered_map<std::string, std::optional<RunRecord>>& read) {
  for (;;) {
    const std::vector<double> fuels = next_fuels(s, plan.settings);
    if (fuels.empty()) return true;
    for (const double fuel : fuels) {
      const std::string key = key_text(plan.run, run_arguments(plan.run, s, fuel));
      auto it = read.find(key);
      if (it == read.end()) {
        const PointFiles files = point_files(points, key);
        it = read.emplace(key, rerun_kept ? reuse(files, key) : read_record(files, key)).first;
      }
      if (!it->second) return false;
      s.probes.push_back({fuel, *it->second});
    }
  }
}

}  // namespace

Collected collect(const Plan& plan, const fs::path& points, bool rerun_kept) {
  Collected c;
  std::unordered_map<std::string, std::optional<RunRecord>> read;
  for (const Search& row : plan.rows) {
    Search s = row;
    s.probes.clear();
    c.complete.push_back(replay(plan, s, points, rerun_kept, read));
    c.searches.push_back(std::move(s));
  }
  return c;
}

std::vector<std::size_t> pending_units(const Plan& plan, const fs::path& points) {
  const Collected c = collect(plan, points, true);
  std::vector<std::size_t> pending;
  for (std::size_t u = 0; u < plan.units.size(); ++u) {
    for (const std::size_t row : plan.units[u]) {
      if (!c.complete[row]) {
        pending.push_back(u);
        break;
      }
    }
  }
  return pending;
}

}  // namespace ec::map
