#include "fuel_air_equilibrium/kvo_eq.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/catalogue.h"
#include "species/species.h"

// Precision follows the types: the equilibrium constants, the charge per
// mole of fuel, the element ratios, the product estimate, the oxygen-balance
// search, the Jacobian and the square roots of the major species are float;
// the major species, residuals, elimination and outputs are double. An
// expression with a double operand is evaluated in double and rounded where
// it is stored in a float; an all-float expression is evaluated in float.

namespace ec::equilibrium {

namespace {

// Air per mole of O2: 3.7274 mol N2 and 0.0444 mol Ar.
constexpr float air_N2 = 3.7274f;
constexpr float air_Ar = 0.0444f;

const double tiny = sp(1e-20f);  // fill value of failed outputs

// Positions in the output vector beyond the species, which sit in species order.
constexpr std::size_t out_Ar = catalogue::output_index("kvo_eq", "y_Ar");
constexpr std::size_t out_fuel = catalogue::output_index("kvo_eq", "fuel");
constexpr std::size_t out_status = catalogue::output_index("kvo_eq", "status");
static_assert(out_Ar == species::Ar);

// log10 K = a ln(theta) + b + c theta + d / theta + e theta^2, theta = T / 1000.
struct ConstantFit {
  float a, b, c, d, e;
};

// 1/2 H2 = H, 1/2 O2 = O, 1/2 N2 = N, 1/2 H2 + 1/2 O2 = OH, 1/2 O2 + 1/2 N2 = NO,
// H2 + 1/2 O2 = H2O, CO + 1/2 O2 = CO2.
constexpr std::array<ConstantFit, 7> fits = {{
    {0.432168f, 2.67269f, -0.0745744f, -11.2464f, 0.00242484f},
    {0.310805f, 3.21779f, -0.0738336f, -12.954f, 0.00344645f},
    {0.389716f, 3.14505f, -0.096373f, -24.5828f, 0.00585643f},
    {-0.141784f, 0.853461f, 0.0355015f, -2.13308f, -0.00310227f},
    {0.0150879f, 0.646096f, 0.00272805f, -4.70959f, -0.00154444f},
    {-0.752364f, -2.60286f, 0.259556f, 12.421f, -0.0162687f},
    {-0.00415302f, -4.75746f, 0.124699f, 14.8627f, -0.00900227f},
}};

// The four major species, the Newton-Raphson variables, and their outputs.
enum Major : std::size_t { jH2, jCO, jO2, jN2 };
constexpr std::array<std::size_t, 4> major_output = {species::H2, species::CO, species::O2, species::N2};

struct Minor {
  float sigma_H, sigma_O, sigma_N;  // square roots of y_H2, y_O2, y_N2
  double y_H, y_O, y_N, y_OH, y_NO, y_H2O, y_CO2;
};

Minor minor_species(const Constants& k, const Vector4& y) {
  Minor s;
  s.sigma_H = std::sqrt(y[jH2]);
  s.sigma_O = std::sqrt(y[jO2]);
  s.sigma_N = std::sqrt(y[jN2]);
  s.y_H = k.k1 * s.sigma_H;               // y_H = k1 sqrt(y_H2)
  s.y_O = k.k2 * s.sigma_O;               // y_O = k2 sqrt(y_O2)
  s.y_N = k.k3 * s.sigma_N;               // y_N = k3 sqrt(y_N2)
  s.y_OH = k.k4 * s.sigma_H * s.sigma_O;  // y_OH = k4 sqrt(y_H2) sqrt(y_O2)
  s.y_NO = k.k5 * s.sigma_O * s.sigma_N;  // y_NO = k5 sqrt(y_O2) sqrt(y_N2)
  s.y_H2O = k.k6 * y[jH2] * s.sigma_O;    // y_H2O = k6 y_H2 sqrt(y_O2)
  s.y_CO2 = k.k7 * y[jCO] * s.sigma_O;    // y_CO2 = k7 y_CO sqrt(y_O2)
  return s;
}

void write_minor(const Minor& s, Vec<14>& out) {
  out[species::H] = s.y_H;
  out[species::O] = s.y_O;
  out[species::N] = s.y_N;
  out[species::OH] = s.y_OH;
  out[species::NO] = s.y_NO;
  out[species::H2O] = s.y_H2O;
  out[species::CO2] = s.y_CO2;
}

void write_major(const Vector4& y, Vec<14>& out) {
  for (std::size_t j = 0; j < 4; ++j) out[major_output[j]] = y[j];
}

// Ends a call with a status: the outputs before position `filled` become 1e-20.
Result failed(Result r, Status status, std::size_t filled) {
  std::fill_n(r.out.begin(), filled, tiny);
  r.status = status;
  r.out[out_status] = status;
  return r;
}

// The Newton-Raphson correction of the major species, J delta = -G; nothing
// when J has no usable pivot.
std::optional<Vector4> correction(const Constants& k, const Charge& c, const Vector4& y, const Minor& s) {
  const double y_H2 = y[jH2], y_CO = y[jCO], y_O2 = y[jO2], y_N2 = y[jN2];

  // Balances, each zero at the solution, with C = y_CO + y_CO2.
  const double C = y_CO + s.y_CO2;
  // G1 = y_H + 2 y_H2 + y_OH + 2 y_H2O - r_H C
  const double G1 = s.y_H + 2 * y_H2 + s.y_OH + 2 * s.y_H2O - c.r_H * C;
  // G2 = y_O + y_OH + y_CO + y_NO + 2 y_O2 + y_H2O + 2 y_CO2 - r_O C
  const double G2 = s.y_O + s.y_OH + y_CO + s.y_NO + 2 * y_O2 + s.y_H2O + 2 * s.y_CO2 - c.r_O * C;
  // G3 = y_N + y_NO + 2 y_N2 - r_N C
  const double G3 = s.y_N + s.y_NO + 2 * y_N2 - c.r_N * C;
  // G4 = y_H + y_O + y_N + y_H2 + y_OH + y_CO + y_NO + y_O2 + y_H2O + y_N2 + y_CO2 + r_Ar C - 1
  const double G4 = s.y_H + s.y_O + s.y_N + y_H2 + s.y_OH + y_CO + s.y_NO + y_O2 + s.y_H2O + y_N2 +
                    s.y_CO2 + c.r_Ar * C - 1;

  // Jacobian J(i, j) = dG_i / d(y_H2, y_CO, y_O2, y_N2)_j, the minor species
  // taken as functions of the major ones; g = 1 + k7 sqrt(y_O2).
  const float sH = s.sigma_H, sO = s.sigma_O, sN = s.sigma_N;
  const float g = 1 + k.k7 * sO;
  const float J11 = k.k1 / (2 * sH) + 2 + k.k4 * sO / (2 * sH) + 2 * k.k6 * sO;
  const float J21 = k.k6 * sO + k.k4 * sO / (2 * sH);
  const float J31 = 0;
  const float J41 = k.k1 / (2 * sH) + 1 + k.k4 * sO / (2 * sH) + k.k6 * sO;
  const float J12 = -c.r_H * g;
  const float J22 = 1 + 2 * k.k7 * sO - c.r_O * g;
  const float J32 = -c.r_N * g;
  const float J42 = g * (1 + c.r_Ar);
  // h = k6 y_H2/(2 sO), q = k4 sH/(2 sO), u = k7 y_CO/(2 sO), o = k2/(2 sO), v = k5 sN/(2 sO)
  const float h = k.k6 * y_H2 / (2 * sO);
  const float q = k.k4 * sH / (2 * sO);
  const float u = k.k7 * y_CO / (2 * sO);
  const float o = k.k2 / (2 * sO);
  const float v = k.k5 * sN / (2 * sO);
  const float J13 = 2 * h + q - c.r_H * u;
  const float J23 = o + 2 + q + v + h + 2 * u - c.r_O * u;
  const float J33 = v - c.r_N * u;
  const float J43 = o + 1 + q + v + h + u + c.r_Ar * u;
  // z = k5 sO/(2 sN), t = k3/(2 sN)
  const float z = k.k5 * sO / (2 * sN);
  const float t = k.k3 / (2 * sN);
  const float J14 = 0;
  const float J24 = z;
  const float J34 = t + 2 + z;
  const float J44 = t + 1 + z;

  const Matrix4 J = {{
      {J11, J12, J13, J14},
      {J21, J22, J23, J24},
      {J31, J32, J33, J34},
      {J41, J42, J43, J44},
  }};
  return solve_linear(J, {-G1, -G2, -G3, -G4});
}

// The twelve fractions and the fuel amount are finite and the fractions sum
// to 1 within 1e-3.
bool valid(const Vec<14>& out) {
  double sum = 0;
  for (std::size_t i = 0; i <= out_fuel; ++i) {
    if (!std::isfinite(out[i])) return false;
    if (i < species::count) sum += out[i];
  }
  return std::abs(sum - 1) <= 1e-3;
}

// The iterates of one solve, found again by their bit patterns: a table of
// iteration numbers with open addressing, keyed on a hash of the bits.
class Iterates {
 public:
  void remember(int iteration, const Vector4& y) {
    std::size_t i = slot(bits(y));
    while (index_[i] >= 0) i = (i + 1) % index_.size();
    index_[i] = static_cast<std::int8_t>(iteration);
    y_[static_cast<std::size_t>(iteration)] = bits(y);
  }

