// kvo_comres: quasi-steady turbocharger compressor from a flow map and an
// efficiency map (komdat.dat and etadat.dat, read at the first call).
#pragma once

#include "core/types.h"

namespace ec::turbo {

// in: p1, p2, x1, x2, T1, (not read), omega, mode, F.
// out: torque, mdot, mdot, fuel part, fuel part, mdot h1, mdot h2, Q.
Vec<8> kvo_comres(const Vec<9>& in);

}  // namespace ec::turbo
