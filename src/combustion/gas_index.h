// Positions of the twelve species in a composition vector of this subsystem:
// H, O, N, H2, OH, CO, NO, O2, H2O, CO2, N2, Ar.
#pragma once

#include <cstddef>

namespace ec::combustion::gas {

enum Index : std::size_t { H, O, N, H2, OH, CO, NO, O2, H2O, CO2, N2, Ar, count };

}  // namespace ec::combustion::gas
