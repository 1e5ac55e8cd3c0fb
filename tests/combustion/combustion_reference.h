// Reference results for the combustion subsystem. Rates and angles were
// computed by a separate implementation of the same formulas (Python, in
// double precision with the single-precision constants widened); the values
// given to four or five figures are reference values of the model, held to
// the figures given.
#pragma once

namespace combustion_reference {

// Ignition delay at p = 8e6 Pa, T = 620 K, omega = 150 rad/s.
inline constexpr double delay_kept = 16.896168270431634;            // kvo_rohr, 180/3.1415f
inline constexpr double soc_after_712 = 8.896168270431644;          // fmod(712 + delay, 720)

// kvo_rohr, theta_inj = 350, p = 8e6, T = 900, omega = 150, Q = 1.
inline constexpr double soc_350 = 351.6384546865519;
struct RateAt {
  double theta, rate;
};
// Double shape, c = d = 1.
inline constexpr RateAt double_rates[] = {
    {352.0, 8.964378749147228},   {360.0, 102.22442914507731}, {380.0, 237.09528819223456},
    {400.0, 115.60066797859425}, {415.0, 11.365786616399498},
};
// Triple shape, c = d = 1.
inline constexpr RateAt triple_rates[] = {
    {352.0, 16.831116072103615}, {355.0, 89.34715524511687},   {360.0, 122.62042201373129},
    {400.0, 58.629417294610704}, {480.0, 0.1407254318851515},
};

// Shape parameters at c = d = 1, to the figures given.
struct ToFigures {
  const char* name;
  double value, tolerance;
};
inline constexpr ToFigures double_fit_1_1[] = {
    {"frac1", 0.09810, 5e-6}, {"span1", 0.3400, 5e-5}, {"m1", 0.9511, 5e-5},
    {"m2", 2.0424, 5e-5},     {"burn_span", 69.874, 5e-4},
};
inline constexpr ToFigures triple_fit_1_1[] = {
    {"w1", 0.03998, 5e-6},  {"w2", 0.86912, 5e-6}, {"offset", 2.540, 5e-4},
    {"span1", 10.09, 5e-3}, {"span2", 67.71, 5e-3}, {"span3", 128.2, 5e-2},
    {"m1", 0.9970, 5e-5},   {"m2", 1.0278, 5e-5},  {"m3", 1.4930, 5e-5},
    {"burn_span", 130.74, 5e-3},
};

// kvo_rohr2 start of combustion with set 3 at theta = 370, s = 360,
// omega = 150, Q = 0.05, factor 1 (22.7735 to six figures).
inline constexpr double set3_start_rate = 22.773514619308212;

// Methane in air (1 O2, 3.7274 N2, 0.0444 Ar) at phi = 1, 2000 K, 1 bar:
// mole fractions to four figures, H ... Ar.
inline constexpr double methane_2000K[12] = {5.957e-5, 2.698e-5,  7.578e-10, 1.342e-3, 9.400e-4, 3.007e-3,
                                             6.376e-4, 1.626e-3, 0.1875,    0.09168,  0.7055,   0.008408};
// log10 K at 2000 K: H, O, N, OH, NO, H2O, CO2.
inline constexpr double log10_K_2000K[7] = {-2.789, -3.175, -9.045, -0.196, -1.725, 3.540, 2.879};

}  // namespace combustion_reference