  // The iteration that produced these bits, or -1.
  int find(const Vector4& y) const {
    const Bits b = bits(y);
    for (std::size_t i = slot(b); index_[i] >= 0; i = (i + 1) % index_.size()) {
      if (y_[static_cast<std::size_t>(index_[i])] == b) return index_[i];
    }
    return -1;
  }

  Vector4 iterate(int iteration) const { return std::bit_cast<Vector4>(y_[static_cast<std::size_t>(iteration)]); }

 private:
  using Bits = std::array<std::uint64_t, 4>;
  static Bits bits(const Vector4& y) { return std::bit_cast<Bits>(y); }
  static std::size_t slot(const Bits& b) {
    const std::uint64_t h = (b[0] ^ (b[1] * 3) ^ (b[2] * 5) ^ (b[3] * 7)) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(h >> 57);  // 0..127
  }

  std::array<std::int8_t, 128> index_ = filled();  // -1: empty
  std::array<Bits, 51> y_;

  static constexpr std::array<std::int8_t, 128> filled() {
    std::array<std::int8_t, 128> a{};
    a.fill(-1);
    return a;
  }
};

Result solve_unchecked(double p, double T, double phi, double m, double n, double k, std::int32_t l,
                       bool stop_at_repeat, double stop) {
  Result r;
  Vec<14>& out = r.out;
  out[out_Ar] = tiny;
  out[out_fuel] = tiny;

  // Temperature window, open at both ends.
  if ((T - 600) * (4000 - T) <= 0) return failed(r, outside_window, out_Ar);
  // The balances are per carbon atom: a fuel without carbon has no result.
  if (n == 0) return failed(r, no_valid_result, out_status);

  const Charge c = charge(phi, m, n, k, l);
  const Constants K = equilibrium_constants(p, T);

  // Oxygen balance in x = y_O2, with w = sqrt(x), A_K = 2 k7 n, A_M = 0.5 k6 m:
  // R(x) = 2 N_p x - N_O + (A_K w + n)/(k7 w + 1) + A_M w/(k6 w + 1),
  // oxygen atoms in CO, CO2, H2O and O2 less those supplied; R rises with x.
  const float N_p = c.N_p, N_O = c.N_O;
  const float A_K = 2 * K.k7 * n;
  const float A_M = 0.5f * K.k6 * m;
  const auto balance = [&](float x, float w) -> float {
    return 2 * N_p * x - N_O + (A_K * w + n) / (K.k7 * w + 1) + A_M * w / (K.k6 * w + 1);
  };
  // R'(x) = 0.25 A_K/((k7 w + 1)^2 w) + 2 N_p + 0.5 A_M/((k6 w + 1)^2 w)
  const auto slope = [&](float w) -> float {
    const float g7 = K.k7 * w + 1, g6 = K.k6 * w + 1;
    return 0.25f * A_K / (g7 * g7 * w) + 2 * N_p + 0.5f * A_M / (g6 * g6 * w);
  };

  // Bracket the root from x = 1 downwards, a decade at a time.
  float x = 1;
  float w = 1;
  float R = balance(x, w);
  bool exact = false;
  if (!(R < 0)) {
    for (;;) {
      if (R == 0) {
        exact = true;
        break;
      }
      x = 0.1f * x;
      if (x < 1e-30f) return failed(r, no_bracket, out_Ar);
      w = std::sqrt(x);
      R = balance(x, w);
      ++r.bracket_steps;
      if (R < 0) break;
    }
  }
  // At most 20 Newton steps D = R/R'; a step past zero divides x by ten
  // instead. Ending unconverged is not an error.
  if (!exact) {
    for (int step = 0; step < 20; ++step) {
      const float D = balance(x, w) / slope(w);
      ++r.newton_steps;
      if (D > x) {
        x = 0.1f * x;
      } else {
        x = x - D;
      }
      w = std::sqrt(x);
      if (std::abs(D / x) <= 0.01f) break;
    }
  }

  // Starting values: y_H2 = (m/2) f/(k6 w + 1), y_CO = n f/(k7 w + 1),
  // y_O2 = x, y_N2 = nu_N2 f.
  Vector4 y;
  y[jH2] = (m / 2) * c.f / (K.k6 * w + 1);
  y[jCO] = n * c.f / (K.k7 * w + 1);
  y[jO2] = x;
  y[jN2] = c.nu_N2 * c.f;
  write_major(y, out);

  // Each iteration maps the major species to the next ones and reads
  // nothing else. Once an iterate repeats bit for bit, the rest run in a
  // cycle: none of them can fail or converge (each ran once without doing
  // so), and the 50th is the one at its place in the cycle.
  constexpr int max_iterations = 50;
  Iterates seen;
  seen.remember(0, y);
  for (int iteration = 1; iteration <= max_iterations; ++iteration) {
    r.iterations = iteration;
    r.computed = iteration;
    const Minor s = minor_species(K, y);
    write_minor(s, out);

    const std::optional<Vector4> delta = correction(K, c, y, s);
    if (!delta) return failed(r, singular, 0);

    // Each correction is limited to a fall of 90 %: delta_j >= -0.9 y_j.
    Vector4 d = *delta;
    for (std::size_t j = 0; j < 4; ++j) {
      d[j] = std::max(d[j], -sp(0.9f) * y[j]);
      y[j] = y[j] + d[j];
    }
    write_major(y, out);
    if (y[jH2] <= 0 || y[jO2] <= 0 || y[jN2] <= 0) return failed(r, not_positive, 0);

    // Converged only on four relative corrections that are exactly zero
    // (within `stop`, which is 0 for the entry).
    bool zero = true;
    for (std::size_t j = 0; j < 4; ++j) zero = zero && std::abs(d[j] / y[j]) <= stop;
    if (zero) {
      r.converged = true;
      if (y[jCO] < 0) return failed(r, not_positive, 0);
      break;
    }

    // y_k = y_(first + (k - first) mod period) for every k >= first.
    const int first = stop_at_repeat ? seen.find(y) : -1;
    if (first >= 0) {
      const int period = iteration - first;
      y = seen.iterate(first + (max_iterations - first) % period);
      write_major(y, out);
      r.iterations = max_iterations;
      break;
    }
    seen.remember(iteration, y);
  }

  const Minor s = minor_species(K, y);
  write_minor(s, out);
  // Moles of fuel per mole of products: (y_CO + k7 y_CO sqrt(y_O2)) / n
  out[out_fuel] = (y[jCO] + K.k7 * y[jCO] * s.sigma_O) / n;
  // y_Ar = nu_Ar (moles of fuel per mole of products)
  out[out_Ar] = c.nu_Ar * out[out_fuel];
  r.status = ok;
  out[out_status] = ok;
  return r;
}

}  // namespace

Charge charge(double phi, double m, double n, double k, std::int32_t l) {
  Charge c;
  c.phi = std::max(phi, 0.0005);
  // nu_O2 = (n + m/4 - l/2) / phi'
  c.nu_O2 = (n + m / 4 - l / 2.0) / c.phi;
  // nu_N2 = k/2 + 3.7274 nu_O2, nu_Ar = 0.0444 nu_O2
  c.nu_N2 = k / 2 + air_N2 * c.nu_O2;
  c.nu_Ar = air_Ar * c.nu_O2;
  // N_O = l + 2 nu_O2
  c.N_O = l + 2 * c.nu_O2;
  // r_H = m/n, r_O = N_O/n, r_N = 2 nu_N2/n, r_Ar = nu_Ar/n
  c.r_H = m / n;
  c.r_O = c.N_O / n;
  c.r_N = 2 * c.nu_N2 / n;
  c.r_Ar = c.nu_Ar / n;
  if (c.phi <= 1) {
    // lean: N_p = l/2 + nu_O2 + nu_N2 + nu_Ar + m/4
    c.N_p = l / 2.0 + c.nu_O2 + c.nu_N2 + c.nu_Ar + m / 4;
  } else {
    // rich: N_p = nu_N2 + nu_Ar + n + m/2
    c.N_p = c.nu_N2 + c.nu_Ar + n + m / 2;
  }
  c.f = 1 / c.N_p;
  return c;
}

Constants equilibrium_constants(double p, double T) {
  const float theta = T * 0.001f;  // the double product, rounded once
  const float ln_theta = std::log(theta);
  const float theta2 = theta * theta;
  std::array<float, 7> K;
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const ConstantFit& c = fits[i];
    // E = a ln(theta) + b + c theta + d / theta + e theta^2, K = 10^E
    const float E = c.a * ln_theta + c.b + c.c * theta + c.d / theta + c.e * theta2;
    K[i] = std::pow(10.0f, E);
  }
  // s = sqrt(P), P = p / 101325 in atmospheres
  const float s = std::sqrt(p / 101325);
  // k1 = K1/s, k2 = K2/s, k3 = K3/s, k4 = K4, k5 = K5, k6 = K6 s, k7 = K7 s
  return {K[0] / s, K[1] / s, K[2] / s, K[3], K[4], K[5] * s, K[6] * s};
}

