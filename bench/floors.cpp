// The floor kernels. Each reads its inputs from the input vector and writes
// what it computes to the output vector, like an entry; the benchmark calls
// it through a function pointer, so the floor pays the call an entry pays.
// What a floor leaves out (clamps, range checks, cache bookkeeping, the
// arithmetic around the transcendental functions where the text of the
// floor says so) is what the ratio entry/floor measures.
//
// Tables the floors interpolate in are the library's own (built by the
// core from the same data files) or, where only the number of operations
// matters, stand-ins of the same shape.
#include "floors.h"

#include <array>
#include <cmath>
#include <string_view>

#include <algorithm>
#include <deque>
#include <vector>

#include "combustion/composition.h"
#include "combustion/wiebe.h"
#include "fuel_air_equilibrium/kvo_eq.h"
#include "properties/fuelair.h"
#include "properties/th_mev.h"
#include "species/charge.h"
#include "species/species.h"
#include "turbo/compressor_map.h"
#include "valves/valves.h"

namespace ecbench {

namespace {

using ec::properties::kSpeciesCount;
using Species = std::array<double, kSpeciesCount>;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

int nothing(const double*, void*, double*) { return 0; }

// ---- gas properties, mode 0: one exponential and two logarithms --------

// The exponent E of the real-gas term from T and x, then e^E, ln T, ln pa.
int correlation_floor(const double* in, void*, double* out) {
  const double p = in[0], T = in[1], x = in[2];
  const double theta = 0.001 * T;
  const double r = (1 - x) / (0.0698 * x + 1);
  const double E = (0.008868 - 0.006131 * r) / (theta * theta);
  out[0] = std::exp(E);
  out[1] = std::log(T);
  out[2] = std::log(1.01972e-5 * p);
  return 0;
}

// ---- gas properties, mode 1 --------------------------------------------
//
// The steps of the species-table mixture a state cannot skip: the
// composition when x changes (and the logarithms of its fractions), the
// species interpolation when T changes (and argon's logarithm), ln(p/p0)
// when p changes, the entropy terms when any of them changes, and always
// the mixing sums and the per-mass divisions.

constexpr int kPoints = 41;
const double Ru = 8314.4;

struct SpeciesTables {
  std::array<std::array<float, kPoints>, 6> H, cp, s0;
};

SpeciesTables stand_in_tables() {
  SpeciesTables t;
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < kPoints; ++i) {
      t.H[k][i] = static_cast<float>(-50 + 0.8 * i + k);
      t.cp[k][i] = static_cast<float>(7 + 0.05 * i + 0.1 * k);
      t.s0[k][i] = static_cast<float>(40 + 0.6 * i + k);
    }
  }
  return t;
}

const SpeciesTables tables = stand_in_tables();
const double molar_mass[kSpeciesCount] = {31.999, 18.016, 44.01, 28.013, 28.011, 2.016, 39.944};

struct Mixture {
  Species y{}, dy{}, ln_y{};
  Species H{}, cp{}, s0{};
  Species sigma{};
  double lambda = 0;
};

void composition(const ec::properties::FuelAirTable& t, double x, Mixture& m) {
  const int s = x <= 1 ? 0 : x <= t.X1 ? 1 : 2;
  const double beta = 1 / (x * t.d[s] + t.c[s]);
  for (int k = 0; k < kSpeciesCount; ++k) {
    m.y[k] = (x * t.b[s][k] + t.a[s][k]) * beta;
    m.dy[k] = (t.b[s][k] - m.y[k] * t.d[s]) * beta;
    if (m.y[k] > 0) m.ln_y[k] = std::log(m.y[k]);
  }
}

void species(double T, Mixture& m) {
  const double xi = T * 0.01;
  const int i = static_cast<int>(xi);
  const double f = xi - i;
  for (int k = 0; k < 6; ++k) {
    m.H[k] = (tables.H[k][i] + (tables.H[k][i + 1] - tables.H[k][i]) * f) * 4.184e6;
    m.cp[k] = (tables.cp[k][i] + (tables.cp[k][i + 1] - tables.cp[k][i]) * f) * 4184;
    m.s0[k] = (tables.s0[k][i] + (tables.s0[k][i + 1] - tables.s0[k][i]) * f) * 4184;
  }
  m.H[6] = 0.0049682 * T * 4.184e6;
  m.cp[6] = 4.9682 * 4184;
  m.s0[6] = (4.9682 * std::log(T / 293.15) + 36.9822) * 4184;
}

