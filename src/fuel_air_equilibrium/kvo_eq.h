// Model: equilibrium of fuel-air products, Newton-Raphson on four major
// species in single precision; not the combustion-gas equilibrium of kvo_N_CG.
//
// kvo_eq: equilibrium composition of the products of a fuel CnHmOlNk burnt
// with air, at given pressure, temperature and equivalence ratio.
//
// Seven dissociation equilibria fix the minor species H, O, N, OH, NO, H2O
// and CO2 from the major species H2, CO, O2 and N2; the hydrogen, oxygen and
// nitrogen balances relative to carbon and the sum of the fractions fix the
// major species. A one-variable oxygen balance gives the starting point and
// a four-variable Newton-Raphson iteration solves the balances. Much of it
// runs in single precision, as the quantities below are typed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/types.h"

namespace ec::equilibrium {

// Status codes, delivered in the output "status".
enum Status : std::int32_t {
  ok = 0,
  outside_window = 1,  // T not strictly between 600 K and 4000 K
  no_valid_result = 2,  // no carbon, or a result that is not finite or does not sum to 1
  no_bracket = 3,      // the bracket search for y_O2 passed below 1e-30
  singular = 4,        // no usable pivot, or J(4,4) = 0 after elimination
  not_positive = 5,    // y_H2, y_O2 or y_N2 not positive, or y_CO < 0 at convergence
};

// Charge per mole of fuel and element ratios per carbon atom (n != 0).
struct Charge {
  float phi = 0;    // phi' = max(phi, 0.0005), rounded to single precision
  float nu_O2 = 0;  // moles of O2 per mole of fuel
  float nu_N2 = 0;  // moles of N2 per mole of fuel
  float nu_Ar = 0;  // moles of Ar per mole of fuel
  float N_O = 0;    // oxygen atoms per mole of fuel
  float r_H = 0, r_O = 0, r_N = 0, r_Ar = 0;  // H, O, N atoms and Ar per carbon atom
  float N_p = 0;    // estimated moles of products per mole of fuel, complete combustion
  float f = 0;      // 1 / N_p
};
Charge charge(double phi, double m, double n, double k, std::int32_t l);

// Pressure-corrected equilibrium constants: y_H = k1 sqrt(y_H2),
// y_O = k2 sqrt(y_O2), y_N = k3 sqrt(y_N2), y_OH = k4 sqrt(y_H2 y_O2),
// y_NO = k5 sqrt(y_O2 y_N2), y_H2O = k6 y_H2 sqrt(y_O2),
// y_CO2 = k7 y_CO sqrt(y_O2).
struct Constants {
  float k1, k2, k3, k4, k5, k6, k7;
};
Constants equilibrium_constants(double p, double T);

using Matrix4 = std::array<std::array<double, 4>, 4>;
using Vector4 = std::array<double, 4>;

// a x = b by Gaussian elimination with partial pivoting only for a diagonal
// element below 1e-5 in magnitude; nothing when a column has no non-zero
// pivot or the last diagonal element ends exactly zero.
std::optional<Vector4> solve_linear(Matrix4 a, Vector4 b);

struct Result {
  // y_H .. y_Ar in species order, moles of fuel per mole of products, status.
  Vec<14> out{};
  Status status = ok;
  int iterations = 0;      // Newton-Raphson iterations, 50 unless it ends early
  int computed = 0;        // of those computed: fewer once an iterate repeats
  int bracket_steps = 0;   // decades the oxygen-balance bracket went down
  int newton_steps = 0;    // Newton steps on the oxygen balance
  bool converged = false;  // ended on four exactly zero corrections
};

// p in Pa, T in K, phi, then hydrogen, carbon, nitrogen and oxygen atoms per
// fuel molecule. The iteration stops computing once an iterate repeats bit
// for bit, which changes no result; stop_at_repeat = false computes every
// iteration, to show that. It ends (converged) on four relative
// corrections |delta_j / y_j| of at most `stop`: 0, exactly zero, is the
// entry's rule; a larger one gives the same equilibrium to about that
// tolerance in fewer iterations (for the benchmark's floors).
Result solve(double p, double T, double phi, double m, double n, double k, std::int32_t l,
             bool stop_at_repeat = true, double stop = 0);

// in: p, T, phi, m, n, k, l (truncated by the entry). out: y_H .. y_Ar,
// moles of fuel per mole of products, status.
Vec<14> kvo_eq(const Vec<7>& in);

}  // namespace ec::equilibrium
