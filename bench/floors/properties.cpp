// Floors of the gas properties: th_PT in mode 0 and mode 1, th_mEV.
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "common.h"
#include "properties/fuelair.h"
#include "properties/th_mev.h"

namespace ecbench::floors {

namespace {

constexpr std::size_t in_p = input_index("th_PT", "p"), in_T = input_index("th_PT", "T");
constexpr std::size_t in_x = input_index("th_PT", "x");

// ---- th_PT mode 0 ----------------------------------------------------------
//
// Floor: exp E, ln T, ln pa and the 18 divisions of the correlation and the
// density, 7 of them in the chain r, E, q, H, theta H/pa, the cv quotient,
// kappa: r = (1 - x)/C, E, q = e^E/theta, K = pa/theta, H, K/theta, Rm,
// J/theta, the two B0/theta^2 of the slopes in x, W and V of the mixture
// constant's slope, theta H/pa, R/T, R/p, the cv quotient, kappa and
// rho = p/(T R). Written out rather than on the chain of common.h: the two
// logarithms follow the exponential while few values are live across the
// calls, as in the entry.
int correlation_floor(const double* in, void*, double* out) {
  const double p = in[in_p], T = in[in_T], x = in[in_x];
  const double pa = 1.01972e-5 * p, theta = 0.001 * T, theta2 = theta * theta;
  const double C = 0.0698 * x + 1;
  const double r = (1 - x) / C;
  const double E = (0.008868 - 0.006131 * r) / theta2;
  const double q = std::exp(E) / theta;
  const double ln_T = std::log(T), ln_pa = std::log(pa);
  const double K = pa / theta;
  const double B0 = 2.77105e-4 - 9.00711e-5 * r, B1 = 6.42217e-4 - 9.8367e-5 * r;
  const double J = B1 - B0 * q;
  const double H = ((B0 * q * (2 + E) - B1) * K) / theta;
  const double D = 0.5 + r - (K / theta) * (B1 - 4 * B0 * q);
  const double Rm = 8314.7 * (0.3333333 * x + 4.773384) / (9.344254 * x + 138.2266);
  const double J_theta = J / theta;
  const double R = (J * K + 1) * Rm;
  const double h_hat = 3.5 + (0.13 - H) * theta;
  const double G = (9.8367e-5 - (9.00711e-5 - 6.131e-4 * B0 / theta2) * q) * K;
  const double W = -1.0698 / (C * (698 * x + 1));
  const double V = -1.471965 / ((0.3333333 * x + 4.773384) * (9.344254 * x + 138.2266));
  const double L = 0.006131 * B0 / theta2;
  const double dR_dp = J_theta * Rm * 1.01972e-5, dR_dT = H * Rm * 0.001;
  const double du_dp = (T * Rm) * ((-theta * H / pa) - J_theta) * 1.01972e-5;
  const double du_dT = ((h_hat - 1) + (D - H) * theta) * Rm;
  const double cp = Rm * (h_hat + theta * D);
  const double cv = du_dT + du_dp * (dR_dT + R / T) / (R / p - dR_dp);
  out[output_index("th_PT", "rho")] = p / (T * R);
  out[output_index("th_PT", "cp")] = cp;
  out[output_index("th_PT", "cv")] = cv;
  out[output_index("th_PT", "h")] = h_hat * (T * Rm);
  out[output_index("th_PT", "s")] = ((3.5 * ln_T - ln_pa) + r) * Rm;
  out[output_index("th_PT", "R")] = R;
  out[output_index("th_PT", "kappa")] = cp / cv;
  out[output_index("th_PT", "du_dp")] = du_dp;
  out[output_index("th_PT", "dR_dp")] = dR_dp;
  out[output_index("th_PT", "dR_dx")] = (G * W - V) * Rm;
  out[output_index("th_PT", "du_dx")] = (L * W - V) * (T * Rm);
  return 0;
}

// ---- th_PT mode 1 ----------------------------------------------------------
//
// The species-table mixture. Floor: the steps a state cannot skip: the
// composition when x changes (and the logarithm of each fraction), the
// species interpolation when T changes (and argon's logarithm), ln(p/p0)
// when p changes, the entropy terms when any of them changes, and always
// the mixing sums and the 9 per-mass divisions and the density's division.
// At a repeated state the entry answers from its memo of the last call:
// the floor compares the three inputs bit for bit, copies the kept results
// and divides once for the density.

using ec::properties::species_count;
using Species = std::array<double, species_count>;
constexpr int table_points = 41;
const double Ru = 8314.4;

// Stand-ins of the species tables' shape: only the number of operations
// matters.
struct SpeciesTables {
  std::array<std::array<float, table_points>, 6> H, cp, s0;
};

SpeciesTables stand_in_tables() {
  SpeciesTables t;
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < table_points; ++i) {
      t.H[k][i] = static_cast<float>(-50 + 0.8 * i + k);
      t.cp[k][i] = static_cast<float>(7 + 0.05 * i + 0.1 * k);
      t.s0[k][i] = static_cast<float>(40 + 0.6 * i + k);
    }
  }
  return t;
}