void entropy_terms(Mixture& m) {
  for (int k = 0; k < kSpeciesCount; ++k) m.sigma[k] = m.y[k] > 0 ? m.s0[k] - (m.lambda + m.ln_y[k]) * Ru : 0;
}

// The mixing sums, the per-mass results and, for th_PT, kappa and the
// density: ten divisions.
void mix(const Mixture& m, double p, double T, double* out) {
  double M = 0, Hm = 0, Sm = 0, CPm = 0, dM = 0, dH = 0;
  for (int k = 0; k < kSpeciesCount; ++k) {
    M += m.y[k] * molar_mass[k];
    Hm += m.y[k] * m.H[k];
    Sm += m.y[k] * m.sigma[k];
    CPm += m.y[k] * m.cp[k];
    dM += molar_mass[k] * m.dy[k];
    dH += m.H[k] * m.dy[k];
  }
  const double R = Ru / M;
  const double u = (Hm - T * Ru) / M;
  out[0] = R;
  out[1] = Hm / M;
  out[2] = u;
  out[3] = Sm / M;
  out[4] = CPm / M;
  out[5] = (CPm - Ru) / M;
  out[6] = (dM * R) / (0 - M);
  out[7] = (dH - u * dM) / M;
  out[8] = out[4] / (out[4] - R);
  out[9] = p / (T * R);
}

const ec::properties::FuelAirTable* fuel_air = nullptr;
Mixture held_for_repeat, held_for_T_sweep, held_for_x_sweep;

int mixture_repeated_floor(const double* in, void*, double* out) {
  mix(held_for_repeat, in[0], in[1], out);
  return 0;
}

int mixture_T_sweep_floor(const double* in, void*, double* out) {
  Mixture& m = held_for_T_sweep;
  species(in[1], m);
  entropy_terms(m);
  mix(m, in[0], in[1], out);
  return 0;
}

int mixture_x_sweep_floor(const double* in, void*, double* out) {
  Mixture& m = held_for_x_sweep;
  composition(*fuel_air, in[2], m);
  entropy_terms(m);
  mix(m, in[0], in[1], out);
  return 0;
}

int mixture_uncached_floor(const double* in, void*, double* out) {
  Mixture m;
  composition(*fuel_air, in[2], m);
  species(in[1], m);
  m.lambda = std::log(in[0] / 100000);
  entropy_terms(m);
  mix(m, in[0], in[1], out);
  return 0;
}

// The fixed parts of a state (its first input vector) computed once.
Mixture held_at(const double* in) {
  Mixture m;
  composition(*fuel_air, in[2], m);
  species(in[1], m);
  m.lambda = std::log(in[0] / 100000);
  entropy_terms(m);
  return m;
}

// ---- th_mEV: one 41-point interpolation and one linear search ----------

ec::properties::EnergyTable energy_table;

int energy_table_floor(const double* in, void*, double* out) {
  const double m = in[0], mf = in[1], U = in[2], V = in[3], fs = in[5];
  const double dx = static_cast<double>(1.0f / 9.0f);
  const double phi = (mf / (m - mf)) / fs;
  const double x = phi < 0 ? 0 : phi > 1 ? 1 : phi;
  const double e = U / m;
  const int j = static_cast<int>(x / dx);
  const double w = (x - j * dx) / dx;
  double Ux[kPoints];
  for (int i = 0; i < kPoints; ++i) Ux[i] = energy_table.U[j][i] + (energy_table.U[j + 1][i] - energy_table.U[j][i]) * w;
  const double Rx = energy_table.R[j] + (energy_table.R[j + 1] - energy_table.R[j]) * w;
  int i = 1;
  while (i < kPoints - 1 && !(e < Ux[i])) ++i;
  const double T = ((e - Ux[i - 1]) / (Ux[i] - Ux[i - 1]) + (i - 1)) * 100;
  out[0] = ((m * Rx) * T) / V;
  out[1] = T;
  out[2] = x;
  return 0;
}

// ---- valves --------------------------------------------------------------

ec::valves::AreaTable intake_scan, exhaust_scan;

// One interpolation between two scan points.
double scan_area(const ec::valves::AreaTable& t, double phi) {
  if (phi <= t.phi1 || phi >= t.phi2) return 0;
  const double s = ((t.n - 1) * phi + t.phi2 - t.n * t.phi1) / (t.phi2 - t.phi1);
  const int n = static_cast<int>(s);
  return (t.area_mm2[n - 1] + (t.area_mm2[n] - t.area_mm2[n - 1]) * (s - n)) * 1e-6;
}

