// The CSV files of `simulate`: the crank-angle trace of the last cycle and
// the figures of every cycle.
#pragma once

#include <string>
#include <vector>

#include "model/engine.h"

namespace ec::simulate {

std::string trace_csv(const std::vector<model::Sample>& trace);
std::string cycles_csv(const std::vector<model::CycleFigures>& cycles);

}  // namespace ec::simulate
