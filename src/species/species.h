// Twelve-species ideal-gas mixture: the species order, their fixed data
// (molar masses, formation data, two-range seven-coefficient NASA
// polynomials) and the mixture property functions at one temperature.
//
// Units: kilomole as amount of substance, molar masses in kg/kmol,
// energies in J/kg, cp, cv, R and s in J/(kg K). Energies are thermal: each
// species' enthalpy counts from its own value at 0 K, formation enthalpies
// excluded.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace ec::species {

// The fixed species order of every twelve-species vector of the library
// (compositions, equilibrium and combustion-gas results alike).
enum Index : std::size_t { H, O, N, H2, OH, CO, NO, O2, H2O, CO2, N2, Ar };
inline constexpr std::size_t count = 12;

// The species' symbols in species order.
inline constexpr std::array<std::string_view, count> symbol = {
    "H", "O", "N", "H2", "OH", "CO", "NO", "O2", "H2O", "CO2", "N2", "Ar"};

// True when the named elements from position `first` on are prefix + the
// symbol of every species, in species order: a block of a vector that can
// be read and written with Index.
template <class Elements>
constexpr bool in_species_order(const Elements& elements, std::size_t first, std::string_view prefix) {
  if (first + count > elements.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = elements[first + i].name;
    if (!name.starts_with(prefix) || name.substr(prefix.size()) != symbol[i]) return false;
  }
  return true;
}

// Twelve values in species order.
using Composition = std::array<double, count>;
// NASA polynomial coefficients a1..a7, or their mole-fraction sums A1..A7.
using Coefficients = std::array<double, 7>;

// Universal gas constant, J/(kmol K).
inline constexpr double Ru = 8314.4621;

// Molar masses M_i, kg/kmol.
inline constexpr Composition molar_mass = {
    1.00794, 15.9994, 14.0067, 2.01588, 17.00734, 28.0101,
    30.0061, 31.9988, 18.01528, 44.0095, 28.0134, 39.948};

// Formation temperatures F_i: enthalpy of formation at 298.15 K over Ru, K.
inline constexpr Composition formation_temperature = {
    26219.035, 29968.7009, 56850.013, 0, 4486.1538, -13293.628,
    10977.0882, 0, -29084.817, -47328.105, 0, 0};

// Zero-point enthalpies D_i = H(298.15 K) - H(0 K), J/kmol.
inline constexpr Composition zero_point_enthalpy = {
    6197000, 6725000, 6197000, 8467000, 9172000, 8671000,
    9192000, 8683000, 9904000, 9364000, 8670000, 6197000};

// The low range applies below this temperature, the high range at and above.
inline constexpr double switch_temperature = 1000;

inline constexpr std::array<Coefficients, count> low_range = {{
    {2.5, 0, 0, 0, 0, 25473.66, -0.44668285},
    {3.1682671, -0.00327931884, 6.64306396e-06, -6.12806624e-09, 2.11265971e-12, 29122.2592, 2.05193346},
    {2.5, 0, 0, 0, 0, 56104.638, 4.1939088},
    {2.3443029, 0.0079804248, -1.9477917e-05, 2.0156967e-08, -7.3760289e-12, -917.92413, 0.68300218},
    {3.99198424, -0.00240106655, 4.61664033e-06, -3.87916306e-09, 1.36319502e-12, 3368.89836, -0.103998477},
    {3.5795335, -0.00061035369, 1.0168143e-06, 9.0700586e-10, -9.0442449e-13, -14344.086, 3.5084093},
    {4.21859896, -0.00463988124, 1.10443049e-05, -9.34055507e-09, 2.80554874e-12, 9845.09964, 2.28061001},
    {3.78245636, -0.00299673415, 9.847302e-06, -9.68129508e-09, 3.24372836e-12, -1063.94356, 3.65767573},
    {4.1986352, -0.0020364017, 6.5203416e-06, -5.4879269e-09, 1.771968e-12, -30293.726, -0.84900901},
    {2.356813, 0.0089841299, -7.1220632e-06, 2.4573008e-09, -1.4288548e-13, -48371.971, 9.9009035},
    {3.53100528, -0.000123660988, -5.02999433e-07, 2.43530612e-09, -1.40881235e-12, -1046.97628, 2.96747038},
    {2.5, 0, 0, 0, 0, -745.375, 4.3796749},
}};

inline constexpr std::array<Coefficients, count> high_range = {{
    {2.5, 0, 0, 0, 0, 25473.66, -0.44668285},
    {2.54363697, -2.73162486e-05, -4.1902952e-09, 4.95481845e-12, -4.79553694e-16, 29226.012, 4.92229457},
    {2.4159429, 0.00017489065, -1.1902369e-07, 3.0226244e-11, -2.0360983e-15, 56133.775, 4.6496095},
    {2.9328305, 0.00082659802, -1.4640057e-07, 1.5409851e-11, -6.8879615e-16, -813.05582, -1.0243164},
    {2.83853033, 0.00110741289, -2.94000209e-07, 4.20698729e-11, -2.4228989e-15, 3697.80808, 5.84494652},
    {3.0484859, 0.0013517281, -4.8579405e-07, 7.8853644e-11, -4.6980746e-15, -14266.117, 6.0170977},
    {3.26071234, 0.00119101135, -4.29122646e-07, 6.94481463e-11, -4.03295681e-15, 9921.43132, 6.36900518},
    {3.66096083, 0.000656365523, -1.41149485e-07, 2.05797658e-11, -1.29913248e-15, -1215.97725, 3.41536184},
    {2.6770389, 0.0029731816, -7.7376889e-07, 9.4433514e-11, -4.2689991e-15, -29885.894, 6.88255},
    {4.6365111, 0.0027414569, -9.9589759e-07, 1.6038666e-10, -9.1619857e-15, -49024.904, -1.9348955},
    {2.95257637, 0.0013969004, -4.92631603e-07, 7.86010195e-11, -4.60755204e-15, -923.948688, 5.87188762},
    {2.5, 0, 0, 0, 0, -745.375, 4.3796749},
}};

// Constants of a mixture fixed by its composition alone.
struct Mixture {
  double M = 0;  // molar mass, kg/kmol
  double R = 0;  // specific gas constant, J/(kg K)
  double Q = 0;  // thermal offset, J/kg: formation enthalpies out, 0 K to 298.15 K increments in
};

// M, R and Q of a composition, used as it comes (not normalised).
Mixture mixture_constants(const Composition& x);

// A_k = sum_i x_i a_k,i, from the low range for T < 1000 K and the high range
// otherwise; the range is chosen once for the whole mixture.
Coefficients coefficient_sums(const Composition& x, double T);

// T and the powers the polynomials use: T^2 = T T, T^3 and T^4 by pow.
struct Powers {
  double T = 0, T2 = 0, T3 = 0, T4 = 0;
};
Powers powers(double T);

// Dimensionless specific heat, enthalpy and entropy of the coefficient sums.
double cp_R(const Coefficients& A, const Powers& t);
double h_RT(const Coefficients& A, const Powers& t);
double s_R(const Coefficients& A, const Powers& t);

// The mixture's properties at T, per kilogram.
struct Properties {
  double cp = 0;  // J/(kg K)
  double cv = 0;  // J/(kg K)
  double h = 0;   // thermal enthalpy, J/kg
  double u = 0;   // thermal internal energy, J/kg
  double s = 0;   // standard-state entropy (no pressure or mixing term), J/(kg K)
};
Properties properties(const Composition& x, const Mixture& mix, double T);

}  // namespace ec::species
