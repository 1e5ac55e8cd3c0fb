// Complete combustion without dissociation: lean products carry O2, rich
// products first trade CO2 for CO, then H2O for H2.
#include <limits>
#include <utility>

#include "combustion/composition.h"
#include "combustion/gas_index.h"

namespace ec::combustion {

double oxidiser_oxygen(const Vec<12>& rho) {
  using namespace gas;
  // 4 + 2 rho_O - 2 rho_H2 - rho_H - 2 rho_CO + rho_OH + 2 rho_NO
  return 4 + 2 * rho[O] - 2 * rho[H2] - rho[H] - 2 * rho[CO] + rho[OH] + 2 * rho[NO];
}

namespace {

// The products complete combustion forms besides N2 and Ar, moles per
// mole of fuel.
struct Products {
  double H2 = 0, CO = 0, O2 = 0, H2O = 0, CO2 = 0;
};

// The twelve mole fractions of the products with nitrogen and argon added,
// summed and divided in species order. Every element is written once, the
// absent species as 0 / total, so the result is built in place with no
// clearing pass before it.
Vec<12> fractions(const Products& a, double N2_total, double Ar_total) {
  using namespace gas;
  Vec<12> y;
  y[H] = 0, y[O] = 0, y[N] = 0, y[H2] = a.H2, y[OH] = 0, y[CO] = a.CO;
  y[NO] = 0, y[O2] = a.O2, y[H2O] = a.H2O, y[CO2] = a.CO2, y[N2] = N2_total, y[Ar] = Ar_total;
  double total = 0;
  for (double v : y) total += v;
  for (double& v : y) v /= total;
  return y;
}

}  // namespace

Vec<12> complete_composition(const Fuel& fuel, const Vec<12>& rho, double phi) {
  using namespace gas;
  const double c = fuel.c, h = fuel.h, o = fuel.o, n = fuel.n;
  constexpr double infinity = std::numeric_limits<double>::infinity();

  const double oxidiser_O2 = oxidiser_oxygen(rho);
  if (oxidiser_O2 == 0) return Vec<12>{};

  // r = 4c + h - 2o, four times the O2 one mole of fuel needs
  const double r = 4 * c + h - 2 * o;
  // a = r / (4 + 2 rho_O - 2 rho_H2 - rho_H - 2 rho_CO + rho_OH + 2 rho_NO), oxidiser units per mole of fuel
  const double a = r / oxidiser_O2;
  // phi1 = a (4 + 2 rho_CO2 - 2 rho_H2 - rho_H + 2 rho_O + rho_OH + 2 rho_NO) / (2c + h - 2o): no CO2 left
  // phi2 = a (2 + rho_CO2 + rho_H2O + rho_O + rho_OH + rho_NO) / (c - o): no H2O left
  // Only rich mixtures need them; lean ones skip the two divisions.
  const auto rich_limits = [&] {
    const double phi1_denominator = 2 * c + h - 2 * o;
    const double phi1 =
        phi1_denominator == 0
            ? infinity
            : a * (4 + 2 * rho[CO2] - 2 * rho[H2] - rho[H] + 2 * rho[O] + rho[OH] + 2 * rho[NO]) / phi1_denominator;
    const double phi2_denominator = c - o;
    const double phi2 = phi2_denominator == 0
                            ? infinity
                            : a * (2 + rho[CO2] + rho[H2O] + rho[O] + rho[OH] + rho[NO]) / phi2_denominator;
    return std::pair{phi1, phi2};
  };

  // Ctot = c phi + (rho_CO + rho_CO2) a
  const double C_total = c * phi + (rho[CO] + rho[CO2]) * a;
  // Hox = (rho_H2 + rho_H2O + rho_H / 2 + rho_OH / 2) a, the oxidiser's hydrogen as water
  const double H_oxidiser = (rho[H2] + rho[H2O] + rho[H] / 2 + rho[OH] / 2) * a;
  // N2 = n phi / 2 + (rho_N / 2 + rho_N2 + rho_NO / 2) a
  const double N2_total = n * phi / 2 + (rho[N] / 2 + rho[N2] + rho[NO] / 2) * a;
  // Ar = rho_Ar a
  const double Ar_total = rho[Ar] * a;

  Products amount;
  if (phi <= 1) {
    amount.CO2 = C_total;
    amount.H2O = h * phi / 2 + H_oxidiser;
    // O2 = (1 - phi) r / 4
    amount.O2 = (1 - phi) * r / 4;
    return fractions(amount, N2_total, Ar_total);
  }
  const auto [phi1, phi2] = rich_limits();
  if (phi <= phi1) {
    // CO2 = (c + (rho_CO + rho_CO2) a)(phi1 - phi) / (phi1 - 1), falling to 0 at phi1;
    // with no finite phi1 it keeps its value at phi = 1.
    const double C_at_1 = c + (rho[CO] + rho[CO2]) * a;
    amount.CO2 = phi1 == infinity ? C_at_1 : C_at_1 * (phi1 - phi) / (phi1 - 1);
    // CO = (phi - 1) r / 2
    amount.CO = (phi - 1) * r / 2;
    amount.H2O = h * phi / 2 + H_oxidiser;
  } else if (phi <= phi2) {
    amount.CO = C_total;
    if (phi2 == infinity) {
      // The limit of the two lines below: H2O keeps its value at phi1, the
      // hydrogen of the further fuel stays H2.
      amount.H2O = h * phi1 / 2 + H_oxidiser;
      amount.H2 = h * (phi - phi1) / 2;
    } else {
      // H2O = (h phi1 / 2 + Hox)(phi2 - phi) / (phi2 - phi1)
      amount.H2O = (h * phi1 / 2 + H_oxidiser) * (phi2 - phi) / (phi2 - phi1);
      // H2 = (h phi2 / 2 + Hox)(phi - phi1) / (phi2 - phi1)
      amount.H2 = (h * phi2 / 2 + H_oxidiser) * (phi - phi1) / (phi2 - phi1);
    }
  } else {
    return Vec<12>{};
  }
  return fractions(amount, N2_total, Ar_total);
}

}  // namespace ec::combustion
