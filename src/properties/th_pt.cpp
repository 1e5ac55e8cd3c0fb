#include "properties/th_pt.h"

#include "properties/gasprop.h"

namespace ec::properties {

Vec<14> th_pt(const Vec<4>& in) {
  const double p = in[0], T = in[1], x = in[2];
  std::int32_t mode = to_int32(in[3]);
  const GasProps g = gasprop(p, T, x, mode);
  return {p / (T * g.R), g.cp,    g.cv,    g.u,     g.h,     g.s,     g.R,
          g.kappa,       g.du_dp, g.du_dT, g.du_dx, g.dR_dp, g.dR_dT, g.dR_dx};
}

}  // namespace ec::properties