int intake_area_floor(const double* in, void*, double* out) {
  out[0] = scan_area(intake_scan, in[0]);
  return 0;
}

int exhaust_area_floor(const double* in, void*, double* out) {
  out[0] = scan_area(exhaust_scan, in[0]);
  return 0;
}

// The upstream state's transcendental function (the exponential of the
// correlation; R, h and kappa need no logarithm), then the nozzle's: the
// critical ratio's power, the flow function's powers and square root, and
// sqrt(R T).
struct Upstream {
  double kappa, R;
};

Upstream upstream_floor(double p, double T, double x, double* out) {
  const double theta = 0.001 * T;
  const double r = (1 - x) / (0.0698 * x + 1);
  const double E = (0.008868 - 0.006131 * r) / (theta * theta);
  (void)p;
  out[3] = std::exp(E);
  return {1.3 + 1e-3 * out[3], 287 + 1e-3 * r};
}

int valve_subcritical_floor(const double* in, void*, double* out) {
  const double P = in[0] / in[1];
  const Upstream g = upstream_floor(in[0], in[4], in[2], out);
  const double k = g.kappa;
  out[1] = 1 / std::pow(2 / (k + 1), k / (k - 1));
  const double psi = std::sqrt(2 * k / (k - 1) * (std::pow(P, -2 / k) - std::pow(P, -(k + 1) / k)));
  out[0] = in[6] * in[0] / std::sqrt(g.R * in[4]) * psi;
  return 0;
}

int valve_choked_floor(const double* in, void*, double* out) {
  const Upstream g = upstream_floor(in[0], in[4], in[2], out);
  const double k = g.kappa;
  out[1] = 1 / std::pow(2 / (k + 1), k / (k - 1));
  const double psi = std::sqrt(k * std::pow(2 / (k + 1), (k + 1) / (k - 1)));
  out[0] = in[6] * in[0] / std::sqrt(g.R * in[4]) * psi;
  return 0;
}

// ---- cycle trackers: the comparisons and the one subtraction -------------

struct Growth {
  double threshold = 3.14159, stored = 0, last = 0;
};
Growth growth_nopc, growth_mip;

double grow(Growth& g, double angle, double cumulative) {
  if (angle > g.threshold) {
    g.threshold = angle + 12.56636;
    g.last = cumulative - g.stored;
    g.stored = cumulative;
  }
  return g.last;
}

int nopc_floor(const double* in, void*, double* out) {
  out[0] = grow(growth_nopc, in[0], in[1]);
  return 0;
}

int mip_floor(const double* in, void*, double* out) {
  out[0] = grow(growth_mip, in[0], in[1]);
  return 0;
}

struct PeakFloor {
  double low, high, threshold;
  double running, running_angle = 0, published, published_angle = 0, last_step = -1;
  bool fresh = true;
};
PeakFloor peak_T{350, 420, 700, 1500, 0, 1500}, peak_p{350, 400, 500000, 15e6, 0, 15e6};

void peak(PeakFloor& s, const double* in, double* out) {
  if (in[0] > s.last_step) {
    if (in[1] > s.low && in[1] < s.high && in[2] > s.threshold) {
      if (s.fresh) s.published = s.running, s.published_angle = s.running_angle, s.running = 0, s.fresh = false;
      if (in[2] > s.running) s.running = in[2], s.running_angle = in[1];
    } else {
      s.fresh = true;
    }
    s.last_step = in[0];
  }
  out[0] = s.published;
  out[1] = s.published_angle;
}

int tfimax_floor(const double* in, void*, double* out) {
  peak(peak_T, in, out);
  return 0;
}

int pfimax_floor(const double* in, void*, double* out) {
  peak(peak_p, in, out);
  return 0;
}

double sample = 0;

int ffmax_floor(const double* in, void*, double* out) {
  if (in[0] > 500 && in[0] < 505) sample = in[1];
  out[0] = sample;
  return 0;
}


// ---- per-call counts -----------------------------------------------------
//
// Floors whose work depends on how many passes an iteration takes read the
// count of each input vector from a list recorded at setup; the benchmark
// calls a floor once per vector in order, so a running index stays in step.

struct PerCall {
  std::vector<int> count;
  std::size_t next = 0;
  int take() {
    const int n = count[next];
    if (++next == count.size()) next = 0;
    return n;
  }
};

// ---- twelve-species thermodynamics ---------------------------------------

using ec::species::count;

// The mixture constants M, R and Q of a composition.
struct SpeciesMixture {
  double M, R, Q;
};

