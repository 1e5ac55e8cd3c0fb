// Thdyp: properties of a twelve-species mixture at a given pressure and
// temperature, the composition used unnormalised.
#pragma once

#include "core/types.h"

namespace ec::species {

// in: p, T, x_1..x_12. out: R, cp, cv, u, h, s, rho.
Vec<7> thdyp(const Vec<14>& in);

}  // namespace ec::species
