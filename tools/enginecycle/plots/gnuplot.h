// Plots drawn by gnuplot (Debian's gnuplot-nox) from scripts written beside them.
#pragma once

#include <filesystem>
#include <string>

namespace ec::plots {

// Runs gnuplot on `script` in `dir`, drawing into `output`; false when it cannot be run or fails.
bool run_gnuplot(const std::filesystem::path& dir, const std::string& script, const std::string& output);

// The file gnuplot wrote is a whole SVG document (a full disk may leave
// it cut short although gnuplot ends well).
bool whole_svg(const std::filesystem::path& path);

}  // namespace ec::plots
