// A gas volume (cylinder charge or plenum): its conserved contents, the
// state th_mEV gives for them, and property look-ups through th_PT.
#pragma once

#include "model/library.h"

namespace ec::model {

// What every gas component needs of the library and the fuel.
struct GasContext {
  const Library* lib = nullptr;
  double mode = 0;  // property mode
  double fs = 0;    // stoichiometric fuel-air mass ratio
};

struct Gas {
  double m = 0, mf = 0, U = 0, V = 0;  // kg, kg of burnt fuel, J, m3
  double p = 0, T = 0, x = 0;          // from th_mEV
};

// Rates of change of a volume's contents, per second.
struct Flow {
  double m = 0, mf = 0, H = 0;  // kg/s, kg/s of burnt fuel, W
};

struct Rates {
  double m = 0, mf = 0, U = 0;  // kg/s, kg/s, W
};

// Moves a flow out of one volume into the other.
inline void transfer(Rates& from, Rates& to, const Flow& f) {
  from.m -= f.m;
  from.mf -= f.mf;
  from.U -= f.H;
  to.m += f.m;
  to.mf += f.mf;
  to.U += f.H;
}

// p, T and x of the contents, from th_mEV.
void evaluate(const GasContext& k, Gas& g);

struct Props {
  double R = 0, u = 0, h = 0, cp = 0, kappa = 0;
};
Props props(const GasContext& k, double p, double T, double x, double mode);

// A volume filled with gas of fuel parameter x at p and T.
Gas fill(const GasContext& k, double p, double T, double x, double V);

// The contents advanced by `dt` at the given rates.
Gas advanced(const Gas& g, const Rates& r, double dt);

// False when the state is not a gas any more (the run diverged).
bool sound(const Gas& g);

}  // namespace ec::model
