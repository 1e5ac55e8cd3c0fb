// Fuel and oxidiser make-up (fuelairc.dat) and the three-segment table of
// the burnt-mixture composition over the fuel parameter x.
#pragma once

#include <array>
#include <cstddef>

namespace ec::properties {

// Species of the composition table, in table order.
enum FuelAirSpecies {
  species_O2, species_H2O, species_CO2, species_N2, species_CO, species_H2, species_Ar, species_count
};

// The two lines of fuelairc.dat in file order: the fuel's atoms per formula
// unit, and the oxidiser's moles per mole of O2.
enum FuelAtom : std::size_t { fuel_C, fuel_H, fuel_O, fuel_N, fuel_atoms };
enum OxidiserPart : std::size_t {
  oxidiser_N2, oxidiser_Ar, oxidiser_CO, oxidiser_CO2, oxidiser_H2O, oxidiser_H2, oxidiser_parts
};
using FuelLine = std::array<double, fuel_atoms>;
using OxidiserLine = std::array<double, oxidiser_parts>;

struct FuelAirTable {
  // Fuel atoms per formula unit.
  double C = 0, H = 0, O = 0, N = 0;
  // Oxidiser moles per mole of O2.
  double nN2 = 0, nAr = 0, nCO = 0, nCO2 = 0, nH2O = 0, nH2 = 0;

  bool valid = false;
  double o = 0;  // O2 needed per fuel unit
  double q = 0;  // O2 left per oxidiser unit
  double n = 0;  // oxidiser units per fuel unit at stoichiometry
  double X1 = 0, X2 = 0, xmax = 0;
  // Segment s (index 0..2): amount of species k is a[s][k] + b[s][k] x,
  // total c[s] + d[s] x.
  std::array<std::array<double, species_count>, 3> a{}, b{};
  std::array<double, 3> c{}, d{};
};

// Derives the composition table from the fuel (C, H, O, N) and the
// oxidiser (nN2, nAr, nCO, nCO2, nH2O, nH2).
FuelAirTable derive_fuel_air(const FuelLine& fuel, const OxidiserLine& oxidiser);

// The table of this process, read from fuelairc.dat (unit 91) at first use.
const FuelAirTable& fuel_air_table();

}  // namespace ec::properties
