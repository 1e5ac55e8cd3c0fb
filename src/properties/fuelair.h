// Fuel and oxidiser make-up (fuelairc.dat) and the three-segment table of
// the burnt-mixture composition over the fuel parameter x.
#pragma once

#include <array>
#include <cstddef>

namespace ec::properties {

// Species of the composition table, in table order.
enum FuelAirSpecies { kO2, kH2O, kCO2, kN2, kCO, kH2, kAr, kSpeciesCount };

// The two lines of fuelairc.dat in file order: the fuel's atoms per formula
// unit, and the oxidiser's moles per mole of O2.
enum FuelAtom : std::size_t { kFuelC, kFuelH, kFuelO, kFuelN, kFuelAtoms };
enum OxidiserPart : std::size_t { kOxN2, kOxAr, kOxCO, kOxCO2, kOxH2O, kOxH2, kOxidiserParts };
using FuelLine = std::array<double, kFuelAtoms>;
using OxidiserLine = std::array<double, kOxidiserParts>;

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
  std::array<std::array<double, kSpeciesCount>, 3> a{}, b{};
  std::array<double, 3> c{}, d{};
};

// Derives the composition table from the fuel (C, H, O, N) and the
// oxidiser (nN2, nAr, nCO, nCO2, nH2O, nH2).
FuelAirTable derive_fuel_air(const FuelLine& fuel, const OxidiserLine& oxidiser);

// The table of this process, read from fuelairc.dat (unit 91) at first use.
const FuelAirTable& fuel_air_table();

}  // namespace ec::properties
