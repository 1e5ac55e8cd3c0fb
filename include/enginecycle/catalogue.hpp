// The catalogue of the library's exported entry points, for C++ hosts and
// for the library itself: each entry's name, its input and output vectors
// element by element (name, unit, meaning, integer marking) and the data
// files it reads. The library's entry table takes its counts and integer
// markings from here, its workers the positions of the elements they read
// and write, and hosts the same positions by the same names, so none of them
// can drift apart. Standard library only; C hosts use enginecycle.h, whose
// layout macros are generated from this catalogue.
//
//   std::array<double, ec::catalogue::find("th_PT")->inputs.size()> in{};
//   in[ec::catalogue::input_index("th_PT", "T")] = 300;
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace ec::catalogue {

// One slot of an entry's input or output vector. It holds no index of its own: an element's
// position is its place in the array that lists it, so inserting or reordering elements moves
// every later slot. Code compiled with the former order would then read and write the wrong ones.
struct Element {
  std::string_view name;
  std::string_view unit;
  // Free text for the reader of the catalogue, apart from the macros below, which build it by
  // joining string literals. Lookups compare the name alone.
  std::string_view meaning;
  bool integer = false;  // truncated toward zero to a 32-bit integer on entry
};

// One exported routine. The strings and spans only view literals and the constexpr arrays below,
// which last as long as the program, so an Entry can be copied freely and owns nothing.
struct Entry {
  std::string_view name;
  std::string_view summary;
  // The span's size is the length the caller's vector must have, unused slots included: 17 doubles
  // for kvo_rohr, though six of them are not read.
  std::span<const Element> inputs;
  std::span<const Element> outputs;
};

// The twelve species in the one order that all vectors share, so that a species sits at the
// block's start plus a fixed offset. CO2 has offset 9: it is slot 9 of kvo_eq_out, and slot 11 of
// th_MEP_out, where two scalars come first. The arguments must be string literals, because they
// are joined to their neighbours: "x_" "CO2" gives "x_CO2".
#define EC_SPECIES_ELEMENTS(prefix, unit, what)                  \
  Element{prefix "H", unit, what " of H"},                       \
      Element{prefix "O", unit, what " of O"},                   \
      Element{prefix "N", unit, what " of N"},                   \
      Element{prefix "H2", unit, what " of H2"},                 \
      Element{prefix "OH", unit, what " of OH"},                 \
      Element{prefix "CO", unit, what " of CO"},                 \
      Element{prefix "NO", unit, what " of NO"},                 \
      Element{prefix "O2", unit, what " of O2"},                 \
      Element{prefix "H2O", unit, what " of H2O"},               \
      Element{prefix "CO2", unit, what " of CO2"},               \
      Element{prefix "N2", unit, what " of N2"},                 \
      Element{prefix "Ar", unit, what " of Ar"}

// Nine parameters of the triple Wiebe curve, listed once so that the carried inputs and the
// outputs of kvo_rohr2 keep the same order. The suffix "_in" turns tw_w1 into tw_w1_in, and the
// second argument is appended to each meaning. A parameter added here lengthens both vectors.
#define EC_TRIPLE_WIEBE_ELEMENTS(suffix, when)                                          \
  Element{"tw_w1" suffix, "-", "weight of the first Wiebe component" when},            \
      Element{"tw_w2" suffix, "-", "weight of the second Wiebe component" when},       \
      Element{"tw_offset" suffix, "deg", "start of components 2 and 3 after SOC" when}, \
      Element{"tw_span1" suffix, "deg", "span of the first component" when},           \
      Element{"tw_span2" suffix, "deg", "span of the second component" when},          \
      Element{"tw_span3" suffix, "deg", "span of the third component" when},           \
      Element{"tw_m1" suffix, "-", "shape exponent of the first component" when},      \
      Element{"tw_m2" suffix, "-", "shape exponent of the second component" when},     \
      Element{"tw_m3" suffix, "-", "shape exponent of the third component" when}

// Stands for the vectors of entries without inputs or outputs. It is a std::array because a plain
// array cannot have zero elements; it converts to an empty span, so every element lookup in such
// an entry fails to compile.
inline constexpr std::array<Element, 0> none{};

inline constexpr Element th_PT_in[] = {
    {"p", "Pa", "pressure"},
    {"T", "K", "temperature"},
    {"x", "-", "fuel parameter (equivalence ratio of the burnt mixture, 0 = air)"},
    {"mode", "-", "0 correlation, 1 species tables, other values act as 0", true},
};
// The density uses p and T as given, while the word "unclamped" warns that limits may apply to the
// values behind other outputs. The six slopes at the end, slots 8 to 13, run p, T, x for u and
// then the same for R.
inline constexpr Element th_PT_out[] = {
    {"rho", "kg/m3", "density p/(T*R) from the unclamped p and T"},
    {"cp", "J/(kg K)", "specific heat at constant pressure"},
    {"cv", "J/(kg K)", "specific heat at constant volume"},
    {"u", "J/kg", "specific internal energy"},
    {"h", "J/kg", "specific enthalpy"},
    {"s", "J/(kg K)", "specific entropy"},
    {"R", "J/(kg K)", "effective gas constant, p v = R T"},
    {"kappa", "-", "ratio of specific heats"},
    {"du_dp", "J/(kg Pa)", "slope of u with pressure"},
    {"du_dT", "J/(kg K)", "slope of u with temperature"},
    {"du_dx", "J/kg", "slope of u with the fuel parameter"},
    {"dR_dp", "J/(kg K Pa)", "slope of R with pressure"},
    {"dR_dT", "J/(kg K2)", "slope of R with temperature"},
    {"dR_dx", "J/(kg K)", "slope of R with the fuel parameter"},
};

// The mode sits before fs, at slot 4, and counts in the first call only: a host that changes it
// later keeps the table already built.
inline constexpr Element th_mEV_in[] = {
    {"m", "kg", "mass of the charge"},
    {"mf", "kg", "mass of fuel contained in the charge"},
    {"U", "J", "internal energy of the charge"},
    {"V", "m3", "volume"},
    {"mode", "-", "property mode of the table, used by the first call only", true},
    {"fs", "-", "stoichiometric fuel-air mass ratio"},
};
inline constexpr Element th_mEV_out[] = {
    {"p", "Pa", "pressure"},
    {"T", "K", "temperature"},
    {"x", "-", "fuel parameter used (0 to 1)"},
};

// Shared by th_MEP and th_MEV2, so a change here alters both. The species take slots 0 to 11, then
// m, U, V and T0 follow at 12 to 15. T0 only starts the iteration, but it is an input slot like
// the others and must be filled.
inline constexpr Element species_solver_in[] = {
    EC_SPECIES_ELEMENTS("n_", "any", "amount"),
    Element{"m", "kg", "mass of the charge"},
    Element{"U", "J", "thermal internal energy of the charge (from 0 K)"},
    Element{"V", "m3", "volume of the charge"},
    Element{"T0", "K", "starting temperature of the iteration"},
};
// Temperature comes first here and pressure first in th_MEV2_out. Both are plain doubles, so a
// swap goes unnoticed unless the slots are reached by name.
inline constexpr Element th_MEP_out[] = {
    Element{"T", "K", "temperature"},
    Element{"p", "Pa", "pressure m R T / V"},
    EC_SPECIES_ELEMENTS("x_", "-", "mole fraction"),
};
// Pressure, temperature, then the twelve mole fractions: the same layout as Thdyp_in, so this
// output vector can serve slot for slot as the input of Thdyp. The output of th_MEP cannot, since
// its first two slots are the other way round.
inline constexpr Element th_MEV2_out[] = {
    Element{"p", "Pa", "pressure m R T / V"},
    Element{"T", "K", "temperature"},
    EC_SPECIES_ELEMENTS("x_", "-", "mole fraction"),
};

// The mole fractions are taken as they are. A host whose fractions do not add up to 1 has to
// normalise them itself before the call.
inline constexpr Element Thdyp_in[] = {
    Element{"p", "Pa", "pressure (used for the density only)"},
    Element{"T", "K", "temperature"},
    EC_SPECIES_ELEMENTS("x_", "-", "mole fraction (used unnormalised)"),
};
inline constexpr Element Thdyp_out[] = {
    {"R", "J/(kg K)", "specific gas constant"},
    {"cp", "J/(kg K)", "specific heat at constant pressure"},
    {"cv", "J/(kg K)", "specific heat at constant volume"},
    {"u", "J/kg", "thermal internal energy"},
    {"h", "J/kg", "thermal enthalpy"},
    {"s", "J/(kg K)", "standard-state entropy"},
    {"rho", "kg/m3", "density p/(R T)"},
};

// The atom counts run hydrogen, carbon, nitrogen, oxygen, and only the last is truncated to an
// integer. In this vector n counts carbon, whereas in kvo_N_CG_in the same letter counts nitrogen,
// so the values cannot be copied across by name.
inline constexpr Element kvo_eq_in[] = {
    {"p", "Pa", "pressure"},
    {"T", "K", "temperature (open window 600 to 4000 K)"},
    {"phi", "-", "fuel-air equivalence ratio"},
    {"m", "-", "hydrogen atoms per fuel molecule"},
    {"n", "-", "carbon atoms per fuel molecule"},
    {"k", "-", "nitrogen atoms per fuel molecule"},
    {"l", "-", "oxygen atoms per fuel molecule", true},
};
// The status in slot 13 tells whether the composition can be used: anything but 0 names the reason
// why the solver gave no valid one, such as 1 for a temperature of 600 K or 4000 K, since the
// window is open at both ends.
inline constexpr Element kvo_eq_out[] = {
    EC_SPECIES_ELEMENTS("y_", "-", "equilibrium mole fraction"),
    Element{"fuel", "-", "moles of fuel per mole of products"},
    Element{"status", "-", "0 ok, 1 T outside window, 2 no valid result, 3 no bracket, 4 singular, 5 species not positive"},
};

// The slots marked as not read keep their places so that the numbering of the others holds:
// theta_inj is slot 3 and omega slot 11. They still count towards the vector's length. The
// cylinder index picks the state that the library keeps between calls, so the calls for one
// cylinder depend on those made before.
inline constexpr Element kvo_rohr_in[] = {
    {"cylinder", "-", "cylinder index 1 to 4", true},
    {"unused1", "-", "not read"},
    {"unused2", "-", "not read"},
    {"theta_inj", "deg", "start-of-injection angle"},
    {"theta", "deg", "crank angle (reduced by 720 with the sign kept)"},
    {"p", "Pa", "cylinder pressure"},
    {"T", "K", "cylinder temperature"},
    {"unused7", "-", "not read"},
    {"unused8", "-", "not read"},
    {"unused9", "-", "not read"},
    {"unused10", "-", "not read"},
    {"omega", "rad/s", "crank angular speed"},
    {"Q", "any", "release quantity of one combustion event"},
    {"factor", "-", "factor applied to the rate for rate_scaled"},
    {"shape", "-", "2 double Wiebe, 3 triple Wiebe"},
    {"c", "-", "first correlation variable"},
    {"d", "-", "second correlation variable"},
};
inline constexpr Element kvo_rohr_out[] = {
    {"rate", "Q/s", "release rate"},
    {"rate_scaled", "Q/s", "rate times factor"},
    {"phase", "-", "0 waiting, 1 ignition delay, 2 burning, 5 finished"},
    {"theta_soc", "deg", "start-of-combustion angle"},
};

// The library keeps no state for this entry: slots 10 to 20 bring back what the previous call
// returned. Those are the phase, the start of combustion and the nine Wiebe parameters, in the
// same order as in the output vector.
inline constexpr Element kvo_rohr2_in[] = {
    Element{"cycle_factor", "-", "cycle length is 180 times this, in degrees"},
    Element{"theta_inj", "deg", "start-of-injection angle"},
    Element{"theta", "deg", "crank angle (reduced with floor into the cycle)"},
    Element{"p", "Pa", "cylinder pressure"},
    Element{"T", "K", "cylinder temperature"},
    Element{"omega", "rad/s", "crank angular speed"},
    Element{"Q", "any", "release quantity of one combustion event"},
    Element{"factor", "-", "factor applied to the rate for rate_scaled"},
    Element{"unused8", "-", "not read"},
    Element{"set", "-", "parameter set 1 to 20 (floor)"},
    Element{"phase_in", "-", "phase code carried from the previous call"},
    Element{"theta_soc_in", "deg", "start-of-combustion angle carried from the previous call"},
    EC_TRIPLE_WIEBE_ELEMENTS("_in", ", carried"),
};
// Slots 2 to 12 are the state to carry. Each goes into the input slot eight places higher for the
// next call: phase from 2 to 10, theta_soc from 3 to 11, the last Wiebe parameter from 12 to 20.
// An element added to only one side breaks this constant shift.
inline constexpr Element kvo_rohr2_out[] = {
    Element{"rate", "Q/s", "release rate"},
    Element{"rate_scaled", "Q/s", "rate times factor"},
    Element{"phase", "-", "0 waiting, 1 ignition delay, 2 burning, 5 finished"},
    Element{"theta_soc", "deg", "start-of-combustion angle"},
    EC_TRIPLE_WIEBE_ELEMENTS("", ", to carry"),
};

// The atom counts run carbon, hydrogen, oxygen, nitrogen, unlike those of kvo_eq_in. T is the gas
// temperature, while T1 and T2 bound the blend; lookups match whole names, so "T" never finds
// "T1". The oxidiser's species start at slot 9.
inline constexpr Element kvo_N_CG_in[] = {
    Element{"p", "Pa", "pressure"},
    Element{"T", "K", "temperature"},
    Element{"phi", "-", "fuel-air equivalence ratio"},
    Element{"T1", "K", "lower blend temperature"},
    Element{"T2", "K", "upper blend temperature"},
    Element{"c", "-", "carbon atoms per fuel molecule"},
    Element{"h", "-", "hydrogen atoms per fuel molecule"},
    Element{"o", "-", "oxygen atoms per fuel molecule"},
    Element{"n", "-", "nitrogen atoms per fuel molecule"},
    EC_SPECIES_ELEMENTS("ox_", "any", "oxidiser amount"),
};
inline constexpr Element kvo_N_CG_out[] = {
    EC_SPECIES_ELEMENTS("y_", "-", "mole fraction"),
};

// Slot 5 is not read but keeps omega at 6, mode at 7 and F at 8. The mode applies to the inlet
// state.
inline constexpr Element kvo_comres_in[] = {
    {"p1", "Pa", "inlet pressure"},
    {"p2", "Pa", "outlet pressure"},
    {"x1", "-", "fuel parameter at the inlet"},
    {"x2", "-", "fuel parameter for the outlet state"},
    {"T1", "K", "inlet temperature"},
    {"unused5", "-", "not read"},
    {"omega", "rad/s", "shaft speed"},
    {"mode", "-", "property mode for the inlet state", true},
    {"F", "-", "factor turning x1 into a fuel-air mass ratio"},
};
// The first seven outputs have the same names and order as those of kvo_turbin, but the torque has
// the opposite sense: here it is taken from the shaft, there it is delivered to it. A shaft
// balance has to subtract one from the other.
inline constexpr Element kvo_comres_out[] = {
    {"torque", "N m", "shaft torque taken by the compressor"},
    {"mdot", "kg/s", "mass flow"},
    {"mdot_copy", "kg/s", "mass flow (same value)"},
    {"mdot_fuel", "kg/s", "fuel part of the mass flow"},
    {"mdot_fuel_copy", "kg/s", "fuel part (same value)"},
    {"Hdot_in", "W", "enthalpy flow at the inlet state"},
    {"Hdot_out", "W", "enthalpy flow at the outlet state"},
    {"Q", "-", "corrected volume flow from the flow map"},
};

// The value r does two jobs, rotor radius and fuel factor, so changing it also changes the fuel
// part of the flow. There is no separate F as in the compressor and valve vectors.
inline constexpr Element kvo_turbin_in[] = {
    {"pa", "Pa", "pressure on side a (inlet)"},
    {"pb", "Pa", "pressure on side b (outlet)"},
    {"xa", "-", "fuel parameter on side a"},
    {"xb", "-", "fuel parameter on side b"},
    {"Ta", "K", "temperature on side a"},
    {"Tb", "K", "temperature on side b"},
    {"omega", "rad/s", "shaft speed"},
    {"A", "m2", "reference area"},
    {"r", "m", "rotor radius (also the fuel factor F)"},
    {"mode", "-", "property mode", true},
};
inline constexpr Element kvo_turbin_out[] = {
    {"torque", "N m", "torque delivered to the shaft"},
    {"mdot", "kg/s", "mass flow, positive from a to b"},
    {"mdot_copy", "kg/s", "mass flow (same value)"},
    {"mdot_fuel", "kg/s", "fuel part of the mass flow"},
    {"mdot_fuel_copy", "kg/s", "fuel part (same value)"},
    {"Hdot_in", "W", "enthalpy flow at the inlet state"},
    {"Hdot_out", "W", "enthalpy flow at the outlet state"},
};

// One input vector for both valves. The entry called, not an input, decides which valve and which
// lift scan is used.
inline constexpr Element valve_area_in[] = {
    {"phi", "deg", "crank angle"},
};
inline constexpr Element kvo_valai_out[] = {
    {"area", "m2", "effective flow area of the intake valve"},
};
inline constexpr Element kvo_valae_out[] = {
    {"area", "m2", "effective flow area of the exhaust valve"},
};

// The sides are named a and b instead of inlet and outlet because the flow may run either way: a
// negative mass flow means from b to a, and the enthalpy flow is then that of side b.
inline constexpr Element kvo_valve_in[] = {
    {"pa", "Pa", "pressure on side a"},
    {"pb", "Pa", "pressure on side b"},
    {"xa", "-", "fuel parameter on side a"},
    {"xb", "-", "fuel parameter on side b"},
    {"Ta", "K", "temperature on side a"},
    {"Tb", "K", "temperature on side b"},
    {"A", "m2", "effective flow area"},
    {"mode", "-", "property mode", true},
    {"F", "-", "factor turning a fuel parameter into a fuel-air mass ratio"},
};
inline constexpr Element kvo_valve_out[] = {
    {"mdot", "kg/s", "mass flow, positive from a to b"},
    {"mdot_copy", "kg/s", "mass flow (same value)"},
    {"mdot_fuel", "kg/s", "fuel part of the mass flow"},
    {"mdot_fuel_copy", "kg/s", "fuel part (same value)"},
    {"Hdot", "W", "enthalpy flow of the upstream state"},
    {"Hdot_copy", "W", "enthalpy flow (same value)"},
};

// Shared by kvo_NOPC and kvo_mip, which keep separate states. The angle is in radians and must go
// on growing past a full cycle; the window entries below take degrees within the cycle instead.
inline constexpr Element cycle_growth_in[] = {
    {"angle", "rad", "crank angle counted without wrapping"},
    {"cumulative", "any", "cumulative quantity"},
};
inline constexpr Element cycle_growth_out[] = {
    {"growth", "any", "growth of the cumulative quantity over the last cycle"},
};
inline constexpr Element kvo_tfimax_in[] = {
    {"step", "any", "step variable, rising from call to call"},
    {"angle", "deg", "crank angle within the cycle"},
    {"T", "K", "temperature"},
};
// The values belong to the window before the current one, so a peak appears here only after its
// window has ended. The pressure entry works the same way.
inline constexpr Element kvo_tfimax_out[] = {
    {"T_max", "K", "peak temperature of the previous window"},
    {"angle_max", "deg", "crank angle of that peak"},
};
inline constexpr Element kvo_pfimax_in[] = {
    {"step", "any", "step variable, rising from call to call"},
    {"angle", "deg", "crank angle within the cycle"},
    {"p", "Pa", "pressure"},
};
inline constexpr Element kvo_pfimax_out[] = {
    {"p_max", "Pa", "peak pressure of the previous window"},
    {"angle_max", "deg", "crank angle of that peak"},
};
inline constexpr Element kvo_ffmax_in[] = {
    {"angle", "deg", "crank angle within the cycle"},
    {"signal", "any", "signal to sample"},
};
// Unlike the two peak entries, this one has no step variable; the crank angle alone decides when
// the signal is sampled.
inline constexpr Element kvo_ffmax_out[] = {
    {"sample", "any", "signal sampled inside 500 to 505 degrees"},
};

#undef EC_SPECIES_ELEMENTS
#undef EC_TRIPLE_WIEBE_ELEMENTS

// The table that every lookup searches. An entry's place here is the index that index_of returns,
// 2 for th_PT, so such indices must be computed anew and not stored as numbers. The names are
// matched exactly, including case: th_mEV and th_MEV2 are different entries.
inline constexpr Entry entries[] = {
    {"Initialize", "does nothing, returns 0", none, none},
    {"Terminate", "does nothing, returns 0", none, none},
    {"th_PT", "gas properties at pressure, temperature and fuel parameter", th_PT_in, th_PT_out},
    {"th_mEV", "pressure and temperature of a charge from mass, fuel, energy, volume", th_mEV_in, th_mEV_out},
    {"th_MEP", "temperature and pressure of a twelve-species charge", species_solver_in, th_MEP_out},
    {"th_MEV2", "as th_MEP, pressure first", species_solver_in, th_MEV2_out},
    {"Thdyp", "properties of a twelve-species mixture at p and T", Thdyp_in, Thdyp_out},
    {"kvo_eq", "equilibrium composition of combustion products", kvo_eq_in, kvo_eq_out},
    {"kvo_rohr", "heat release rate, per-cylinder state kept in the library", kvo_rohr_in, kvo_rohr_out},
    {"kvo_rohr2", "heat release rate, state carried by the host", kvo_rohr2_in, kvo_rohr2_out},
    {"kvo_N_CG", "combustion-gas composition blended by temperature", kvo_N_CG_in, kvo_N_CG_out},
    {"kvo_comres", "compressor flow, enthalpy flows and torque from two maps", kvo_comres_in, kvo_comres_out},
    {"kvo_turbin", "turbine flow, enthalpy flows and torque", kvo_turbin_in, kvo_turbin_out},
    {"kvo_valai", "intake valve effective area", valve_area_in, kvo_valai_out},
    {"kvo_valae", "exhaust valve effective area", valve_area_in, kvo_valae_out},
    {"kvo_valve", "flow through a restriction", kvo_valve_in, kvo_valve_out},
    {"kvo_NOPC", "growth of a cumulative quantity per cycle", cycle_growth_in, cycle_growth_out},
    {"kvo_tfimax", "peak temperature in a window and its angle", kvo_tfimax_in, kvo_tfimax_out},
    {"kvo_pfimax", "peak pressure in a window and its angle", kvo_pfimax_in, kvo_pfimax_out},
    {"kvo_mip", "growth of a cumulative quantity per cycle (own state)", cycle_growth_in, cycle_growth_out},
    {"kvo_ffmax", "signal sampled in a crank-angle window", kvo_ffmax_in, kvo_ffmax_out},
};

// Taken from the table itself, so it follows when an entry is added. It is also the result for an
// unknown name, being one past the last valid index.
inline constexpr std::size_t entry_count = std::size(entries);

// Index of an entry by name; entry_count when there is none.
constexpr std::size_t index_of(std::string_view name) {
  for (std::size_t i = 0; i < entry_count; ++i) {
    // The first match wins, so a second entry of the same name could never be reached.
    if (entries[i].name == name) return i;
  }
  // Callers must compare with entry_count before they index the table: this value lies just
  // outside it.
  return entry_count;
}

// The lookup for names known only at run time: an unknown name gives a null pointer instead of a
// compile error. The pointer refers to the constant table, so it stays valid and must not be
// freed.
constexpr const Entry* find(std::string_view name) {
  const std::size_t i = index_of(name);
  return i < entry_count ? &entries[i] : nullptr;
}

namespace detail {
// Reached only when a name is not in the catalogue; not constexpr, so a
// compile-time lookup of an unknown name does not compile.
inline std::size_t no_such_element() { return static_cast<std::size_t>(-1); }

// Turns a name into a slot while compiling. For th_PT_in, "T" fails against "p" at 0 and matches
// at 1. Names must be unique within one vector, since the scan stops at the first match.
consteval std::size_t position(std::span<const Element> elements, std::string_view name) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].name == name) return i;
  }
  // Calling a function that is not constexpr ends constant evaluation, and a consteval call has to
  // be constant, so the compiler rejects the lookup. The value it returns never reaches a caller.
  return no_such_element();
}

