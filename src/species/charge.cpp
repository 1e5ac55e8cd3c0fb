#include "species/charge.h"

#include <cmath>
#include <string_view>

#include "core/catalogue.h"

namespace ec::species {

namespace {

// The coefficient sums of both ranges, each formed on the first pass that
// needs it: they depend on the composition and the range alone, so a pass
// in a range already visited reuses the same sums.
struct RangeSums {
  const Composition& x;
  Coefficients low{}, high{};
  bool have_low = false, have_high = false;

  const Coefficients& at(double T) {
    const bool is_low = T < switch_temperature;
    bool& have = is_low ? have_low : have_high;
    Coefficients& A = is_low ? low : high;
    if (!have) {
      A = coefficient_sums(x, T);
      have = true;
    }
    return A;
  }
};

}  // namespace

TemperatureSolution solve_temperature(const Composition& x, const Mixture& mix, double e, double T0) {
  const double R = mix.R;
  RangeSums sums{x};
  double T = T0;
  double dT = 0;
  int pass = 0;
  while (pass < max_passes) {
    ++pass;
    T = T - dT;
    const Coefficients& A = sums.at(T);
    const Powers t = powers(T);
    // f = R T (h/(R T) - 1) - Q - e = u(T) - e
    const double f = R * T * (h_RT(A, t) - 1) - mix.Q - e;
    // f' = R (cp/R - 1) = cv(T)
    const double df = R * (cp_R(A, t) - 1);
    dT = f / df;
    // Also stops at once for T < 0 and for a correction that is not a number.
    if (!(std::abs(dT) / T > 0.001)) break;
  }
  return {T, pass};
}

Charge charge_state(const Composition& n, double m, double U, double V, double T0) {
  Charge c;
  // S = sum n_i, x_i = n_i / S
  double S = 0;
  for (const double n_i : n) S += n_i;
  for (std::size_t i = 0; i < count; ++i) c.x[i] = n[i] / S;

  const Mixture mix = mixture_constants(c.x);
  const double e = U / m;  // target specific energy
  const TemperatureSolution sol = solve_temperature(c.x, mix, e, T0);
  c.T = sol.T;
  c.passes = sol.passes;
  // p = (m / V) R T
  c.p = m / V * mix.R * c.T;
  return c;
}

namespace {

// Element positions of the inputs, shared by th_MEP and th_MEV2, and of
// each entry's outputs, by their catalogue names.
consteval std::size_t in_at(std::string_view name) { return catalogue::input_index("th_MEP", name); }
consteval std::size_t mep_out(std::string_view name) { return catalogue::output_index("th_MEP", name); }
consteval std::size_t mev2_out(std::string_view name) { return catalogue::output_index("th_MEV2", name); }

// The amounts and the mole fractions are blocks of twelve in species order.
constexpr std::size_t n_first = in_at("n_H");
constexpr std::size_t x_first = mep_out("x_H");
static_assert(in_species_order(catalogue::find("th_MEP")->inputs, n_first, "n_"));
static_assert(in_species_order(catalogue::find("th_MEP")->outputs, x_first, "x_"));
static_assert(in_species_order(catalogue::find("th_MEV2")->outputs, x_first, "x_"));

Charge charge_of(const Vec<16>& in) {
  Composition n;
  for (std::size_t i = 0; i < count; ++i) n[i] = in[n_first + i];
  return charge_state(n, in[in_at("m")], in[in_at("U")], in[in_at("V")], in[in_at("T0")]);
}

Vec<14> outputs(std::size_t T_at, std::size_t p_at, const Charge& c) {
  Vec<14> out;
  out[T_at] = c.T;
  out[p_at] = c.p;
  for (std::size_t i = 0; i < count; ++i) out[x_first + i] = c.x[i];
  return out;
}

}  // namespace

Vec<14> th_mep(const Vec<16>& in) {
  static_assert(catalogue::find("th_MEV2")->inputs.data() == catalogue::find("th_MEP")->inputs.data(),
                "th_MEP and th_MEV2 share one input vector");
  return outputs(mep_out("T"), mep_out("p"), charge_of(in));
}

Vec<14> th_mev2(const Vec<16>& in) { return outputs(mev2_out("T"), mev2_out("p"), charge_of(in)); }

}  // namespace ec::species
