#include "simulate_output.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/error.h"
#include "plots/gnuplot.h"
#include "plots/simulate_plots.h"
#include "simulate_csv.h"
#include "simulate_summary.h"

namespace ec::simulate {

using namespace ec::model;

namespace {

namespace fs = std::filesystem;


// `path` with the tag that marks a file still being written.
std::filesystem::path partial_path(const std::filesystem::path& path) {
  return std::filesystem::path(path).concat(".part");
}

// Writes `text` whole to the partial name of `path`; Error naming the file
// when it cannot. Nothing is left behind on failure.
void write_partial(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path partial = partial_path(path);
  {
    std::ofstream out(partial, std::ios::binary);
    out << text;
    out.close();
    if (out) return;
  }
  std::error_code ec;
  std::filesystem::remove(partial, ec);
  throw Error("cannot write " + path.string());
}

// Moves the partial file of `path` into place; Error naming the file when
// it cannot, the partial file removed.
void commit_partial(const std::filesystem::path& path) {
  std::error_code ec, gone;
  if (fs::is_directory(path, gone)) ec = std::make_error_code(std::errc::is_a_directory);
  else fs::rename(partial_path(path), path, ec);
  if (!ec) return;
  fs::remove(partial_path(path), gone);
  throw Error("cannot write " + path.string() + ": " + ec.message());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    // A device or a pipe (/dev/stdout) is written as it is, not replaced.
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw Error("cannot write " + path.string());
    return;
  }
  write_partial(path, text);
  commit_partial(path);
}

// Whether the partial file of `path` went into place: a plot that cannot be
// is left out with a note, not a failure of the run.
bool committed(const std::filesystem::path& path) {
  try {
    commit_partial(path);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace


void write_text(const std::string& path, const std::string& text) { write_file(path, text); }

void remove_outputs(const std::string& dir) {
  static const char* const names[] = {"summary.json",  "trace.csv",       "cycles.csv",        "pressure_hrr.svg",
                                      "temperature.svg", "burn.svg",      "valves.svg",        "manifolds.svg",
                                      "logp_logv.svg", "convergence.svg", "turbine.svg",       "energy_balance.svg",
                                      "compressor_map.gp", "compressor_map.svg"};
  for (const char* name : names) {
    std::error_code ec;
    // Only files: a directory in a result's place stays, and writing the
    // result fails on it.
    if (fs::is_directory(fs::symlink_status(fs::path(dir) / name, ec))) continue;
    fs::remove(fs::path(dir) / name, ec);
    if (ec) throw Error("--out: cannot remove the earlier " + (fs::path(dir) / name).string() + ": " + ec.message());
  }
}

OutputReport write_outputs(const std::string& dir, const EngineConfig& c, const RunResult& run) {
  OutputReport report;
  const std::filesystem::path d(dir);
  std::vector<std::pair<std::string, std::string>> files = {
      {"summary.json", summary_json(c, run)},
      {"trace.csv", trace_csv(run.trace)},
      {"cycles.csv", cycles_csv(run.cycles)},
  };
  for (auto& plot : plots::simulate_plots(c, run)) files.push_back(std::move(plot));
  // Every file is written under its partial name first and renamed into
  // place once all are whole, summary.json last: a run that cannot write
  // one leaves none of them.
  const auto discard = [&] {
    std::error_code ec;
    for (const auto& file : files) std::filesystem::remove(partial_path(d / file.first), ec);
  };
  try {
    for (const auto& [name, text] : files) write_partial(d / name, text);
  } catch (const Error&) {
    discard();
    throw;
  }
  std::rotate(files.begin(), files.begin() + 1, files.end());
  for (const auto& [name, text] : files) {
    try {
      commit_partial(d / name);
    } catch (const Error&) {
      discard();
      std::error_code ec;
      for (const std::string& done : report.files) std::filesystem::remove(d / done, ec);
      throw;
    }
    report.files.push_back(name);
  }
  std::rotate(report.files.rbegin(), report.files.rbegin() + 1, report.files.rend());
  if (run.map) {
    const std::string script = plots::compressor_map_script_name;
    const fs::path drawn = d / "compressor_map.svg";
    if (plots::run_gnuplot(d, script, partial_path(drawn).filename().string()) &&
        plots::whole_svg(partial_path(drawn)) && committed(drawn)) {
      report.files.push_back("compressor_map.svg");
    } else {
      std::error_code ec;
      fs::remove(partial_path(drawn), ec);
      report.notes.push_back("compressor_map.svg not drawn: gnuplot is not installed or failed (run gnuplot " +
                             script + " in " + dir + ")");
    }
  }
  return report;
}

}  // namespace ec::simulate