#include "properties/th_mev.h"

#include <algorithm>
#include <cmath>

#include "core/catalogue.h"
#include "properties/gasprop.h"

namespace ec::properties {

namespace {

const double dx = sp(1.0f / 9.0f);  // row spacing in x, 0.1111111119389534

// Between rows j and j + 1 the interpolated step is (1 - w) dU_j + w dU_(j+1),
// and w lies within [-1e-6, 1 + 1e-6], so the step is at least
// min(dU_j, dU_(j+1)) - 1e-6 |dU_(j+1) - dU_j|; the rounding of each
// interpolated point is below 1e-15 of the largest magnitude involved, so a
// step above 1e-12 of it stays a rise.
bool rows_rise(const EnergyTable& t, std::size_t j) {
  const auto& a = t.U[j];
  const auto& b = t.U[j + 1];
  for (int i = 1; i <= 40; ++i) {
    const double da = a[i] - a[i - 1], db = b[i] - b[i - 1];
    const double largest = std::max({std::abs(a[i]), std::abs(a[i - 1]), std::abs(b[i]), std::abs(b[i - 1])});
    if (!(std::min(da, db) - 1e-6 * std::abs(db - da) > 1e-12 * largest)) return false;
  }
  return true;
}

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
  t.rises = rising_row_pairs(t);
  index_guesses(t);
  return t;
}

void index_guesses(EnergyTable& t) {
  for (std::size_t j = 0; j < t.start.size(); ++j) {
    const auto& U = t.U[j];
    // Buckets of width U_j(40) / guess_buckets from 0; none for a row that
    // does not end above 0.
    t.per_bucket[j] = U[40] > 0 && std::isfinite(U[40]) ? guess_buckets / U[40] : 0;
    for (int b = 0; b < guess_buckets; ++b) {
      // The interval of row j that holds the bucket's lower edge.
      const double e = t.per_bucket[j] > 0 ? b / t.per_bucket[j] : 0;
      int i = 1;
      while (i < 40 && !(e < U[i])) ++i;
      t.start[j][b] = static_cast<std::uint8_t>(i);
    }
  }
}

std::array<bool, 9> rising_row_pairs(const EnergyTable& t) {
  std::array<bool, 9> rises{};
  for (std::size_t j = 0; j < rises.size(); ++j) rises[j] = rows_rise(t, j);
  return rises;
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
  const auto& Uj = table.U[j];
  const auto& Uk = table.U[j + 1];
  // Ux(i) = U_j(i) + (U_(j+1)(i) - U_j(i)) w
  const auto Ux = [&](int i) { return Uj[i] + (Uk[i] - Uj[i]) * w; };
  const double Rx = table.R[j] + (table.R[j + 1] - table.R[j]) * w;

  // The interval i - 1..i that holds e: the first i of 1..39 with e < Ux(i),
  // else 40, so that below the row the first interval is extrapolated and
  // above it the last.
  int i = 1;
  if (table.rises[j]) {
    // A rising row: e < Ux(i) holds from one i on, so walking from the
    // bucket's guess to the first i where it holds (up while it fails, down
    // while it holds one below) finds the interval, interpolating only the
    // points it visits. NaN falls in bucket 0 and walks up to 40.
    const double q = e * table.per_bucket[j];
    const int b = q >= 0 ? (q < guess_buckets ? static_cast<int>(q) : guess_buckets - 1) : 0;
    i = table.start[j][b];
    while (i < 40 && !(e < Ux(i))) ++i;
    while (i > 1 && e < Ux(i - 1)) --i;
  } else {
    // Search only the part of the row that rises to its end: a table built
    // in mode 1 starts with two artificial points above the (negative)
    // burnt-gas energies.
    std::array<double, 41> row;
    for (int k = 0; k <= 40; ++k) row[k] = Ux(k);
    int lo = 40;
    while (lo > 0 && row[lo - 1] < row[lo]) --lo;
    lo = std::min(lo, 39);
    i = lo + 1;
    if (!(e < row[lo])) {
      while (i < 40 && !(e < row[i])) ++i;
    }
  }

  // T = ((e - Ux(i-1)) / (Ux(i) - Ux(i-1)) + (i - 1)) 100, p = m Rx T / V.
  const double U0 = Ux(i - 1), U1 = Ux(i);
  ChargeState s;
  s.T = ((e - U0) / (U1 - U0) + (i - 1)) * 100;
  s.p = ((m * Rx) * s.T) / V;
  s.x = x;
  return s;
}

Vec<3> th_mev(const Vec<6>& in) {
  using catalogue::input_index, catalogue::output_index;
  const double m = in[input_index("th_mEV", "m")], mf = in[input_index("th_mEV", "mf")];
  const double U = in[input_index("th_mEV", "U")], V = in[input_index("th_mEV", "V")];
  const double fs = in[input_index("th_mEV", "fs")];
  static const EnergyTable table = build_energy_table(to_int32(in[input_index("th_mEV", "mode")]));
  const ChargeState s = charge_state(table, m, mf, U, V, fs);
  Vec<3> out;
  out[output_index("th_mEV", "p")] = s.p;
  out[output_index("th_mEV", "T")] = s.T;
  out[output_index("th_mEV", "x")] = s.x;
  return out;
}

}  // namespace ec::properties
