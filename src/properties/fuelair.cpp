/*
 * Turns the make-up of fuel and oxidiser into straight-line mole amounts of the products over x,
 * from atom balances on x fuel units burnt with a fixed n oxidiser units. Each segment ends where
 * a species runs out: O2 at 1, CO2 at X1, H2O at X2. The table is built once, on first use, and
 * then shared read-only.
 */
#include "properties/fuelair.h"

#include "core/datafile.h"
#include "core/types.h"

namespace ec::properties {

FuelAirTable derive_fuel_air(const FuelLine& fuel, const OxidiserLine& oxidiser) {
  FuelAirTable t;
  t.C = fuel[fuel_C], t.H = fuel[fuel_H], t.O = fuel[fuel_O], t.N = fuel[fuel_N];
  t.nN2 = oxidiser[oxidiser_N2], t.nAr = oxidiser[oxidiser_Ar], t.nCO = oxidiser[oxidiser_CO];
  t.nCO2 = oxidiser[oxidiser_CO2], t.nH2O = oxidiser[oxidiser_H2O], t.nH2 = oxidiser[oxidiser_H2];

  // o = C + H/4 - O/2, q = 1 - (nCO + nH2)/2; no usable combustion if o q <= 0.
  t.o = t.C + 0.25 * t.H - 0.5 * t.O;
  // Each mole of CO or H2 in the oxidiser uses up half a mole of its O2.
  t.q = 1 - 0.5 * (t.nCO + t.nH2);
  if (t.o * t.q <= 0) {
    t.valid = false;
    return t;  // X1 = X2 = xmax = 0
  }
  t.valid = true;
  t.n = t.o / t.q;

  auto& a = t.a;
  auto& b = t.b;
  const double W = (t.nH2 + t.nH2O) * t.n;  // oxidiser H2O + H2 per fuel unit
  const double K = (t.nCO + t.nCO2) * t.n;  // oxidiser CO + CO2 per fuel unit
  const double Ntot = (t.nN2 + t.nAr + t.nCO + t.nCO2 + t.nH2O + t.nH2) * t.n;

  // Segment 1, 0 <= x <= 1: lean to stoichiometric.
  a[0][species_O2] = t.o, b[0][species_O2] = -t.o;
  a[0][species_H2O] = W, b[0][species_H2O] = 0.5 * t.H;
  a[0][species_CO2] = K, b[0][species_CO2] = t.C;
  a[0][species_N2] = t.nN2 * t.n, b[0][species_N2] = 0.5 * t.N;
  a[0][species_Ar] = t.nAr * t.n;
  t.c[0] = t.o + Ntot;
  t.d[0] = 0.5 * (t.O + t.N) + 0.25 * t.H;

  const double Dc = t.C + 0.5 * t.H - t.O;
  // Without carbon there is no CO to form, and a vanishing Dc would leave X1 without a finite
  // value, so the table stops at x = 1.
  if (t.C < sp(1e-4f) || Dc < sp(1e-4f)) {
    t.X1 = 0, t.X2 = 0, t.xmax = 1;
    return t;
  }

  // Segment 2, 1 < x <= X1: CO replaces CO2.
  t.X1 = ((t.nCO2 + 2 - t.nH2) * t.n) / Dc;
  // X1 is where the oxygen just suffices for CO and H2O. CH4 with pure O2 has n = 2 and Dc = 3, so
  // X1 = 4/3.
  const double X1 = t.X1;
  a[1][species_H2O] = W, b[1][species_H2O] = 0.5 * t.H;
  // The line falls from C + K at x = 1 to zero at X1, which keeps CO2 continuous with segment 1.
  a[1][species_CO2] = X1 * ((t.C + K) / (X1 - 1)), b[1][species_CO2] = -(t.C + K) / (X1 - 1);
  a[1][species_N2] = t.nN2 * t.n, b[1][species_N2] = 0.5 * t.N;
  a[1][species_CO] = -(t.C * X1 + K) / (X1 - 1), b[1][species_CO] = (t.C * X1 + K) / (X1 - 1);
  a[1][species_Ar] = t.nAr * t.n;
  t.c[1] = Ntot;
  // O2 no longer falls by o per unit of x; with o also gone from c, the totals still meet at x =
  // 1.
  t.d[1] = t.o + t.d[0];

  if (t.H < sp(1e-4f) || t.C - t.O < sp(1e-4f)) {
    t.X2 = 0, t.xmax = X1;
    return t;
  }

  // Segment 3, X1 < x <= X2: H2 replaces H2O, all carbon is CO.
  t.X2 = ((t.nH2O + (t.nCO2 + 2)) * t.n) / (t.C - t.O);
  // Here the oxygen covers CO alone: for CH4 in pure O2, X2 = 2 * 2 / 1 = 4.
  const double X2 = t.X2;
  a[2][species_H2O] = ((X1 * 0.5 * t.H + W) / (X2 - X1)) * X2, b[2][species_H2O] = -(X1 * 0.5 * t.H + W) / (X2 - X1);
  a[2][species_N2] = t.nN2 * t.n, b[2][species_N2] = 0.5 * t.N;
  a[2][species_CO] = K, b[2][species_CO] = t.C;
  // Zero at X1; at X2 it holds all the hydrogen, W + 0.5 H X2.
  a[2][species_H2] = -X1 * ((W + 0.5 * t.H * X2) / (X2 - X1)), b[2][species_H2] = (W + 0.5 * t.H * X2) / (X2 - X1);
  a[2][species_Ar] = t.nAr * t.n;
  t.c[2] = Ntot;
  t.d[2] = t.o + t.d[0];
  t.xmax = X2;
  return t;
}

namespace {

FuelAirTable read_fuel_air() {
  datafile::File file = datafile::open("fuelairc.dat", 91);
  FuelLine fuel{};
  OxidiserLine ox{};
  datafile::read(file, {&fuel[fuel_C], &fuel[fuel_H], &fuel[fuel_O], &fuel[fuel_N]});
  datafile::read(file, {&ox[oxidiser_N2], &ox[oxidiser_Ar], &ox[oxidiser_CO], &ox[oxidiser_CO2], &ox[oxidiser_H2O],
                        &ox[oxidiser_H2]});
  return derive_fuel_air(fuel, ox);
}

}  // namespace

const FuelAirTable& fuel_air_table() {
  // Later changes to the data file go unnoticed until the process restarts.
  static const FuelAirTable table = read_fuel_air();
  return table;
}

}  // namespace ec::properties