namespace {

// Rows below c are searched for a pivot only when the diagonal element is
// below 1e-5 (single precision); the largest magnitude wins, the first of
// equals. False when the column has no non-zero pivot.
bool pivot(Matrix4& a, Vector4& b, std::size_t c) {
  if (!(static_cast<float>(std::abs(a[c][c])) < 1e-5f)) return true;
  double best = std::abs(a[c][c]);
  std::size_t row = c;
  for (std::size_t i = c + 1; i < 4; ++i) {
    if (std::abs(a[i][c]) > best) {
      best = std::abs(a[i][c]);
      row = i;
    }
  }
  if (!(best > 0)) return false;
  if (row != c) {
    for (std::size_t j = c; j < 4; ++j) std::swap(a[c][j], a[row][j]);
    std::swap(b[c], b[row]);
  }
  return true;
}

// Row i -= (a_ic / a_cc) row c, over columns c+1..3 and the right-hand side.
inline void subtract_row(Matrix4& a, Vector4& b, std::size_t c, std::size_t i) {
  const double factor = a[i][c] / a[c][c];
  for (std::size_t j = c + 1; j < 4; ++j) a[i][j] -= factor * a[c][j];
  b[i] -= factor * b[c];
}

}  // namespace

// Written out column by column, so that the compiler keeps the 4x4 system in
// registers; the operations and their order are those of the loop over
// columns and rows of Gaussian elimination.
std::optional<Vector4> solve_linear(Matrix4 a, Vector4 b) {
  if (!pivot(a, b, 0)) return std::nullopt;
  subtract_row(a, b, 0, 1);
  subtract_row(a, b, 0, 2);
  subtract_row(a, b, 0, 3);
  if (!pivot(a, b, 1)) return std::nullopt;
  subtract_row(a, b, 1, 2);
  subtract_row(a, b, 1, 3);
  if (!pivot(a, b, 2)) return std::nullopt;
  subtract_row(a, b, 2, 3);
  if (a[3][3] == 0) return std::nullopt;

  // x_i = (b_i - sum_{j>i} a_ij x_j) / a_ii, from the last row up, the sum
  // taken in rising j.
  Vector4 x;
  x[3] = b[3] / a[3][3];
  x[2] = (b[2] - a[2][3] * x[3]) / a[2][2];
  x[1] = (b[1] - a[1][2] * x[2] - a[1][3] * x[3]) / a[1][1];
  x[0] = (b[0] - a[0][1] * x[1] - a[0][2] * x[2] - a[0][3] * x[3]) / a[0][0];
  return x;
}

Result solve(double p, double T, double phi, double m, double n, double k, std::int32_t l, bool stop_at_repeat,
             double stop) {
  Result r = solve_unchecked(p, T, phi, m, n, k, l, stop_at_repeat, stop);
  // A nominal success whose outputs are not finite or whose fractions do not
  // sum to 1 is no result.
  if (r.status == ok && !valid(r.out)) return failed(r, no_valid_result, out_status);
  return r;
}

Vec<14> kvo_eq(const Vec<7>& in) {
  using catalogue::input_index;
  return solve(in[input_index("kvo_eq", "p")], in[input_index("kvo_eq", "T")], in[input_index("kvo_eq", "phi")],
               in[input_index("kvo_eq", "m")], in[input_index("kvo_eq", "n")], in[input_index("kvo_eq", "k")],
               to_int32(in[input_index("kvo_eq", "l")]))
      .out;
}

}  // namespace ec::equilibrium
