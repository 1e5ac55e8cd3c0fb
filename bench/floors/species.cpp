// Floors of the twelve-species thermodynamics: th_MEP, th_MEV2, Thdyp.
#include <algorithm>
#include <array>
#include <string_view>

#include "common.h"
#include "species/charge.h"
#include "species/species.h"

namespace ecbench::floors {

namespace {

using ec::species::count;

// The mixture constants M, R and Q of a composition: 1 division for R, 12
// for the zero-point terms.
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

// th_MEP, th_MEV2. Bits floor: the normalisation (12 divisions) and the
// mixture constants once, then per Newton pass (as many as the entry
// takes) the coefficient sums of the pass's range where that range is new,
// T^3 and T^4 as powers, the polynomial's 3 divisions and the Newton
// quotient. Physics floor: T^3 and T^4 as products, the polynomials in
// Horner form (the low bits differ).
constexpr std::size_t in_m = input_index("th_MEP", "m"), in_U = input_index("th_MEP", "U");
constexpr std::size_t in_V = input_index("th_MEP", "V"), in_T0 = input_index("th_MEP", "T0");
static_assert(in_m == input_index("th_MEV2", "m") && in_T0 == input_index("th_MEV2", "T0"));

struct Cubed {
  // c = cp/R and h = h/(R T) at T.
  static void polynomials(const std::array<double, 6>& A, double T, double& c, double& h) {
    const double T2 = T * T, T3 = std::pow(T, 3.0), T4 = std::pow(T, 4.0);
    h = A[0] + A[1] * T / 2 + A[2] * T2 / 3 + A[3] * T3 / 4 + A[4] * T4 / 5 + A[5] / T;
    c = A[0] + A[1] * T + A[2] * T2 + A[3] * T3 + A[4] * T4;
  }
};

struct Horner {
  static void polynomials(const std::array<double, 6>& A, double T, double& c, double& h) {
    h = A[0] + T * (A[1] * 0.5 + T * (A[2] * (1.0 / 3) + T * (A[3] * 0.25 + T * (A[4] * 0.2)))) + A[5] / T;
    c = A[0] + T * (A[1] + T * (A[2] + T * (A[3] + T * A[4])));
  }
};

template <class Powers, bool p_first>
int solver_kernel(const double* in, void* context, double* out) {
  PerCall<int>& solver_passes = *static_cast<PerCall<int>*>(context);
  double x[count];
  double S = 0;
  for (std::size_t i = 0; i < count; ++i) S += in[i];
  for (std::size_t i = 0; i < count; ++i) x[i] = in[i] / S;
  const SpeciesMixture mix = species_constants(x);
  const double e = in[in_U] / in[in_m];
  double T = in[in_T0], dT = 0;
  std::array<double, 6> low{}, high{};
  bool have_low = false, have_high = false;
  for (int pass = solver_passes.take(); pass > 0; --pass) {
    T -= dT;
    const bool is_low = T < 1000;
    if (is_low && !have_low) low = sums<6>(x, T), have_low = true;
    if (!is_low && !have_high) high = sums<6>(x, T), have_high = true;
    double c, h;
    Powers::polynomials(is_low ? low : high, T, c, h);
    dT = (mix.R * T * (h - 1) - mix.Q - e) / (mix.R * (c - 1));
  }
  static_assert(output_index("th_MEP", "T") == output_index("th_MEV2", "p"));
  const double p = in[in_m] / in[in_V] * mix.R * T;
  out[output_index("th_MEP", "T")] = p_first ? p : T;
  out[output_index("th_MEP", "p")] = p_first ? T : p;
  for (std::size_t i = 0; i < count; ++i) out[output_index("th_MEP", "x_H") + i] = x[i];
  return 0;
}

// Thdyp. Floor: the mixture constants, the coefficient sums, T^3 and T^4 as
// powers, one logarithm, the polynomial's divisions and the density's.
int thdyp_floor(const double* in, void*, double* out) {
  constexpr std::size_t in_p = input_index("Thdyp", "p"), in_T = input_index("Thdyp", "T");
  constexpr std::size_t in_x = input_index("Thdyp", "x_H");
  const double T = in[in_T];
  const SpeciesMixture mix = species_constants(in + in_x);
  const auto A = sums<7>(in + in_x, T);
  const double T2 = T * T, T3 = std::pow(T, 3.0), T4 = std::pow(T, 4.0);
  const double c = A[0] + A[1] * T + A[2] * T2 + A[3] * T3 + A[4] * T4;
  const double h = A[0] + A[1] * T / 2 + A[2] * T2 / 3 + A[3] * T3 / 4 + A[4] * T4 / 5 + A[5] / T;
  const double s = A[0] * std::log(T) + A[1] * T + A[2] * T2 / 2 + A[3] * T3 / 3 + A[4] * T4 / 4 + A[6];
  out[output_index("Thdyp", "R")] = mix.R;
  out[output_index("Thdyp", "cp")] = mix.R * c;
  out[output_index("Thdyp", "cv")] = mix.R * c - mix.R;
  out[output_index("Thdyp", "h")] = mix.R * T * h - mix.Q;
  out[output_index("Thdyp", "u")] = mix.R * T * h - mix.Q - mix.R * T;
  out[output_index("Thdyp", "s")] = mix.R * s;
  out[output_index("Thdyp", "rho")] = in[in_p] / (mix.R * T);
  return 0;
}

}  // namespace

Floor species(const State& s) {
  const std::string_view e = s.entry;
  if (e == "th_MEP" || e == "th_MEV2") {
    PerCall<int>& passes = keep<PerCall<int>>();
    for (std::size_t i = 0; i < s.calls(); ++i) {
      const double* in = &s.vectors[i * s.inputs];
      ec::species::Composition amounts;
      std::copy_n(in, count, amounts.begin());
      passes.count.push_back(ec::species::charge_state(amounts, in[in_m], in[in_U], in[in_V], in[in_T0]).passes);
    }
    // The two kernels walk through the passes of the calls each on its own.
    PerCall<int>& physics_passes = keep<PerCall<int>>();
    physics_passes.count = passes.count;
    const bool mev2 = e == "th_MEV2";
    return Floor(mev2 ? solver_kernel<Cubed, true> : solver_kernel<Cubed, false>,
                 "normalisation, mixture constants; the coefficient sums once per range; per pass 2 pow, 4 divisions",
                 &passes)
        .with_physics(mev2 ? solver_kernel<Horner, true> : solver_kernel<Horner, false>,
                      "as the bits floor with T^3 and T^4 as products, Horner form", &physics_passes, 1e-12);
  }
  if (e == "Thdyp") return {thdyp_floor, "mixture constants, coefficient sums, 2 pow, one log, 5 divisions"};
  return {};
}

}  // namespace ecbench::floors
