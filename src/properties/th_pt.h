// th_PT: gasprop at the host's pressure, temperature and fuel parameter.
#pragma once

#include "core/types.h"

namespace ec::properties {

// in: p, T, x, mode. out: density (from the unclamped p and T), cp, cv, u,
// h, s, R, kappa, du/dp, du/dT, du/dx, dR/dp, dR/dT, dR/dx.
Vec<14> th_pt(const Vec<4>& in);

}  // namespace ec::properties
