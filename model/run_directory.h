// The working directory of one run. The library reads its data files from
// the working directory; a run directory holds the compressor maps
// prepared from the data directory's measured ones (komdat.dat,
// etadat.dat), the measured maps beside them (komdat.measured.dat,
// etadat.measured.dat) and copies of the other data files. It is a fresh
// temporary directory, removed when the run ends, also when the library
// ends the process.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/compressor_map.h"

namespace ec::model {

inline constexpr const char* measured_flow_map_file = "komdat.measured.dat";
inline constexpr const char* measured_efficiency_map_file = "etadat.measured.dat";

// The compressor maps of a data directory (komdat.dat, etadat.dat) as the
// library will read them. Error names the file when a map does not read
// (the library's reason with it) or the flow map has no points at all, so
// that a run is refused before it starts; a missing map stays empty, for
// the library to report.
struct SourceMaps {
  std::optional<std::vector<MapLine>> flow, efficiency;
};
SourceMaps read_source_maps(const std::filesystem::path& source);

class RunDirectory {
 public:
  // A run directory for the data files of `source`; Error when it cannot be
  // made, or when a compressor map does not read as the library reads it
  // (or the flow map has no points at all). A map that reads but cannot be
  // prepared (not a map of proper speed lines, too large) is copied as it
  // is, and `note` says why; a missing data file stays missing, for the
  // library to report.
  static std::unique_ptr<RunDirectory> make(const std::filesystem::path& source);
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& note() const { return note_; }

 private:
  explicit RunDirectory(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
  std::string note_;
};

// A run directory for `source`, made the working directory; Error when it
// cannot be made or entered.
std::unique_ptr<RunDirectory> enter_run_directory(const std::filesystem::path& source);

// The flow map the library reads from the working directory: prepared
// from the measured maps beside it when they are there, with the measured
// surge ends; otherwise komdat.dat as it is. Error, the library's message,
// when a file does not read.
CompressorMap working_directory_compressor_map();

// The measured lines of the flow and efficiency maps in the working
// directory (the measured maps beside prepared ones, else komdat.dat and
// etadat.dat), for plots; empty where a file is unreadable.
struct MeasuredMaps {
  std::vector<MapLine> flow, efficiency;
};
MeasuredMaps working_directory_measured_maps();

}  // namespace ec::model
