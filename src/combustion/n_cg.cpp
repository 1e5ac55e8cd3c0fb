// kvo_N_CG: complete-combustion products at low temperature, equilibrium
// products at high temperature, a smooth blend between T1 and T2.
#include "combustion/composition.h"
#include "combustion/gas_index.h"
#include "core/catalogue.h"

namespace ec::combustion {

double blend_weight(double T, double T1, double T2) {
  // D = 3 x^2 - 2 x^3, x = (T - T1) / (T2 - T1)
  const double x = (T - T1) / (T2 - T1);
  return 3 * (x * x) - 2 * (x * x * x);
}

Vec<12> kvo_n_cg(const Vec<21>& in) {
  using catalogue::input_index;
  const double p = in[input_index("kvo_N_CG", "p")], T = in[input_index("kvo_N_CG", "T")];
  const double phi = in[input_index("kvo_N_CG", "phi")];
  const double T1 = in[input_index("kvo_N_CG", "T1")], T2 = in[input_index("kvo_N_CG", "T2")];
  const Fuel fuel{in[input_index("kvo_N_CG", "c")], in[input_index("kvo_N_CG", "h")], in[input_index("kvo_N_CG", "o")],
                  in[input_index("kvo_N_CG", "n")]};

  // Oxidiser amounts per mole of its O2; the oxidiser's elements are in
  // species order.
  constexpr std::size_t ox = input_index("kvo_N_CG", "ox_H");
  static_assert(input_index("kvo_N_CG", "ox_Ar") == ox + gas::Ar);
  const double oxidiser_O2 = in[ox + gas::O2];
  if (oxidiser_O2 == 0) return Vec<12>{};
  Vec<12> rho;  // every element set below
  for (std::size_t i = 0; i < gas::count; ++i) rho[i] = in[ox + i] / oxidiser_O2;
  rho[gas::O2] = 1;

  if (T <= T1) return complete_composition(fuel, rho, phi);
  if (T < T2) {
    const double D = blend_weight(T, T1, T2);
    const Vec<12> complete = complete_composition(fuel, rho, phi);
    const Vec<12> equilibrium = equilibrium_composition(p, T, phi, fuel, rho);
    Vec<12> y{};
    // y = (1 - D) complete + D equilibrium
    for (std::size_t i = 0; i < gas::count; ++i) y[i] = (1 - D) * complete[i] + D * equilibrium[i];
    return y;
  }
  return equilibrium_composition(p, T, phi, fuel, rho);
}

}  // namespace ec::combustion