SpeciesMixture species_constants(const double* x) {
  double M = 0;
  for (std::size_t i = 0; i < count; ++i) M += x[i] * ec::species::molar_mass[i];
  const double R = ec::species::Ru / M;
  double Q = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Q += x[i] * (R * ec::species::formation_temperature[i] - ec::species::zero_point_enthalpy[i] / M);
  }
  return {M, R, Q};
}

// The coefficient sums A1..A(n) of the range that T selects.
template <std::size_t n>
std::array<double, n> sums(const double* x, double T) {
  const auto& range = T < 1000 ? ec::species::low_range : ec::species::high_range;
  std::array<double, n> A{};
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < n; ++k) A[k] += x[i] * range[i][k];
  }
  return A;
}

// Per-state data of the floors, kept at stable addresses.
std::deque<PerCall> per_call_lists;

PerCall& new_per_call() { return per_call_lists.emplace_back(); }

// th_MEP, th_MEV2: the normalisation and the mixture constants once, then
// per Newton pass the coefficient sums, one square and two powers.
int solver_floor(const double* in, void* context, double* out) {
  PerCall& solver_passes = *static_cast<PerCall*>(context);
  double x[count];
  double S = 0;
  for (std::size_t i = 0; i < count; ++i) S += in[i];
  for (std::size_t i = 0; i < count; ++i) x[i] = in[i] / S;
  const SpeciesMixture mix = species_constants(x);
  const double e = in[13] / in[12];
  double T = in[15], dT = 0;
  for (int pass = solver_passes.take(); pass > 0; --pass) {
    T -= dT;
    const auto A = sums<6>(x, T);
    const double T2 = T * T, T3 = std::pow(T, 3.0), T4 = std::pow(T, 4.0);
    const double h = A[0] + A[1] * T / 2 + A[2] * T2 / 3 + A[3] * T3 / 4 + A[4] * T4 / 5 + A[5] / T;
    const double c = A[0] + A[1] * T + A[2] * T2 + A[3] * T3 + A[4] * T4;
    dT = (mix.R * T * (h - 1) - mix.Q - e) / (mix.R * (c - 1));
  }
  out[0] = T;
  out[1] = in[12] / in[14] * mix.R * T;
  for (std::size_t i = 0; i < count; ++i) out[2 + i] = x[i];
  return 0;
}

// Thdyp: the mixture constants, the coefficient sums, one square, two
// powers and one logarithm.
int thdyp_floor(const double* in, void*, double* out) {
  const double T = in[1];
  const SpeciesMixture mix = species_constants(in + 2);
  const auto A = sums<7>(in + 2, T);
  const double T2 = T * T, T3 = std::pow(T, 3.0), T4 = std::pow(T, 4.0);
  const double c = A[0] + A[1] * T + A[2] * T2 + A[3] * T3 + A[4] * T4;
  const double h = A[0] + A[1] * T / 2 + A[2] * T2 / 3 + A[3] * T3 / 4 + A[4] * T4 / 5 + A[5] / T;
  const double s = A[0] * std::log(T) + A[1] * T + A[2] * T2 / 2 + A[3] * T3 / 3 + A[4] * T4 / 4 + A[6];
  out[0] = mix.R;
  out[1] = mix.R * c;
  out[2] = out[1] - mix.R;
  out[4] = mix.R * T * h - mix.Q;
  out[3] = out[4] - mix.R * T;
  out[5] = mix.R * s;
  out[6] = in[0] / (mix.R * T);
  return 0;
}

// ---- kvo_eq: the square roots and exponentials --------------------------
//
// The seven constants 10^E (one logarithm, seven powers, sqrt P) and, per
// Newton-Raphson iteration and for the final minor species, the three
// square roots of the major species.

int kvo_eq_floor(const double* in, void* context, double* out) {
  PerCall& eq_iterations = *static_cast<PerCall*>(context);
  const float theta = static_cast<float>(in[1] * 0.001f);
  const float ln_theta = std::log(theta);
  float K = 0;
  for (int i = 0; i < 7; ++i) K += std::pow(10.0f, ln_theta * (0.1f * i) + 1.0f / theta);
  const float s = std::sqrt(static_cast<float>(in[0] / 101325));
  double y[3] = {1e-3 * in[2], 1e-2 * in[2], 0.7};
  double acc = 0;
  for (int it = eq_iterations.take() + 1; it > 0; --it) {
    const float a = std::sqrt(y[0]), b = std::sqrt(y[1]), c = std::sqrt(y[2]);
    acc += a + b + c;
    y[0] *= 1.0000001, y[1] *= 0.9999999, y[2] *= 1.0000001;
  }
  out[0] = K * s;
  out[1] = acc;
  return 0;
}

