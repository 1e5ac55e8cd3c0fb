// The plots of a `simulate` run: line plots of the last cycle and of the
// cycles as SVG, and the compressor map as a gnuplot script.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/config.h"
#include "model/engine.h"

namespace ec::plots {

// The file name gnuplot draws compressor_map.svg from.
inline constexpr const char* compressor_map_script_name = "compressor_map.gp";

// Every plot file of the run, by name: the SVG plots, and the compressor
// map's gnuplot script when the run has a map.
std::vector<std::pair<std::string, std::string>> simulate_plots(const model::EngineConfig& c,
                                                                const model::RunResult& run);

}  // namespace ec::plots
