// Whether the library's fuel and air data (fuelairc.dat, read by the
// species tables of gas_mode = 1) describe the fuel and air of the engine
// description: the library answers for its own file, so the model reads
// none of it itself.
#pragma once

#include <string>

#include "model/config.h"
#include "model/library.h"

namespace ec::model {

// Relative difference of the gas constants (air, and the products of
// stoichiometric combustion) beyond which the two descriptions differ.
// The library's and the model's molar masses differ by up to 1e-4.
constexpr double fuel_data_tolerance = 1e-3;

// Passes when gas_mode is 0 or the library's mode-1 gas constants of air
// (fuel parameter 0) and of stoichiometric burnt gas (1) agree with those
// of fuel_C, fuel_H, fuel_O, fuel_N, air_N2_per_O2 and air_Ar_per_O2;
// otherwise throws Error naming both. Calls th_PT in mode 1, which reads
// fuelairc.dat from the working directory.
void check_fuel_data(const EngineConfig& c, const Library& lib);

}  // namespace ec::model