// ---- kvo_N_CG ------------------------------------------------------------

// The oxidiser ratios and the complete-combustion formulas: divisions only.
void complete_floor(const double* in, double* y) {
  double rho[12];
  for (int i = 0; i < 12; ++i) rho[i] = in[9 + i] / in[9 + 7];
  const double c = in[5], h = in[6], o = in[7], n = in[8], phi = in[2];
  const double r = 4 * c + h - 2 * o;
  const double a = r / (4 + 2 * rho[1] - 2 * rho[3] - rho[0] - 2 * rho[5] + rho[4] + 2 * rho[6]);
  const double Ctot = c * phi + (rho[5] + rho[9]) * a;
  const double Hox = (rho[3] + rho[8] + rho[0] / 2 + rho[4] / 2) * a;
  double amount[12] = {};
  amount[9] = Ctot;
  amount[8] = h * phi / 2 + Hox;
  amount[7] = (1 - phi) * r / 4;
  amount[10] = n * phi / 2 + (rho[2] / 2 + rho[10] + rho[6] / 2) * a;
  amount[11] = rho[11] * a;
  double total = 0;
  for (double v : amount) total += v;
  for (int i = 0; i < 12; ++i) y[i] = amount[i] / total;
}

// The dissociation equilibrium: one logarithm and seven exponentials for
// the constants, two square roots per inner Newton pass.
void equilibrium_floor(const double* in, PerCall& gas_inner_passes, double* y) {
  const double T = in[1];
  const double ln_T = std::log(T);
  double K[7];
  for (int i = 0; i < 7; ++i) K[i] = std::exp(-0.5 * (1 - ln_T) - 1000.0 * i / T);
  const double Ht = 1e-3 * in[0], Nt = 1.4e-2 * in[0];
  double s = 0.02, acc = 0;
  for (int pass = gas_inner_passes.take(); pass > 0; --pass) {
    const double gH = K[0] + K[3] * s;
    acc += std::sqrt(gH * gH + 8 * Ht * s) + std::sqrt(K[2] * K[2] + 8 * Nt);
    s *= 0.999;
  }
  for (int i = 0; i < 12; ++i) y[i] = acc * K[i % 7];
}

int n_cg_complete_floor(const double* in, void*, double* out) {
  complete_floor(in, out);
  return 0;
}

int n_cg_blend_floor(const double* in, void* context, double* out) {
  double complete[12], equilibrium[12];
  complete_floor(in, complete);
  equilibrium_floor(in, *static_cast<PerCall*>(context), equilibrium);
  const double x = (in[1] - in[3]) / (in[4] - in[3]);
  const double D = 3 * (x * x) - 2 * (x * x * x);
  for (int i = 0; i < 12; ++i) out[i] = (1 - D) * complete[i] + D * equilibrium[i];
  return 0;
}

int n_cg_equilibrium_floor(const double* in, void* context, double* out) {
  equilibrium_floor(in, *static_cast<PerCall*>(context), out);
  return 0;
}

// ---- heat release: the powers and exponentials of each call --------------
//
// Recorded per call of the cycle from the entry's own outputs: which
// evaluation the call makes (none, the ignition delay, the rate) and the
// start of combustion and shape it uses.

struct RateCall {
  int kind = 0;  // 0 none, 1 ignition delay, 2 double Wiebe rate, 3 triple Wiebe rate
  double theta = 0, soc = 0, p = 0, T = 0;
  ec::combustion::TripleWiebe tw{};
};

struct RateCalls {
  std::vector<RateCall> calls;
  std::size_t next = 0;
  ec::combustion::DoubleWiebe dw{};
  double burn_span = 0;
  const RateCall& take() {
    const RateCall& c = calls[next];
    if (++next == calls.size()) next = 0;
    return c;
  }
};

std::deque<RateCalls> rate_call_lists;

double component(double a, double m, double x) { return a * (m + 1) * std::pow(x, m) * std::exp(-a * std::pow(x, m + 1)); }