// The compile-time counterpart of find: it returns a reference, because there is no failure left
// to report once the code has compiled.
consteval const Entry& entry(std::string_view name) {
  const std::size_t i = index_of(name);
  // The result is dropped on purpose; the call is there to stop the compilation, and to do so
  // before the table is indexed past its end.
  if (i == entry_count) no_such_element();
  return entries[i];
}
}  // namespace detail

// Position of an element in an entry's input or output vector, by the names
// the catalogue gives them: input_index("th_PT", "T") is 1. Evaluated when
// the code is compiled; an entry or element name that is not in the
// catalogue does not compile, so a renamed element cannot be read from a
// stale position.
consteval std::size_t input_index(std::string_view entry, std::string_view element) {
  return detail::position(detail::entry(entry).inputs, element);
}
// Searches the outputs only. The same name can have another slot on each side: for kvo_rohr, no
// output is called "theta", and for kvo_rohr2 "factor" exists only as an input.
consteval std::size_t output_index(std::string_view entry, std::string_view element) {
  return detail::position(detail::entry(entry).outputs, element);
}

// The same, with the entry named as in code: in[EC_IN(th_PT, "T")] = 300.
#define EC_IN(entry, element) (::ec::catalogue::input_index(#entry, element))
// The entry is written without quotes, since # turns it into a string, but the element needs them:
// EC_OUT(kvo_valve, "Hdot") is 4. Unlike the two list macros above, this one stays defined for the
// code that includes the header.
#define EC_OUT(entry, element) (::ec::catalogue::output_index(#entry, element))

