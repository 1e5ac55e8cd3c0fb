// What the floors of several subsystems share: the per-call counts of
// iterations recorded at setup, the mode-0 gas-property chains the flow
// routines need, and the nozzle flow function.
//
// Every floor is the dependent arithmetic the entry's results need: its
// transcendental calls, the divisions and square roots in the chains that
// produce the outputs, and its table lookups, on the same inputs, joined by
// only as many additions and multiplications as carry the dependencies.
// Clamps, range checks, cache bookkeeping and polynomial terms are left
// out. A bits floor keeps what the entry's frozen results are defined by
// (its iteration counts, its powers); a physics floor (floors.h) only what
// the same physics needs to its stated tolerance. Each floor's definition
// stands beside it.
#pragma once

#include <cmath>
#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "floors.h"
#include "enginecycle/catalogue.hpp"

namespace ecbench::floors {

using ec::catalogue::input_index;
using ec::catalogue::output_index;

// Counts of one input vector each, taken in the order the benchmark calls
// the vectors, so a running index stays in step with the calls.
template <class Count>
struct PerCall {
  std::vector<Count> count;
  std::size_t next = 0;
  const Count& take() {
    const Count& n = count[next];
    if (++next == count.size()) next = 0;
    return n;
  }
};

// Per-state data at stable addresses, alive for the whole run.
template <class T>
T& keep() {
  static std::deque<T> kept;
  return kept.emplace_back();
}

// The mode-0 correlation's chain to R, h, cp and cv: exp E and 13
// divisions, r = (1 - x)/C, E, q = e^E/theta, K = pa/theta, H, K/theta,
// Rm, J/theta, theta H/pa, R/T, R/p, the cv quotient and (by the caller)
// kappa = cp/cv.
struct Correlation {
  double pa, theta, theta2, C, r, E, q, K, B0, B1, J, H, Rm, R, h_hat, du_dp, dR_dp, cp, cv;

  Correlation(double p, double T, double x) {
    pa = 1.01972e-5 * p, theta = 0.001 * T, theta2 = theta * theta;
    C = 0.0698 * x + 1;
    r = (1 - x) / C;
    E = (0.008868 - 0.006131 * r) / theta2;
    q = std::exp(E) / theta;
    K = pa / theta;
    B0 = 2.77105e-4 - 9.00711e-5 * r, B1 = 6.42217e-4 - 9.8367e-5 * r;
    J = B1 - B0 * q;
    H = ((B0 * q * (2 + E) - B1) * K) / theta;
    const double D = 0.5 + r - (K / theta) * (B1 - 4 * B0 * q);
    Rm = 8314.7 * (0.3333333 * x + 4.773384) / (9.344254 * x + 138.2266);
    const double J_theta = J / theta;
    R = (J * K + 1) * Rm;
    h_hat = 3.5 + (0.13 - H) * theta;
    dR_dp = J_theta * Rm * 1.01972e-5;
    const double dR_dT = H * Rm * 0.001;
    du_dp = (T * Rm) * ((-theta * H / pa) - J_theta) * 1.01972e-5;
    const double du_dT = ((h_hat - 1) + (D - H) * theta) * Rm;
    cp = Rm * (h_hat + theta * D);
    cv = du_dT + du_dp * (dR_dT + R / T) / (R / p - dR_dp);
  }
};

// Mode-0 properties R, h and kappa, what a flow routine takes.
struct FlowProps {
  double R, h, kappa;
};

inline FlowProps flow_properties(double p, double T, double x) {
  const Correlation c(p, T, x);
  return {c.R, c.h_hat * (T * c.Rm), c.cp / c.cv};
}

// Mode-0 enthalpy alone: exp E and 6 divisions, r, E, q, K, H and Rm.
inline double enthalpy(double p, double T, double x) {
  const double pa = 1.01972e-5 * p, theta = 0.001 * T;
  const double r = (1 - x) / (0.0698 * x + 1);
  const double E = (0.008868 - 0.006131 * r) / (theta * theta);
  const double q = std::exp(E) / theta;
  const double K = pa / theta;
  const double B0 = 2.77105e-4 - 9.00711e-5 * r, B1 = 6.42217e-4 - 9.8367e-5 * r;
  const double H = ((B0 * q * (2 + E) - B1) * K) / theta;
  const double Rm = 8314.7 * (0.3333333 * x + 4.773384) / (9.344254 * x + 138.2266);
  return (3.5 + (0.13 - H) * theta) * (T * Rm);
}

// The nozzle flow function psi(P, kappa): the critical ratio
// 1 / (2/(k+1))^(k/(k-1)) (3 divisions, pow), then below 1.01 the linear
// piece (the flow function at 1.01: 3 divisions, 2 pow, sqrt), up to the
// critical ratio sqrt(2k/(k-1) (P^(-2/k) - P^(-(k+1)/k))) (3 divisions, 2
// pow, sqrt), above it sqrt(k (2/(k+1))^((k+1)/(k-1))) (2 divisions, pow,
// sqrt).
inline double nozzle(double P, double k) {
  const double Pc = 1 / std::pow(2 / (k + 1), k / (k - 1));
  if (P <= Pc) {
    const double Ps = P <= 1.01 ? 1.01 : P;
    const double psi = std::sqrt(2 * k / (k - 1) * (std::pow(Ps, -2 / k) - std::pow(Ps, -(k + 1) / k)));
    return P <= 1.01 ? 100 * (P - 1) * psi : psi;
  }
  return std::sqrt(k * std::pow(2 / (k + 1), (k + 1) / (k - 1)));
}

// The same flow function to the physics' tolerance, with its powers of P
// as one exponential of ln P: a = P^(-1/k) = exp(-ln P / k) gives
// P^(-2/k) - P^(-(k+1)/k) = a (a - 1/P); the critical ratio's test
// ln P > -k/(k-1) ln(2/(k+1)) and the choked value
// sqrt(k exp((k+1)/(k-1) ln(2/(k+1)))) share one logarithm. One log and
// one exp on each branch besides that log, in place of three pow; the low
// bits differ from the powers' (about 1e-14).
inline double nozzle_physics(double P, double k) {
  const double L2 = std::log(2 / (k + 1));
  const double lnP = P <= 1.01 ? 0.009950330853168092 : std::log(P);  // ln 1.01 for the linear piece
  if (lnP * (k - 1) <= -k * L2) {
    const double a = std::exp(-lnP / k);
    const double Ps = P <= 1.01 ? 1.01 : P;
    const double psi = std::sqrt(2 * k / (k - 1) * (a * (a - 1 / Ps)));
    return P <= 1.01 ? 100 * (P - 1) * psi : psi;
  }
  return std::sqrt(k * std::exp((k + 1) / (k - 1) * L2));
}

// The check of nozzle_physics on a state of `entry` (kvo_valve or
// kvo_turbin, whose inputs share the names pa, pb, Ta, Tb, xa, xb and
// mode): over the state's calls, the largest difference from the library's
// own flow function at the pressure ratio and the upstream kappa each call
// takes, relative to the largest flow function of the state.
double flow_function_deviation(const State& s, std::string_view entry);

// The floors of each subsystem; a null kernel for a state of another one.
Floor properties(const State& s);
Floor species(const State& s);
Floor fuel_air_equilibrium(const State& s);
Floor combustion(const State& s, EntryFn entry);
Floor turbo(const State& s);
Floor valves(const State& s);
Floor cycle(const State& s);

}  // namespace ecbench::floors
