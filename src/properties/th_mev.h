// th_mEV: pressure and temperature of a charge from its mass, fuel mass,
// internal energy and volume, by interpolation in an energy table of
// gasprop built at the first call.
#pragma once

#include <array>
#include <cstdint>

#include "core/types.h"

namespace ec::properties {

// Internal energy U[j][i] (J/kg) at x_j = j dx (j = 0..9, dx = 1/9 at single
// precision) and T_i = 100 i K (i = 0..40), p = 1e5 Pa, and the gas
// constant R[j] at 4000 K. rises[j]: every row interpolated between rows j
// and j + 1 rises from end to end (always so in mode 0), so the search may
// walk to the interval from a guess.
// start[j][b] and per_bucket[j]: a first guess of the interval in rows j
// and j + 1, from the bucket b = floor(e per_bucket[j]) of row j's energies
// (guess_buckets buckets from 0 to U[j][40]); the search corrects the guess,
// so a guess that is off only costs steps.
inline constexpr int guess_buckets = 128;
struct EnergyTable {
  std::array<std::array<double, 41>, 10> U{};
  std::array<double, 10> R{};
  std::array<bool, 9> rises{};
  std::array<std::array<std::uint8_t, guess_buckets>, 9> start{};
  std::array<double, 9> per_bucket{};
};

EnergyTable build_energy_table(std::int32_t mode);

// rises[j] of the table: rows j and j + 1 both rise at every step by a
// margin that no rounding of the interpolation between them can take away.
std::array<bool, 9> rising_row_pairs(const EnergyTable& t);

// Fills start and per_bucket from U.
void index_guesses(EnergyTable& t);

struct ChargeState {
  double p = 0;  // Pa
  double T = 0;  // K
  double x = 0;  // fuel parameter used, 0..1
};

ChargeState charge_state(const EnergyTable& table, double m, double mf, double U, double V, double fs);

// in: m, mf, U, V, mode, fs. out: p, T, x. The table is built at the first
// call of the process, in the mode of that call.
Vec<3> th_mev(const Vec<6>& in);

}  // namespace ec::properties
