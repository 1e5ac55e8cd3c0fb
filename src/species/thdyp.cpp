#include "species/thdyp.h"

#include "species/species.h"

namespace ec::species {

Vec<7> thdyp(const Vec<14>& in) {
  const double p = in[0], T = in[1];
  Composition x;
  for (std::size_t i = 0; i < count; ++i) x[i] = in[2 + i];
  const Mixture mix = mixture_constants(x);
  const Properties pr = properties(x, mix, T);
  // rho = p / (R T)
  const double rho = p / (mix.R * T);
  return {mix.R, pr.cp, pr.cv, pr.u, pr.h, pr.s, rho};
}

}  // namespace ec::species
