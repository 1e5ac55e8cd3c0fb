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

#include "properties/fuelair.h"
#include "properties/th_mev.h"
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

// The upstream state's transcendental functions (one exponential, two
// logarithms), then the nozzle's: the critical ratio's power, the flow
// function's powers and square root, and sqrt(R T).
struct Upstream {
  double kappa, R;
};

Upstream upstream_floor(double p, double T, double x, double* out) {
  const double theta = 0.001 * T;
  const double r = (1 - x) / (0.0698 * x + 1);
  const double E = (0.008868 - 0.006131 * r) / (theta * theta);
  out[3] = std::exp(E);
  out[4] = std::log(T);
  out[5] = std::log(1.01972e-5 * p);
  return {1.3 + 1e-3 * E, 287 + 1e-3 * r};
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

}  // namespace

Floor floor_of(const State& s) {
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
  if (e == "kvo_valai") {
    intake_scan = ec::valves::read_scan("ITVSCAN.dat", ec::valves::intake_area);
    return {intake_area_floor, "one interpolation between scan points"};
  }
  if (e == "kvo_valae") {
    exhaust_scan = ec::valves::read_scan("EXVSCAN.dat", ec::valves::exhaust_area);
    return {exhaust_area_floor, "one interpolation between scan points"};
  }
  if (e == "kvo_valve" && starts_with(n, "subcritical")) {
    return {valve_subcritical_floor, "exp, 2 log; 3 pow, 2 sqrt"};
  }
  if (e == "kvo_valve" && starts_with(n, "choked")) return {valve_choked_floor, "exp, 2 log; 2 pow, 2 sqrt"};
  if (e == "kvo_NOPC") return {nopc_floor, "a comparison, a subtraction"};
  if (e == "kvo_mip") return {mip_floor, "a comparison, a subtraction"};
  if (e == "kvo_tfimax") return {tfimax_floor, "the window comparisons"};
  if (e == "kvo_pfimax") return {pfimax_floor, "the window comparisons"};
  if (e == "kvo_ffmax") return {ffmax_floor, "the window comparisons"};
  return {};
}

}  // namespace ecbench
