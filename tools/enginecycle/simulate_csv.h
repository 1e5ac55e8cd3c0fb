// The CSV files of `simulate`: the crank-angle trace of the last cycle and
// the figures of every cycle, each a table of columns named with their
// units (csv.h): pressures in bar, the gas path's drops in kPa, the rest
// in SI units, angles in degrees, speeds in rpm.
#pragma once

#include <string>
#include <vector>

#include "csv.h"
#include "model/engine.h"

namespace ec::simulate {

// trace.csv's columns: cylinder 1's angle, each cylinder's quantities in
// columns of its own (p_cyl1_bar, p_cyl2_bar, ...), then the plenums and
// the turbocharger; `cylinders` of them.
std::vector<tool::Column<model::Sample>> trace_columns(int cylinders);
std::string trace_csv(const std::vector<model::Sample>& trace);

// cycles.csv's columns: one row per cycle.
const std::vector<tool::Column<model::CycleFigures>>& cycle_columns();
std::string cycles_csv(const std::vector<model::CycleFigures>& cycles);

}  // namespace ec::simulate