double rate_of(const RateCall& c, const RateCalls& r) {
  const double a = 6.9;
  if (c.kind == 1) return std::pow(c.p * 1e-5, -1.19) * std::exp(4650 / c.T);
  if (c.kind == 2) {
    const double x = std::max(0.0, (c.theta - c.soc) / r.burn_span);
    if (x > 1.36) return 0;
    const double s = std::max(r.dw.span1, 1e-10);
    const double y = x / s;
    const double short_part = y > 1.36 ? 0 : component(a, r.dw.m1, y) / s;
    return short_part + component(a, r.dw.m2, x) + std::exp(-a / s);
  }
  if (c.kind == 3) {
    const auto& tw = c.tw;
    const double span1 = std::max(tw.span1, 0.0), span2 = std::max(tw.span2, 0.0), span3 = std::max(tw.span3, 0.0);
    const double t = c.theta - c.soc;
    const double x1 = t / span1;
    double R = x1 > 1.36 ? 0 : component(a, std::max(tw.m1, 0.0), x1) / span1;
    const double u = t - std::max(tw.offset, 0.0);
    if (!(u / span2 < 0)) {
      R += component(a, std::max(tw.m2, 0.0), u / span2) / span2 + component(a, std::max(tw.m3, 0.0), u / span3) / span3;
    }
    return R;
  }
  return 0;
}

int rohr_floor(const double* in, void* context, double* out) {
  RateCalls& r = *static_cast<RateCalls*>(context);
  out[0] = rate_of(r.take(), r) * in[12];
  return 0;
}

// kvo_rohr2 also hands the carried phase, angle and parameters back.
int rohr2_floor(const double* in, void* context, double* out) {
  RateCalls& r = *static_cast<RateCalls*>(context);
  out[0] = rate_of(r.take(), r) * in[6];
  for (int k = 0; k < 11; ++k) out[2 + k] = in[10 + k];
  return 0;
}

// kvo_rohr: records a pass through the cycle with the entry. The phase
// before and after each call tells which evaluation it made.
void record_rohr(const State& s, EntryFn entry, RateCalls& r, int kind) {
  const double c = s.vectors[15], d = s.vectors[16];
  if (kind == 2) {
    const auto fit = ec::combustion::double_wiebe_fit(c, d);
    r.dw = fit.shape, r.burn_span = fit.burn_span;
  } else {
    const auto fit = ec::combustion::triple_wiebe_fit(c, d);
    r.burn_span = fit.burn_span;
  }
  const auto triple = ec::combustion::triple_wiebe_fit(c, d).shape;
  Calls calls(s);
  double out[4] = {};
  double phase = 0;
  // The phase before the first call is that at the end of a cycle.
  for (std::size_t i = 0; i < s.calls(); ++i) entry(calls.next(), nullptr, out);
  phase = out[2];
  for (std::size_t i = 0; i < s.calls(); ++i) {
    const double* in = calls.next();
    entry(in, nullptr, out);
    RateCall rc;
    rc.theta = std::fmod(in[4], 720.0), rc.p = in[5], rc.T = in[6], rc.soc = out[3], rc.tw = triple;
    if (phase == 0 && out[2] == 1) rc.kind = 1;
    if (out[2] == 2 && (phase == 1 || rc.theta <= out[3] + r.burn_span)) rc.kind = kind;
    r.calls.push_back(rc);
    phase = out[2];
  }
}

// kvo_rohr2: the carried phase and parameters are in the inputs, the
// parameters used at the start of combustion in the outputs.
void record_rohr2(const State& s, EntryFn entry, RateCalls& r) {
  double out[13] = {};
  for (std::size_t i = 0; i < s.calls(); ++i) {
    const double* in = &s.vectors[i * s.inputs];
    entry(in, nullptr, out);
    RateCall rc;
    rc.theta = in[2] - 720 * std::floor(in[2] / 720), rc.p = in[3], rc.T = in[4], rc.soc = in[11];
    rc.tw = ec::combustion::triple_from_vector(&out[4]);
    const double k = in[10], soc = in[11];
    const bool start = rc.theta >= soc && k == 1;
    const bool burning = rc.theta >= soc && rc.theta <= soc + in[14] + in[17] && k == 2;
    if (rc.theta <= 710 && (start || burning)) rc.kind = 3;
    if (rc.theta >= in[1] && k == 0 && rc.p >= 1e6 && rc.T >= 400) rc.kind = 1;
    r.calls.push_back(rc);
  }
}

// ---- turbocharger --------------------------------------------------------

// A property evaluation in mode 0 for R, h and kappa: one exponential.
double mode0_floor(double T, double x) {
  const double theta = 0.001 * T;
  const double r = (1 - x) / (0.0698 * x + 1);
  const double E = (0.008868 - 0.006131 * r) / (theta * theta);
  return std::exp(E);
}

ec::turbo::MapGrid flow_map, efficiency_map;