const SpeciesTables tables = stand_in_tables();
const double molar_mass[species_count] = {31.999, 18.016, 44.01, 28.013, 28.011, 2.016, 39.944};

struct Mixture {
  Species y{}, dy{}, ln_y{};
  Species H{}, cp{}, s0{};
  Species sigma{};
  double lambda = 0;
};

void composition(const ec::properties::FuelAirTable& t, double x, Mixture& m) {
  const int s = x <= 1 ? 0 : x <= t.X1 ? 1 : 2;
  const double beta = 1 / (x * t.d[s] + t.c[s]);
  for (int k = 0; k < species_count; ++k) {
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
  for (int k = 0; k < species_count; ++k) m.sigma[k] = m.y[k] > 0 ? m.s0[k] - (m.lambda + m.ln_y[k]) * Ru : 0;
}

// The mixing sums, the per-mass results, kappa and the density.
void mix(const Mixture& m, double p, double T, double* out) {
  double M = 0, Hm = 0, Sm = 0, CPm = 0, dM = 0, dH = 0;
  for (int k = 0; k < species_count; ++k) {
    M += m.y[k] * molar_mass[k];
    Hm += m.y[k] * m.H[k];
    Sm += m.y[k] * m.sigma[k];
    CPm += m.y[k] * m.cp[k];
    dM += molar_mass[k] * m.dy[k];
    dH += m.H[k] * m.dy[k];
  }
  const double R = Ru / M;
  const double u = (Hm - T * Ru) / M;
  out[output_index("th_PT", "R")] = R;
  out[output_index("th_PT", "h")] = Hm / M;
  out[output_index("th_PT", "u")] = u;
  out[output_index("th_PT", "s")] = Sm / M;
  const double cp = CPm / M, cv = (CPm - Ru) / M;
  out[output_index("th_PT", "cp")] = cp;
  out[output_index("th_PT", "cv")] = cv;
  out[output_index("th_PT", "dR_dx")] = (dM * R) / (0 - M);
  out[output_index("th_PT", "du_dx")] = (dH - u * dM) / M;
  out[output_index("th_PT", "kappa")] = cp / cv;
  out[output_index("th_PT", "rho")] = p / (T * R);
}

const ec::properties::FuelAirTable* fuel_air = nullptr;
Mixture held_for_T_sweep, held_for_x_sweep;

// The memo of the last call: its inputs' bits and its results (all but the
// density, which each call forms).
struct Memo {
  std::uint64_t p = 0, T = 0, x = 0;
  std::array<double, 14> result{};
};
Memo memo;

int mixture_repeated_floor(const double* in, void*, double* out) {
  constexpr std::size_t rho = output_index("th_PT", "rho"), R = output_index("th_PT", "R");
  const double p = in[in_p], T = in[in_T], x = in[in_x];
  if (memo.p == std::bit_cast<std::uint64_t>(p) && memo.T == std::bit_cast<std::uint64_t>(T) &&
      memo.x == std::bit_cast<std::uint64_t>(x)) {
    for (std::size_t k = 0; k < memo.result.size(); ++k) {
      if (k != rho) out[k] = memo.result[k];
    }
    out[rho] = p / (T * memo.result[R]);
  }
  return 0;
}

int mixture_T_sweep_floor(const double* in, void*, double* out) {
  Mixture& m = held_for_T_sweep;
  species(in[in_T], m);
  entropy_terms(m);
  mix(m, in[in_p], in[in_T], out);
  return 0;
}

int mixture_x_sweep_floor(const double* in, void*, double* out) {
  Mixture& m = held_for_x_sweep;
  composition(*fuel_air, in[in_x], m);
  entropy_terms(m);
  mix(m, in[in_p], in[in_T], out);
  return 0;
}

int mixture_uncached_floor(const double* in, void*, double* out) {
  Mixture m;
  composition(*fuel_air, in[in_x], m);
  species(in[in_T], m);
  m.lambda = std::log(in[in_p] / 100000);
  entropy_terms(m);
  mix(m, in[in_p], in[in_T], out);
  return 0;
}

// The fixed parts of a state (its first input vector) computed once.
Mixture held_at(const double* in) {
  Mixture m;
  composition(*fuel_air, in[in_x], m);
  species(in[in_T], m);
  m.lambda = std::log(in[in_p] / 100000);
  entropy_terms(m);
  return m;
}

// ---- th_mEV ------------------------------------------------------------------
//
// Floor: the fuel parameter (2 divisions), e = U/m (1 division), the row
// index and weight (2 divisions), the interval of the interpolated row
// between the two rows around x from the table's guess (1 multiplication
// for the bucket) and the walk to it, interpolating only the points it
// visits, the interval's two points, T (1 division) and p = m R T/V (1
// division).

ec::properties::EnergyTable energy_table;

int energy_table_floor(const double* in, void*, double* out) {
  const double m = in[input_index("th_mEV", "m")], mf = in[input_index("th_mEV", "mf")];
  const double U = in[input_index("th_mEV", "U")], V = in[input_index("th_mEV", "V")];
  const double fs = in[input_index("th_mEV", "fs")];
  const double dx = static_cast<double>(1.0f / 9.0f);
  const double phi = (mf / (m - mf)) / fs;
  const double x = phi < 0 ? 0 : phi > 1 ? 1 : phi;
  const double e = U / m;
  const int j = static_cast<int>(x / dx);
  const double w = (x - j * dx) / dx;
  const auto& a = energy_table.U[j];
  const auto& b = energy_table.U[j + 1];
  const auto Ux = [&](int i) { return a[i] + (b[i] - a[i]) * w; };
  const double q = e * energy_table.per_bucket[j];
  const int bucket = q >= 0 ? (q < ec::properties::guess_buckets ? static_cast<int>(q) : ec::properties::guess_buckets - 1) : 0;
  int i = energy_table.start[j][bucket];
  while (i < table_points - 1 && !(e < Ux(i))) ++i;
  while (i > 1 && e < Ux(i - 1)) --i;
  const double U0 = Ux(i - 1), U1 = Ux(i);
  const double Rx = energy_table.R[j] + (energy_table.R[j + 1] - energy_table.R[j]) * w;
  const double T = ((e - U0) / (U1 - U0) + (i - 1)) * 100;
  out[output_index("th_mEV", "p")] = ((m * Rx) * T) / V;
  out[output_index("th_mEV", "T")] = T;
  out[output_index("th_mEV", "x")] = x;
  return 0;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

Floor properties(const State& s) {
  const std::string_view e = s.entry, n = s.name;
  if (e == "th_PT" && starts_with(n, "mode 0")) {
    return {correlation_floor, "exp, 2 log, 18 divisions (7 in one chain)"};
  }
  if (e == "th_PT") {
    if (!fuel_air) fuel_air = &ec::properties::fuel_air_table();
    const double* first = s.vectors.data();
    if (n.find("repeated") != n.npos) {
      memo.p = std::bit_cast<std::uint64_t>(first[in_p]);
      memo.T = std::bit_cast<std::uint64_t>(first[in_T]);
      memo.x = std::bit_cast<std::uint64_t>(first[in_x]);
      memo.result.fill(1.0);
      return {mixture_repeated_floor, "memo: 3 compares, 13 copies, 1 division"};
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
    return {energy_table_floor, "7 divisions, the walk from the guessed interval interpolating only the points it visits"};
  }
  return {};
}

}  // namespace ecbench::floors
