#include "model/fuel_data.h"

#include <cmath>
#include <cstdio>

#include "model/error.h"
namespace ec::model {

namespace {

constexpr double R_u = 8314.4;  // J/(kmol K), as the species tables take it

// Gas constant of the library's mode-1 gas at fuel parameter x. The state
// lies away from round temperatures so that the property caches it leaves
// are not those of the run's first calls.
double library_R(const Library& lib, double x) {
  decltype(lib.th_PT)::In in{};
  in[EC_IN(th_PT, "p")] = 1.0e5;
  in[EC_IN(th_PT, "T")] = 1000.123;
  in[EC_IN(th_PT, "x")] = x;
  in[EC_IN(th_PT, "mode")] = 1;
  return lib.th_PT(in)[EC_OUT(th_PT, "R")];
}

struct DescribedR {
  double air = 0, burnt = 0;
};

// R = R_u / M of the description's air and of its stoichiometric products
// (CO2, H2O, N2 and Ar per mole of fuel burnt in o moles of O2).
DescribedR described_R(const EngineConfig& c) {
  constexpr double M_C = 12.011, M_H = 1.008, M_O = 15.999, M_N = 14.007, M_Ar = 39.948;
  const double air_moles = 1 + c.air_N2_per_O2 + c.air_Ar_per_O2;
  const double air_mass = 2 * M_O + c.air_N2_per_O2 * 2 * M_N + c.air_Ar_per_O2 * M_Ar;
  const double o = c.fuel_C + 0.25 * c.fuel_H - 0.5 * c.fuel_O;
  const double fuel_mass = c.fuel_C * M_C + c.fuel_H * M_H + c.fuel_O * M_O + c.fuel_N * M_N;
  const double burnt_moles = c.fuel_C + 0.5 * c.fuel_H + 0.5 * c.fuel_N + o * (c.air_N2_per_O2 + c.air_Ar_per_O2);
  return {R_u * air_moles / air_mass, R_u * burnt_moles / (fuel_mass + o * air_mass)};
}

std::string shown(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

void check_fuel_data(const EngineConfig& c, const Library& lib) {
  if (c.gas_mode != 1) return;
  const DescribedR want = described_R(c);
  const struct {
    const char* what;
    double library, described;
  } checks[] = {{"air (air_N2_per_O2, air_Ar_per_O2)", library_R(lib, 0), want.air},
                {"stoichiometric burnt gas (fuel_C, fuel_H, fuel_O, fuel_N)", library_R(lib, 1), want.burnt}};
  for (const auto& k : checks) {
    if (!(std::fabs(k.library - k.described) <= fuel_data_tolerance * k.described)) {
      throw Error("gas_mode = 1: fuelairc.dat describes another fuel or air than the engine description: the gas "
                  "constant of " + std::string(k.what) + " is " + shown(k.library) + " J/(kg K) in the library's "
                  "species tables, " + shown(k.described) + " J/(kg K) from the description");
    }
  }
}

}  // namespace ec::model