// One lookup: the bracketing line and axis position by bisection, the
// four corners and the bilinear interpolation.
double lookup_floor(const ec::turbo::MapGrid& g, double N, double Pi) {
  const int i = static_cast<int>(std::lower_bound(g.Z.begin(), g.Z.begin() + g.lines, N) - g.Z.begin());
  const int j = static_cast<int>(std::lower_bound(g.X.begin(), g.X.begin() + g.points, Pi) - g.X.begin());
  const int i0 = std::max(i - 1, 0), j0 = std::max(j - 1, 0);
  const double A = g.S[i0][j0], B = g.S[i0][j], C = g.S[i][j0], D = g.S[i][j];
  const double V0 = A + (B - A) * (Pi - g.X[j0]) / (g.X[j] - g.X[j0]);
  const double V1 = C + (D - C) * (Pi - g.X[j0]) / (g.X[j] - g.X[j0]);
  return V0 + (V1 - V0) * (N - g.Z[i0]) / (g.Z[i] - g.Z[i0]);
}

// kvo_comres: two square roots, two map lookups, two property evaluations
// (R, h, kappa; h) and the power of the isentropic outlet temperature.
int comres_floor(const double* in, void*, double* out) {
  const double N = in[6] / (2 * 3.14159265) * std::sqrt(298 / in[4]);
  const double Pi = in[1] / in[0];
  const double Q = lookup_floor(flow_map, N, Pi);
  const double eta = lookup_floor(efficiency_map, N, Pi);
  const double g1 = mode0_floor(in[4], in[2]);
  const double kappa = 1.35 + 1e-6 * g1;
  const double T2s = 300 * std::pow(Pi, (kappa - 1) / kappa);
  const double g2 = mode0_floor(T2s, in[3]);
  out[0] = Q * in[0] / std::sqrt(298.15 * in[4]);
  out[1] = eta + g2;
  return 0;
}

// kvo_turbin: the property evaluations (inlet and isentropic outlet, and
// the upstream state unless that is the inlet), the isentropic
// temperature's power, the blade speed ratio's square root and the nozzle
// flow's powers and square roots.
int turbin_floor(const double* in, void*, double* out) {
  const double g1 = mode0_floor(in[4], in[2]);
  const double kappa = 1.33 + 1e-6 * g1;
  const double P = in[0] / in[1];
  const double Ts = in[4] * std::pow(P, (1 - kappa) / kappa);
  const double g2 = mode0_floor(Ts, in[2]);
  const double sigma = in[8] * in[6] / std::sqrt(2 * std::max(1e3 * g2, 1e-10));
  // A flow from a to b has its upstream state in the inlet's evaluation.
  const double g3 = P > 1 ? g1 : mode0_floor(in[5], in[3]);
  const double k = kappa + 1e-9 * g3;
  const double Pc = 1 / std::pow(2 / (k + 1), k / (k - 1));
  const double psi = P <= Pc ? std::sqrt(2 * k / (k - 1) * (std::pow(P, -2 / k) - std::pow(P, -(k + 1) / k)))
                             : std::sqrt(k * std::pow(2 / (k + 1), (k + 1) / (k - 1)));
  out[0] = in[7] * in[0] / std::sqrt(287 * in[4]) * psi;
  out[1] = sigma;
  return 0;
}

}  // namespace