// ---------------------------------------------------------------------------
// Data files. The library reads each from the working directory at the
// first call that needs it, keeps what it read for the life of the process,
// and ends the process when the file is missing or does not read.

struct DataFile {
  // The key that file_reads refers to, compared exactly and including case.
  std::string_view name;
  int unit;  // the unit its reading messages name
  // A description of what the file holds, not its data.
  std::string_view contents;
};

// The unit does not identify a file, as both compressor maps have 10; use the name. A file has to
// be listed here before a row of file_reads may name it, or the static_assert below fails.
inline constexpr DataFile data_files[] = {
    {"komdat.dat", 10, "compressor flow map"},
    {"etadat.dat", 10, "compressor efficiency map"},
    {"ITVSCAN.dat", 20, "intake valve lift scan"},
    {"EXVSCAN.dat", 20, "exhaust valve lift scan"},
    {"fuelairc.dat", 91, "fuel and oxidiser make-up, for the gas properties of mode 1"},
};

// `always` as the mode input of a read: the entry reads the file whatever
// its inputs.
inline constexpr std::size_t always = static_cast<std::size_t>(-1);

// A data file that an entry reads: at its first call, or, with a mode
// input, at the first call whose mode input truncates to 1. With
// first_call_only, only the entry's very first call can read it (th_mEV
// builds its table once, in the mode of its first call).
struct FileRead {
  // Plain text, not an index, so a misspelling is caught by the check after the table and not by
  // the type.
  std::string_view entry;
  std::string_view file;
  // A slot in the entry's input vector, not a mode value: th_PT has 3 here because its mode is
  // slot 3. The default is the largest std::size_t, which no real slot can equal.
  std::size_t mode_input = always;
  bool first_call_only = false;
};

