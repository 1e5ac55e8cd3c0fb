#include "properties/th_mev.h"

#include <algorithm>

#include "properties/gasprop.h"

namespace ec::properties {

namespace {

const double dx = sp(1.0f / 9.0f);  // row spacing in x, 0.1111111119389534

}  // namespace

EnergyTable build_energy_table(std::int32_t mode) {
  EnergyTable t;
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i <= 40; ++i) {
      const GasProps g = gasprop(100000.0, 100.0 * i, j * dx, mode);
      t.U[j][i] = g.u;
      t.R[j] = g.R;  // ends as the 4000 K value
    }
    // Mode 0 evaluates everything below 200 K as 200 K: replace 0 K and 100 K.
    t.U[j][0] = 0;
    t.U[j][1] = t.U[j][2] * 0.5;
  }
  return t;
}

ChargeState charge_state(const EnergyTable& table, double m, double mf, double U, double V, double fs) {
  if (mf >= m) mf = m + sp(1e-10f);

  // x = phi clamped to [0, 1], phi = (mf / (m - mf)) / fs; NaN counts as 0.
  const double phi = (mf / (m - mf)) / fs;
  double x = phi == phi ? std::max(0.0, std::min(1.0, phi)) : 0.0;
  const double e = U / m;

  // Rows j and j + 1 around x, weight w of row j + 1.
  const int j = static_cast<int>(x / dx);
  const double w = (x - j * dx) / dx;
  std::array<double, 41> Ux;
  for (int i = 0; i <= 40; ++i) {
    Ux[i] = table.U[j][i] + (table.U[j + 1][i] - table.U[j][i]) * w;
  }
  const double Rx = table.R[j] + (table.R[j + 1] - table.R[j]) * w;

  // Search only the part of the row that rises to its end: a table built in
  // mode 1 starts with two artificial points above the (negative) burnt-gas
  // energies. Below that part the first interval is extrapolated, above the
  // table the last.
  int lo = 40;
  while (lo > 0 && Ux[lo - 1] < Ux[lo]) --lo;
  lo = std::min(lo, 39);
  int i = lo + 1;
  if (!(e < Ux[lo])) {
    while (i < 40 && !(e < Ux[i])) ++i;
  }

  // T = ((e - Ux[i-1]) / (Ux[i] - Ux[i-1]) + (i - 1)) 100, p = m Rx T / V.
  ChargeState s;
  s.T = ((e - Ux[i - 1]) / (Ux[i] - Ux[i - 1]) + (i - 1)) * 100;
  s.p = ((m * Rx) * s.T) / V;
  s.x = x;
  return s;
}

Vec<3> th_mev(const Vec<6>& in) {
  const double m = in[0], mf = in[1], U = in[2], V = in[3], fs = in[5];
  static const EnergyTable table = build_energy_table(to_int32(in[4]));
  const ChargeState s = charge_state(table, m, mf, U, V, fs);
  return {s.p, s.T, s.x};
}

}  // namespace ec::properties