Floor floor_of(const State& s, EntryFn entry) {
  const std::string_view e = s.entry, n = s.name;
  if (e == "Initialize" || e == "Terminate") return {nothing, "an empty call"};
  if (e == "th_PT" && starts_with(n, "mode 0")) return {correlation_floor, "one exp, two log"};
  if (e == "th_PT") {
    if (!fuel_air) fuel_air = &ec::properties::fuel_air_table();
    const double* first = s.vectors.data();
    if (n.find("repeated") != n.npos) {
      held_for_repeat = held_at(first);
      return {mixture_repeated_floor, "mixing sums, 10 divisions"};
    }
    if (n.find("T sweep") != n.npos) {
      held_for_T_sweep = held_at(first);
      return {mixture_T_sweep_floor, "18 interpolations, 1 log, entropy terms, mixing sums, 10 divisions"};
    }
    if (n.find("x sweep") != n.npos) {
      held_for_x_sweep = held_at(first);
      return {mixture_x_sweep_floor, "composition, log of each fraction, entropy terms, mixing sums, 10 divisions"};
    }
    return {mixture_uncached_floor, "composition, 18 interpolations, all logs, entropy terms, mixing sums, 10 divisions"};
  }
  if (e == "th_mEV") {
    energy_table = ec::properties::build_energy_table(0);
    return {energy_table_floor, "one 41-point interpolation and search"};
  }
  if (e == "th_MEP" || e == "th_MEV2") {
    PerCall& passes = new_per_call();
    for (std::size_t i = 0; i < s.calls(); ++i) {
      const double* in = &s.vectors[i * s.inputs];
      ec::species::Composition amounts;
      std::copy_n(in, count, amounts.begin());
      passes.count.push_back(ec::species::charge_state(amounts, in[12], in[13], in[14], in[15]).passes);
    }
    return {solver_floor, "normalisation, mixture constants; per pass the coefficient sums, a square, two pow", &passes};
  }
  if (e == "Thdyp") return {thdyp_floor, "mixture constants, coefficient sums, a square, two pow, one log"};
  if (e == "kvo_eq") {
    PerCall& iterations = new_per_call();
    for (std::size_t i = 0; i < s.calls(); ++i) {
      const double* in = &s.vectors[i * s.inputs];
      const auto r = ec::equilibrium::solve(in[0], in[1], in[2], in[3], in[4], in[5], ec::to_int32(in[6]));
      iterations.count.push_back(r.iterations);
    }
    return {kvo_eq_floor, "log, 7 pow, sqrt; 3 sqrt per iteration", &iterations};
  }
  if (e == "kvo_N_CG") {
    const bool below = starts_with(n, "below"), above = starts_with(n, "above");
    if (below) return {n_cg_complete_floor, "oxidiser ratios, complete combustion (divisions)"};
    PerCall& inner = new_per_call();
    for (std::size_t i = 0; i < s.calls(); ++i) {
      const double* in = &s.vectors[i * s.inputs];
      ec::Vec<12> rho{};
      for (std::size_t k = 0; k < 12; ++k) rho[k] = in[9 + k] / in[9 + 7];
      const ec::combustion::Fuel fuel{in[5], in[6], in[7], in[8]};
      inner.count.push_back(
          ec::combustion::solve_equilibrium(in[0], in[1], in[2], fuel, rho).inner_passes_total);
    }
    if (above) return {n_cg_equilibrium_floor, "log, 7 exp; 2 sqrt per inner pass", &inner};
    return {n_cg_blend_floor, "complete combustion; log, 7 exp, 2 sqrt per inner pass; blend", &inner};
  }
  if (e == "kvo_rohr" && entry) {
    const bool triple = n.find("triple") != n.npos;
    RateCalls& r = rate_call_lists.emplace_back();
    record_rohr(s, entry, r, triple ? 3 : 2);
    return {rohr_floor, "the ignition delay's pow, exp; each rate's pow, exp", &r};
  }
  if (e == "kvo_rohr2" && entry) {
    RateCalls& r = rate_call_lists.emplace_back();
    record_rohr2(s, entry, r);
    return {rohr2_floor, "the ignition delay's pow, exp; each rate's pow, exp; the carried values", &r};
  }
  if (e == "kvo_comres") {
    flow_map = ec::turbo::mapread("komdat.dat");
    efficiency_map = ec::turbo::mapread("etadat.dat");
    return {comres_floor, "2 sqrt, 2 map lookups by bisection, 2 exp, pow"};
  }
  if (e == "kvo_turbin") return {turbin_floor, "2 exp (3 against the pressure drop), 2 or 3 pow, 3 sqrt"};
  if (e == "kvo_valai") {
    intake_scan = ec::valves::read_scan("ITVSCAN.dat", ec::valves::intake_area);
    return {intake_area_floor, "one interpolation between scan points"};
  }
  if (e == "kvo_valae") {
    exhaust_scan = ec::valves::read_scan("EXVSCAN.dat", ec::valves::exhaust_area);
    return {exhaust_area_floor, "one interpolation between scan points"};
  }
  if (e == "kvo_valve" && starts_with(n, "subcritical")) {
    return {valve_subcritical_floor, "exp; 3 pow, 2 sqrt"};
  }
  if (e == "kvo_valve" && starts_with(n, "choked")) return {valve_choked_floor, "exp; 2 pow, 2 sqrt"};
  if (e == "kvo_NOPC") return {nopc_floor, "a comparison, a subtraction"};
  if (e == "kvo_mip") return {mip_floor, "a comparison, a subtraction"};
  if (e == "kvo_tfimax") return {tfimax_floor, "the window comparisons"};
  if (e == "kvo_pfimax") return {pfimax_floor, "the window comparisons"};
  if (e == "kvo_ffmax") return {ffmax_floor, "the window comparisons"};
  return {};
}

}  // namespace ecbench