// One row for each pair of entry and file, so an entry can have several: kvo_comres reads two maps
// in any case and fuelairc.dat only in mode 1. Code that wants all files of an entry must go
// through the whole table. The same nine rules stand in host/data_files.h as file_rules, so a
// change here belongs there too.
inline constexpr FileRead file_reads[] = {
    {"th_PT", "fuelairc.dat", input_index("th_PT", "mode")},
    {"th_mEV", "fuelairc.dat", input_index("th_mEV", "mode"), true},
    {"kvo_comres", "komdat.dat"},
    {"kvo_comres", "etadat.dat"},
    {"kvo_comres", "fuelairc.dat", input_index("kvo_comres", "mode")},
    {"kvo_turbin", "fuelairc.dat", input_index("kvo_turbin", "mode")},
    {"kvo_valve", "fuelairc.dat", input_index("kvo_valve", "mode")},
    {"kvo_valai", "ITVSCAN.dat"},
    {"kvo_valae", "EXVSCAN.dat"},
};

namespace detail {
// Checks both names of every row at compile time. Rows with a mode input have their entry name
// checked by input_index already, but rows such as the one for kvo_valai have only this check.
consteval bool file_reads_name_entries_and_files() {
  for (const FileRead& r : file_reads) {
    if (index_of(r.entry) == entry_count) return false;
    bool known = false;
    // Once true, known stays true, so a match with any listed file is enough.
    for (const DataFile& f : data_files) known = known || f.name == r.file;
    if (!known) return false;
  }
  return true;
}
}  // namespace detail
// Runs wherever the header is included and costs nothing at run time, since the function exists
// only during compilation.
static_assert(detail::file_reads_name_entries_and_files(), "a data-file read names an unknown entry or file");

// True when the entry reads the file whatever its inputs.
constexpr bool always_reads(std::string_view entry, std::string_view file) {
  for (const FileRead& r : file_reads) {
    // All three conditions must hold in the same row. kvo_comres with "etadat.dat" gives true;
    // with "fuelairc.dat" it gives false, because that row has mode slot 7.
    if (r.entry == entry && r.file == file && r.mode_input == always) return true;
  }
  // False covers both a read that depends on the mode and a name that is not in the table, so it
  // does not mean that the entry leaves the file alone.
  return false;
}

}  // namespace ec::catalogue
