// Figures of the fuel, derived once from its formula and the air make-up.
#pragma once

#include "model/config.h"

namespace ec::model {

struct FuelFigures {
  double molar_mass = 0;     // kg/kmol
  double o2_demand = 0;      // mol O2 per mol fuel for complete combustion
  double fs = 0;             // stoichiometric fuel-air mass ratio
  double afr_stoich = 0;     // 1 / fs
  double hhv = 0;            // J/kg, higher heating value
  double lhv = 0;            // J/kg, lower heating value (water as vapour)
};

FuelFigures fuel_figures(const EngineConfig& c);

}  // namespace ec::model
