#include "properties/gasprop.h"

#include "properties/mixture.h"

namespace ec::properties {

namespace {

// A mode other than 0 or 1 is written back as 0. True for mode 0.
bool correlation_mode(std::int32_t& mode) {
  if (mode < 0 || mode > 1) mode = 0;
  return mode == 0;
}

// kappa = cp / (cp - R) of the species-table mixture.
double mixture_kappa(const MixtureProps& m) { return m.cp / (m.cp - m.R); }

}  // namespace

GasProps gasprop(double p, double T, double x, std::int32_t& mode, std::int32_t& status) {
  if (correlation_mode(mode)) {
    status = 0;
    return correlation(p, T, x);
  }
  // Species tables: ideal mixture, so no pressure slopes; cp from R + cv.
  const MixtureProps m = species_mixture(p, T, x);
  GasProps g;
  g.R = m.R;
  g.cp = m.R + m.cv;
  g.cv = m.cv;
  g.u = m.u;
  g.h = m.h;
  g.s = m.s;
  g.kappa = mixture_kappa(m);
  g.du_dp = 0;
  g.du_dT = m.cv;
  g.du_dx = m.du_dx;
  g.dR_dp = 0;
  g.dR_dT = 0;
  g.dR_dx = m.dR_dx;
  return g;
}

GasProps gasprop(double p, double T, double x, std::int32_t& mode) {
  std::int32_t status = 0;
  return gasprop(p, T, x, mode, status);
}

double gasprop_enthalpy(double p, double T, double x, std::int32_t& mode) {
  if (correlation_mode(mode)) return correlation_enthalpy(p, T, x);
  return species_mixture(p, T, x).h;
}

FlowProps gasprop_flow(double p, double T, double x, std::int32_t& mode) {
  if (correlation_mode(mode)) return correlation_flow(p, T, x);
  const MixtureProps m = species_mixture(p, T, x);
  return {m.R, m.h, mixture_kappa(m)};
}

}  // namespace ec::properties
