#include "model/run_directory.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "model/error.h"
#include "model/map_preparation.h"

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ec::model {

namespace {

namespace fs = std::filesystem;

// Run directories still in place, removed at the latest when the process
// exits (the library ends the process on a data-file error or a pressure
// ratio above its map).
std::mutex live_mutex;
std::vector<fs::path>& live() {
  static std::vector<fs::path> dirs;
  return dirs;
}

void remove_live() {
  std::lock_guard<std::mutex> lock(live_mutex);
  for (const fs::path& d : live()) {
    std::error_code ec;
    fs::remove_all(d, ec);
  }
  live().clear();
}

constexpr const char* run_prefix = "enginecycle-run-";

#if !defined(_WIN32)
// Run directories left behind by runs that were killed (a map's time limit
// ends its runs with a signal, which leaves no time to clean up): those
// whose process, named in the directory's name, no longer exists.
void remove_orphans(const fs::path& tmp) {
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(run_prefix, 0) != 0) continue;
    const std::string rest = name.substr(std::string(run_prefix).size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) continue;
    long pid = 0;
    const auto [end_pid, bad] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (bad != std::errc() || end_pid != rest.data() + dash || pid <= 0) continue;
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
      std::error_code gone;
      fs::remove_all(it->path(), gone);
    }
  }
}
#endif

fs::path fresh_directory() {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) throw Error("no temporary directory: " + ec.message());
#if !defined(_WIN32)
  remove_orphans(tmp);
  // enginecycle-run-PID-XXXXXX: the process that owns it, for the sweep above
  std::string name = (tmp / (run_prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(name.data())) throw Error("cannot create a run directory in " + tmp.string());
  return fs::path(name);
#else
  std::random_device seed;
  std::mt19937_64 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path d = tmp / (run_prefix + std::to_string(pick()));
    if (fs::create_directory(d, ec)) return d;
  }
  throw Error("cannot create a run directory in " + tmp.string());
#endif
}

bool write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  return static_cast<bool>(out << text) && static_cast<bool>(out.flush());
}

}  // namespace

SourceMaps read_source_maps(const fs::path& source) {
  SourceMaps maps;
  std::error_code ec;
  for (const bool efficiency : {false, true}) {
    const fs::path file = source / (efficiency ? "etadat.dat" : "komdat.dat");
    if (!fs::exists(file, ec)) continue;
    auto& lines = efficiency ? maps.efficiency : maps.flow;
    lines = with_context("the compressor map " + file.string() + " does not read: ",
                         [&] { return read_map_lines(file.string()); });
    // the library's grid keeps the points of pressure ratio 0 and above
    const auto kept = [](const MapLine& l) {
      return std::any_of(l.points.begin(), l.points.end(), [](const auto& point) { return point.first >= 0; });
    };
    if (!efficiency && std::none_of(lines->begin(), lines->end(), kept)) {
      throw Error("the compressor map " + file.string() + " has no points: the library stops at its first lookup");
    }
  }
  return maps;
}

std::unique_ptr<RunDirectory> RunDirectory::make(const fs::path& source) {
  const fs::path dir = fresh_directory();
  {
    std::lock_guard<std::mutex> lock(live_mutex);
    // The list exists before the handler is registered, so that it is
    // still there when the handler runs at exit.
    std::vector<fs::path>& dirs = live();
    static const bool registered = std::atexit(remove_live) == 0;
    (void)registered;
    dirs.push_back(dir);
  }
  std::unique_ptr<RunDirectory> run(new RunDirectory(dir));
  std::error_code ec;
  for (const catalogue::DataFile& file : catalogue::data_files) {
    const std::string name(file.name);
    if (!fs::exists(source / name, ec)) continue;
    fs::copy_file(source / name, dir / name, ec);
    if (ec) throw Error("cannot copy " + (source / name).string() + " into " + dir.string() + ": " + ec.message());
  }
  const SourceMaps maps = read_source_maps(source);
  const auto& flow = maps.flow;
  const auto& eta = maps.efficiency;
  if (!flow || !eta) {
    run->note_ = "the compressor maps are handed to the library as they are: " +
                 std::string(flow ? "etadat.dat" : "komdat.dat") + " is missing";
    return run;
  }
  PreparedMaps p;
  try {
    p = prepare_maps(*flow, *eta);
  } catch (const Error& e) {
    run->note_ = "the compressor maps are handed to the library as they are: " + std::string(e.what());
    return run;
  }
  fs::rename(dir / "komdat.dat", dir / measured_flow_map_file, ec);
  if (!ec) fs::rename(dir / "etadat.dat", dir / measured_efficiency_map_file, ec);
  if (ec || !write_text(dir / "komdat.dat", prepared_map_text(p, false)) ||
      !write_text(dir / "etadat.dat", prepared_map_text(p, true))) {
    throw Error("cannot write the prepared compressor maps into " + dir.string());
  }
  return run;
}

RunDirectory::~RunDirectory() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  std::lock_guard<std::mutex> lock(live_mutex);
  std::erase(live(), path_);
}

CompressorMap working_directory_compressor_map() {
  if (fs::exists(measured_flow_map_file) && fs::exists(measured_efficiency_map_file)) {
    const auto flow = read_map_lines(measured_flow_map_file);
    const auto eta = read_map_lines(measured_efficiency_map_file);
    try {
      return prepared_flow_map(prepare_maps(flow, eta));
    } catch (const Error&) {
      // not maps the preparation takes: the library reads komdat.dat as it is
    }
  }
  return read_compressor_map("komdat.dat");
}

MeasuredMaps working_directory_measured_maps() {
  std::error_code ec;
  const bool prepared = fs::exists(measured_flow_map_file, ec) && fs::exists(measured_efficiency_map_file, ec);
  // A map that does not read is left out of the plots.
  MeasuredMaps m;
  m.flow = readable_map_lines(prepared ? measured_flow_map_file : "komdat.dat").value_or(std::vector<MapLine>{});
  m.efficiency =
      readable_map_lines(prepared ? measured_efficiency_map_file : "etadat.dat").value_or(std::vector<MapLine>{});
  return m;
}

std::unique_ptr<RunDirectory> enter_run_directory(const fs::path& source) {
  std::unique_ptr<RunDirectory> dir = RunDirectory::make(source);
  std::error_code ec;
  fs::current_path(dir->path(), ec);
  if (ec) throw Error("cannot enter " + dir->path().string() + ": " + ec.message());
  return dir;
}

}  // namespace ec::model
