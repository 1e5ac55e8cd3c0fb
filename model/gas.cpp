#include "model/gas.h"

#include <cmath>

namespace ec::model {

void evaluate(const GasContext& k, Gas& g) {
  decltype(k.lib->th_mEV)::In in{};
  in[EC_IN(th_mEV, "m")] = g.m;
  in[EC_IN(th_mEV, "mf")] = g.mf;
  in[EC_IN(th_mEV, "U")] = g.U;
  in[EC_IN(th_mEV, "V")] = g.V;
  in[EC_IN(th_mEV, "mode")] = k.mode;
  in[EC_IN(th_mEV, "fs")] = k.fs;
  const auto s = k.lib->th_mEV(in);
  g.p = s[EC_OUT(th_mEV, "p")];
  g.T = s[EC_OUT(th_mEV, "T")];
  g.x = s[EC_OUT(th_mEV, "x")];
}

Props props(const GasContext& k, double p, double T, double x, double mode) {
  decltype(k.lib->th_PT)::In in{};
  in[EC_IN(th_PT, "p")] = p;
  in[EC_IN(th_PT, "T")] = T;
  in[EC_IN(th_PT, "x")] = x;
  in[EC_IN(th_PT, "mode")] = mode;
  const auto o = k.lib->th_PT(in);
  return {o[EC_OUT(th_PT, "R")], o[EC_OUT(th_PT, "u")], o[EC_OUT(th_PT, "h")], o[EC_OUT(th_PT, "cp")],
          o[EC_OUT(th_PT, "kappa")]};
}

Gas fill(const GasContext& k, double p, double T, double x, double V) {
  const Props pr = props(k, p, T, x, k.mode);
  Gas g;
  g.V = V;
  g.m = p * V / (pr.R * T);
  // fuel share of the mass: mf / m = x fs / (1 + x fs)
  g.mf = g.m * x * k.fs / (1 + x * k.fs);
  g.U = g.m * pr.u;
  return g;
}

Gas advanced(const Gas& g, const Rates& r, double dt) {
  Gas n = g;
  n.m += r.m * dt;
  n.mf += r.mf * dt;
  n.U += r.U * dt;
  return n;
}

bool sound(const Gas& g) {
  return g.m > 0 && std::isfinite(g.U) && std::isfinite(g.p) && g.p > 0 && g.T > 50 && g.T < 6000;
}

}  // namespace ec::model
