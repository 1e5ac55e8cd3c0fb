// Positions of the twelve species in a composition vector: the species
// order of the twelve-species module (H, O, N, H2, OH, CO, NO, O2, H2O,
// CO2, N2, Ar), so compositions pass unchanged between the subsystems.
#pragma once

#include "species/species.h"

namespace ec::combustion {
namespace gas = ::ec::species;
}  // namespace ec::combustion
