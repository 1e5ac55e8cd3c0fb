/*
 * Maps an engine description, lines of 'key = value', onto the fields of EngineConfig and back.
 * One static table of keys drives the reading, the range checks, the messages and the written
 * forms. parse_config cuts the text into lines and hands each pair to apply_setting, which finds
 * the key, checks the value by itself and stores it. The combination checks run once all lines are
 * in, since a value may depend on one further down. Keys that are not one plain number or word
 * have their own branch in both apply_setting and value_text, and the two must stay in step.
 */
#include "model/config.h"

#include <charconv>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "model/error.h"
#include "model/suggest.h"
#include "model/table_text.h"

namespace ec::model {

namespace {

// 'rpm N1 N2 ..; mg M1 M2 ..' or 'none', read through the boost target
// table's reader (the same form with mg in place of Pa).
FullLoadTable read_full_load_table(const std::string& value) {
  const auto semicolon = value.find(';');
  const auto mg = value.find("mg", semicolon == std::string::npos ? 0 : semicolon);
  if (value != "none" && (semicolon == std::string::npos || mg == std::string::npos)) {
    throw Error("expected 'rpm N1 N2 ..; mg M1 M2 ..' or 'none'");
  }
  if (value == "none") return {};
  // Skips the two characters of 'mg' and reads the rest word by word, so a second semicolon ends
  // up in a word and is refused as not a number.
  std::istringstream in(value.substr(mg + 2));
  std::vector<double> fuel;
  std::string word;
  while (in >> word) {
    std::istringstream number(word);
    double v = 0;
    // The whole word has to be consumed: '80x' leaves the x unread, eof() is false and the word is
    // refused.
    if (!(number >> v) || !number.eof() || !std::isfinite(v)) {
      throw Error("'" + word + "' is not a number");
    }
    if (v < 0 || v > 400) {
      throw Error("a fuel mass outside 0 .. 400 mg");
    }
    fuel.push_back(v);
  }
  // the speeds and the counts checked by the boost table's reader, with a valid pressure in place of each fuel
  std::string probe = value.substr(0, semicolon) + "; Pa";
  // 'rpm 1000 2000; mg 80 120' becomes 'rpm 1000 2000; Pa 100000 100000', which leaves ascending
  // speeds, equal counts and an empty table to the other reader. The 100000 must stay within that
  // reader's 50000 .. 600000, or every table would fail. A wrong count is therefore reported in
  // pressures: '1 pressures for 2 speeds'.
  for (std::size_t k = 0; k < fuel.size(); ++k) probe += " 100000";
  return {read_boost_target_table(probe).speeds_rpm, fuel};
}

// An empty table has to be written as 'none', because the reader refuses a table without speeds.
std::string format_full_load_table(const FullLoadTable& t) {
  if (t.empty()) return "none";
  return table_text({{"rpm", t.speeds_rpm}, {"mg", t.fuel_mg}});
}

// One settable key: how to read and write it, its unit, meaning and range.
struct Key {
  // Matched exactly by find_key, which returns the first hit, so each name may appear once in the
  // table.
  std::string name;
  // '-' stands for no unit: range_text and format_config leave it out, while the key table prints
  // it as it is.
  std::string unit;
  // format_config writes this after a '#', so it must not contain a line break: the rest would be
  // read as a setting.
  std::string meaning;
  // Equal bounds (0 and 0) mean there is no numeric range, and allowed_text then turns to the
  // words.
  double lo = 0, hi = 0;                    // physical range, inclusive (numbers)
  std::vector<std::string> words;           // allowed words (word keys)
  // Makes apply_setting refuse a fraction before set_number casts the value to int.
  bool integer = false;
  // A number key fills set_number and get_number, a word key set_word and get_word. Keys handled
  // by name in apply_setting and value_text leave all four empty; calling an empty std::function
  // throws std::bad_function_call.
  std::function<void(EngineConfig&, double)> set_number;
  std::function<double(const EngineConfig&)> get_number;
  std::function<void(EngineConfig&, std::size_t)> set_word;   // index into words
  std::function<std::size_t(const EngineConfig&)> get_word;
};

// Builds the key of a plain double field. The member pointer is captured by value, so the
// accessors work on whichever EngineConfig they are given. The initialisers follow the declaration
// order of Key's members, so a member inserted among them shifts the values here, in whole and
// word, and in the entries written out in keys().
Key number(std::string name, std::string unit, double lo, double hi, double EngineConfig::*field,
           std::string meaning) {
  Key k{std::move(name), std::move(unit), std::move(meaning), lo, hi, {}, false, {}, {}, {}, {}};
  k.set_number = [field](EngineConfig& c, double v) { c.*field = v; };
  k.get_number = [field](const EngineConfig& c) { return c.*field; };
  return k;
}

// Builds the key of an int field. The cast in set_number loses nothing, because apply_setting has
// by then refused fractions and values outside lo .. hi; the bounds must therefore fit an int.
Key whole(std::string name, double lo, double hi, int EngineConfig::*field, std::string meaning) {
  Key k{std::move(name), "-", std::move(meaning), lo, hi, {}, true, {}, {}, {}, {}};
  k.set_number = [field](EngineConfig& c, double v) { c.*field = static_cast<int>(v); };
  k.get_number = [field](const EngineConfig& c) { return static_cast<double>(c.*field); };
  return k;
}

// Builds the key of an enum field. A word's index is cast straight to the enum and back, so the
// words must stand in the order of the enumerators' values, counted from 0. With {"heun", "euler"}
// the text 'euler' has index 1 and is stored as the enumerator of value 1.
template <class Enum>
Key word(std::string name, std::vector<std::string> words, Enum EngineConfig::*field, std::string meaning) {
  Key k{std::move(name), "-", std::move(meaning), 0, 0, std::move(words), false, {}, {}, {}, {}};
  k.set_word = [field](EngineConfig& c, std::size_t i) { c.*field = static_cast<Enum>(i); };
  k.get_word = [field](const EngineConfig& c) { return static_cast<std::size_t>(c.*field); };
  return k;
}

// The order of the entries is also the order of the lines format_config writes, of the rows in the
// key table and of the names config_keys returns.
const std::vector<Key>& keys() {
  using C = EngineConfig;
  // Built on the first call and constant from then on, so pointers from find_key and string views
  // of the names stay valid after the call. Entries written out as Key{...} carry no accessors: a
  // new one needs a branch by name in both apply_setting and value_text, or reading or writing it
  // ends in an empty std::function.
  static const std::vector<Key> table = {
      whole("cylinders", 1, max_cylinders, &C::cylinders, "number of cylinders"),
      Key{"firing_order", "-", "cylinder numbers in firing order, evenly spaced over 720 deg", 0, 0, {}, true,
          {}, {}, {}, {}},
      number("bore", "m", 0.03, 0.5, &C::bore, "cylinder bore"),
      number("stroke", "m", 0.03, 0.8, &C::stroke, "piston stroke"),
      number("con_rod", "m", 0.05, 2.0, &C::con_rod, "connecting rod length, centre to centre"),
      number("compression_ratio", "-", 8, 30, &C::compression_ratio, "geometric compression ratio"),
      number("speed_rpm", "rpm", 300, 5000, &C::speed_rpm, "crankshaft speed"),
      number("wall_temperature", "K", 300, 800, &C::wall_temperature,
             "one wall temperature for piston, head and liner: sets each of them unless its own key is given"),
      number("piston_wall_temperature", "K", 300, 900, &C::piston_wall_temperature,
             "piston crown and bowl surface temperature"),
      number("head_wall_temperature", "K", 300, 900, &C::head_wall_temperature,
             "cylinder head fire deck surface temperature"),
      number("liner_wall_temperature", "K", 300, 800, &C::liner_wall_temperature, "cylinder liner surface temperature"),
      number("piston_bowl_area_factor", "-", 1, 3, &C::piston_bowl_area_factor,
             "piston crown area with its bowl as a multiple of the bore area (1: flat piston)"),
      number("heat_transfer_scale", "-", 0, 5, &C::heat_transfer_scale, "factor on the Woschni coefficient"),
      number("fuel_C", "-", 1, 30, &C::fuel_C, "carbon atoms per fuel molecule"),
      number("fuel_H", "-", 0, 70, &C::fuel_H, "hydrogen atoms per fuel molecule"),
      number("fuel_O", "-", 0, 10, &C::fuel_O, "oxygen atoms per fuel molecule (a whole number)"),
      number("fuel_N", "-", 0, 10, &C::fuel_N, "nitrogen atoms per fuel molecule"),
      number("air_N2_per_O2", "mol/mol", 3, 4.5, &C::air_N2_per_O2, "nitrogen in the air per mole of oxygen"),
      number("air_Ar_per_O2", "mol/mol", 0, 0.1, &C::air_Ar_per_O2, "argon in the air per mole of oxygen"),
      number("fuel_mass_mg", "mg", 0, 400, &C::fuel_mass_mg, "fuel injected per cylinder and cycle"),
      number("injection_start", "deg", 300, 400, &C::injection_start,
             "start of injection in the cylinder's cycle (firing TDC at 360)"),
      number("injection_rate", "mg/ms", 5, 500, &C::injection_rate,
             "mean injection rate; the injection lasts fuel_mass_mg / injection_rate"),
      Key{"injection_timing_table", "-",
          "start of injection over speed and fuel mass, in place of injection_start: 'rpm N1 N2 ..; mg M1 M2 ..; "
          "' then one row of starts (deg) per speed, one per fuel mass; bilinear, held at the edges; none: no table",
          0, 0, {}, false, {}, {}, {}, {}},
      Key{"ca50_target_deg", "deg",
          "CA50 target after firing TDC: the start of injection moves cycle by cycle until CA50 sits on it, from "
          "injection_start or the table; none: the start is not moved",
          -20, 60, {}, false, {}, {}, {}, {}},
      number("peak_pressure_limit_bar", "bar", 0, 400, &C::peak_pressure_limit_bar,
             "peak cylinder pressure limit: the CA50 controller retards the start to hold it; 0: none"),
      number("lambda_min_smoke", "-", 1, 3, &C::lambda_min_smoke,
             "smoke limiter of a transient run: each firing's injected fuel is at most what keeps lambda (its air "
             "trapped at intake valve closing) at this"),
      Key{"full_load_fuel_table", "-",
          "full-load fuel per cylinder and cycle over engine speed, which a transient profile's load_percent refers to: "
          "'rpm N1 N2 ..; mg M1 M2 ..', linear between the speeds, held beyond them; none: no table",
          0, 0, {}, false, {}, {}, {}, {}},
      word("combustion", {"rohr", "rohr2"}, &C::combustion,
           "heat release from kvo_rohr (library-held state) or kvo_rohr2 (host-held state)"),
      whole("rohr_shape", 2, 3, &C::rohr_shape, "kvo_rohr rate shape: 2 double Wiebe, 3 triple Wiebe"),
      number("rohr_d", "-", 0.55, 1.25, &C::rohr_d, "kvo_rohr second correlation variable d at the reference point"),
      number("rohr_premixed_span", "-", 0.05, 1, &C::rohr_premixed_span,
             "double Wiebe: span of the short component as a share of the burn; sets c from d"),
      number("rohr_c", "-", 0, 2, &C::rohr_c,
             "kvo_rohr first correlation variable c given outright, overriding the one rohr_premixed_span sets; "
             "0: set from the span, otherwise 0.5 .. 2"),
      whole("rohr2_set", 1, 20, &C::rohr2_set, "kvo_rohr2 triple-Wiebe parameter set"),
      number("reference_speed_rpm", "rpm", 300, 5000, &C::reference_speed_rpm,
             "speed of the reference point of the heat-release mapping"),
      number("reference_fuel_mass_mg", "mg", 1, 400, &C::reference_fuel_mass_mg,
             "fuel mass of the reference point of the heat-release mapping"),
      number("rohr_injection_exponent", "-", 0, 3, &C::rohr_injection_exponent,
             "d and the kvo_rohr2 spans grow as (injection span in deg / its reference)^exponent"),
      number("combustion_efficiency", "-", 0.9, 1, &C::combustion_efficiency,
             "share of the fuel's heating value the combustion releases; the rest leaves as unburnt products"),
      whole("gas_mode", 0, 1, &C::gas_mode, "property mode: 0 correlation, 1 species tables (fuelairc.dat)"),
      number("ambient_pressure", "Pa", 5e4, 1.2e5, &C::ambient_pressure, "ambient pressure"),
      number("ambient_temperature", "K", 230, 330, &C::ambient_temperature, "ambient temperature"),
      number("intake_manifold_volume", "m3", 1e-4, 0.1, &C::intake_manifold_volume, "intake manifold volume"),
      number("exhaust_manifold_volume", "m3", 1e-4, 0.1, &C::exhaust_manifold_volume,
             "exhaust manifold volume, of both together when there are two"),
      whole("exhaust_manifolds", 1, 2, &C::exhaust_manifolds,
            "exhaust manifolds: 1 one for all cylinders; 2 two, the cylinders alternately in firing order "
            "(1 5 3 6 2 4: 1 3 2 and 5 6 4), each feeding one entry of a twin-entry turbine with half the "
            "turbine and wastegate areas"),
      number("cooler_effectiveness", "-", 0, 1, &C::cooler_effectiveness, "charge-air cooler effectiveness"),
      number("coolant_temperature", "K", 230, 400, &C::coolant_temperature, "charge-air cooler coolant temperature"),
      number("loss_reference_flow", "kg/s", 0.001, 10, &C::loss_reference_flow,
             "mass flow at which the pressure drops of the gas path are given"),
      number("air_filter_pressure_drop", "Pa", 0, 5e4, &C::air_filter_pressure_drop,
             "air filter and intake duct pressure drop at loss_reference_flow; grows as flow^2 / density"),
      number("air_filter_reference_density", "kg/m3", 0.1, 10, &C::air_filter_reference_density,
             "air density at which air_filter_pressure_drop is given"),
      number("cooler_pressure_drop", "Pa", 0, 1e5, &C::cooler_pressure_drop,
             "charge-air cooler pressure drop at loss_reference_flow; grows as flow^2 / density"),
      number("cooler_reference_density", "kg/m3", 0.1, 20, &C::cooler_reference_density,
             "charge density at the cooler outlet at which cooler_pressure_drop is given"),
      number("aftertreatment_back_pressure", "Pa", 0, 1e5, &C::aftertreatment_back_pressure,
             "aftertreatment pressure drop at loss_reference_flow: the turbine outlet lies this much above ambient; "
             "grows as flow^2 / density"),
      number("aftertreatment_reference_density", "kg/m3", 0.1, 10, &C::aftertreatment_reference_density,
             "exhaust density at the turbine outlet at which aftertreatment_back_pressure is given"),
      number("egr_valve_area", "m2", 0, 1e-2, &C::egr_valve_area,
             "effective flow area of the fully open EGR valve (exhaust manifold through the EGR cooler to the intake "
             "manifold, no reverse flow)"),
      number("egr_rate_target", "-", 0, 0.6, &C::egr_rate_target,
             "EGR mass share of the cylinder charge a controller holds with the valve opening (cycle by cycle); "
             "0: no controller, the valve held at egr_valve_opening"),
      number("egr_valve_opening", "-", 0, 1, &C::egr_valve_opening,
             "EGR valve opening held without a target, share of egr_valve_area; 0: shut (no EGR)"),
      number("egr_cooler_effectiveness", "-", 0, 1, &C::egr_cooler_effectiveness,
             "EGR cooler effectiveness: outlet T = T_exhaust - effectiveness (T_exhaust - egr_coolant_temperature)"),
      number("egr_coolant_temperature", "K", 230, 450, &C::egr_coolant_temperature, "EGR cooler coolant temperature"),
      number("egr_cooler_pressure_drop", "Pa", 0, 1e5, &C::egr_cooler_pressure_drop,
             "EGR cooler and pipe pressure drop at egr_cooler_reference_flow; grows as flow^2 / density"),
      number("egr_cooler_reference_flow", "kg/s", 0.001, 10, &C::egr_cooler_reference_flow,
             "EGR mass flow at which egr_cooler_pressure_drop is given"),
      number("egr_cooler_reference_density", "kg/m3", 0.1, 20, &C::egr_cooler_reference_density,
             "gas density at the EGR cooler outlet at which egr_cooler_pressure_drop is given"),
      number("nox_burnt_zone_phi", "-", 0.5, 1, &C::nox_burnt_zone_phi,
             "NO model: equivalence ratio of the burning mixture of fuel with the charge, which sets the burnt "
             "zone's flame temperature"),
      number("nox_mixing_deg", "deg", 0, 360, &C::nox_mixing_deg,
             "NO model: crank angle in which the burnt zone takes up its own mass of unburnt charge (dm = m dt / "
             "tau, at the unburnt temperature); 0: the zone takes up no charge"),
      number("nox_rate_scale", "-", 0.1, 10, &C::nox_rate_scale,
             "NO model: factor on all six extended Zeldovich rate constants (their equilibrium unchanged)"),
      word("turbo_mode", {"free", "fixed_speed", "fixed_boost"}, &C::turbo_mode,
           "free: shaft torque balance; fixed_speed: turbo_speed_rpm held; fixed_boost: boost_pressure held"),
      number("turbo_inertia", "kg m2", 1e-6, 1e-2, &C::turbo_inertia, "turbocharger rotor inertia"),
      number("turbo_mechanical_efficiency", "-", 0.5, 1, &C::turbo_mechanical_efficiency,
             "share of the turbine torque that reaches the compressor"),
      number("turbine_area", "m2", 1e-5, 1e-2, &C::turbine_area, "turbine reference flow area"),
      number("turbine_radius", "m", 0.005, 0.2, &C::turbine_radius, "turbine rotor radius"),
      number("turbo_speed_rpm", "rpm", 0, 400000, &C::turbo_speed_rpm,
             "turbocharger start speed, 0: scaled to the operating point; the held speed with "
             "turbo_mode = fixed_speed (at least 1000)"),
      number("boost_pressure", "Pa", 5e4, 6e5, &C::boost_pressure,
             "boost pressure held with turbo_mode = fixed_boost; the target of the boost controller"),
      Key{"boost_target_table", "-",
          "the boost controller's target over engine speed, in place of boost_pressure: 'rpm N1 N2 ..; Pa P1 P2 ..', "
          "linear between the speeds, held beyond them; none: boost_pressure at every speed",
          0, 0, {}, false, {}, {}, {}, {}},
      number("turbo_speed_max_rpm", "rpm", 0, 500000, &C::turbo_speed_max_rpm,
             "turbocharger speed limit; 0: the map's fastest line plus 5 %"),
      word("boost_control", {"none", "wastegate", "vtg"}, &C::boost_control,
           "boost controller of the free shaft (unused with a held speed or boost): none, wastegate opening or variable turbine area"),
      number("wastegate_area", "m2", 1e-6, 1e-2, &C::wastegate_area, "effective flow area of the open wastegate"),
      number("vtg_min_scale", "-", 0.1, 1, &C::vtg_min_scale, "smallest variable turbine area, share of turbine_area"),
      number("vtg_max_scale", "-", 1, 3, &C::vtg_max_scale, "largest variable turbine area, share of turbine_area"),
      number("boost_controller_gain", "-", 0, 100, &C::boost_controller_gain,
             "proportional gain of the boost controller on the relative boost error"),
      number("boost_controller_time", "s", 1e-3, 10, &C::boost_controller_time,
             "integral time of the boost controller"),
      number("friction_A", "Pa", 0, 5e5, &C::friction_A, "friction mean effective pressure, constant part"),
      number("friction_B", "-", 0, 0.1, &C::friction_B, "friction mean effective pressure per unit peak pressure"),
      number("friction_C", "Pa s/m", 0, 1e5, &C::friction_C,
             "friction mean effective pressure per unit mean piston speed"),
      number("friction_D", "Pa s2/m2", 0, 1e4, &C::friction_D,
             "friction mean effective pressure per unit mean piston speed squared"),
      number("pump_mep_per_speed", "Pa s/m", 0, 1e5, &C::pump_mep_per_speed,
             "oil and coolant pumps: auxiliaries mean effective pressure per unit mean piston speed"),
      number("rail_pressure", "Pa", 0, 4e8, &C::rail_pressure, "delivery pressure of the high-pressure fuel pump"),
      number("fuel_density", "kg/m3", 600, 1100, &C::fuel_density, "density of the liquid fuel"),
      number("fuel_pump_efficiency", "-", 0.05, 1, &C::fuel_pump_efficiency,
             "high-pressure fuel pump: hydraulic work of the injected fuel per unit drive work"),
      number("accessory_power", "W", 0, 1e5, &C::accessory_power,
             "power of further engine-driven accessories (alternator, fan); 0: none"),
      number("initial_intake_pressure", "Pa", 0, 6e5, &C::initial_intake_pressure,
             "intake manifold start pressure; 0: scaled to the operating point, otherwise at least 50000"),
      number("initial_intake_temperature", "K", 0, 500, &C::initial_intake_temperature,
             "intake manifold start temperature; 0: scaled to the operating point, otherwise at least 230"),
      number("initial_exhaust_pressure", "Pa", 0, 6e5, &C::initial_exhaust_pressure,
             "exhaust manifold start pressure; 0: scaled to the operating point, otherwise at least 50000"),
      number("initial_exhaust_temperature", "K", 0, 1300, &C::initial_exhaust_temperature,
             "exhaust manifold start temperature; 0: scaled to the operating point, otherwise at least 300"),
      number("crank_step", "deg", 0.01, 2, &C::crank_step,
             "integration step where coarse_steps_when does not allow coarse steps; must divide 720"),
      whole("coarse_steps", 1, 20, &C::coarse_steps,
            "crank steps per coarse integration step (1: every step is crank_step); their span must divide 720"),
      word("coarse_steps_when", {"valves_shut", "no_overlap"}, &C::coarse_steps_when,
           "valves_shut: coarse steps only while every cylinder's valves stay shut over the whole step (with "
           "two or more cylinders: none); no_overlap: coarse steps wherever no cylinder has both valves open, "
           "the step doubling from crank_step and halving back to it"),
      word("integrator", {"heun", "euler"}, &C::integrator,
           "heun: second order (predictor and corrector); euler: first order"),
      word("valve_flows", {"stage_mean", "step_end"}, &C::valve_flows,
           "with heun, stage_mean: the mean of the two stages, each at most the mass that equalises the "
           "pressures; step_end: each valve's flow over a step solved at the step's end (the orifice's "
           "square-root law, a cylinder's two valves together), which holds a valve's quasi-steady pressure "
           "drop at any step"),
      whole("max_cycles", 1, 10000, &C::max_cycles, "cycle limit"),
      number("settle_tolerance", "-", 1e-6, 0.1, &C::settle_tolerance,
             "settled when IMEP, boost, turbo speed and lambda lie within this share of where they would end, "
             "extrapolated from their last cycle changes"),
      Key{"data_dir", "-", "directory of the library's data files; empty: found automatically", 0, 0, {}, false,
          {}, {}, {}, {}},
  };
  return table;
}

// Returns null for an unknown name. Besides apply_setting, parse_config uses it to tell a known
// key that lacks its '=' from a misspelt one.
const Key* find_key(const std::string& name) {
  for (const Key& k : keys()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// Blanks, tabs and carriage returns go at both ends, and text made of nothing else gives an empty
// string. For ' ab ' b is 1 and e is 2, so e - b + 1 = 2 characters are kept.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Gives up to ten significant digits without trailing zeros: 5e4 becomes '50000' and 1e-6 becomes
// '1e-06'. A value with more digits is rounded, so a number written by format_config reads back to
// ten digits, not bit for bit.
std::string shown(double v) {
  std::ostringstream o;
  o.precision(10);
  o << v;
  return o.str();
}

// A finite decimal number, the whole text consumed, read as the nearest
// double; an optional plus before a digit or point.
std::optional<double> read_number(std::string text) {
  // std::from_chars takes no leading plus, so a single one is removed. '+5' becomes '5', while
  // '+-5' and '++5' keep theirs and are refused below.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.erase(0, 1);
  double v = 0;
  // Taken after the erase above, which changes the length of the text.
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  // A stop before the end means text was left over, as with the x of '12x'. from_chars accepts
  // 'inf' and 'nan', hence the test for a finite value, and it reports a number beyond the range
  // of a double through ec.
  if (text.empty() || ec != std::errc() || stop != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Completes the words 'must lie', as in 'between 0.03 and 0.5 m'. Both bounds are themselves
// allowed.
std::string range_text(const Key& k) {
  return "between " + shown(k.lo) + " and " + shown(k.hi) + (k.unit == "-" ? "" : " " + k.unit);
}

// "unknown key 'speed_rmp'; did you mean speed_rpm?"
std::string unknown_key(const std::string& key) {
  std::vector<std::string_view> names;
  for (const Key& k : keys()) names.push_back(k.name);
  // Without a match the message ends after the quoted key. The names are views into the static key
  // table, so the match can be used after the search.
  const std::optional<std::string_view> meant = close_match(key, names);
  return "unknown key '" + key + "'" + (meant ? "; did you mean " + std::string(*meant) + "?" : std::string());
}

// The key's value in `c` as a description line writes it.
std::string value_text(const Key& k, const EngineConfig& c) {
  // The branches by name must come before the general lines at the end, since these keys have
  // neither words nor a get_number to call.
  if (k.name == "firing_order") {
    std::string value;
    // An order of 1, 3, 4, 2 gives '1 3 4 2', which apply_setting splits again at the blanks.
    for (int cyl : c.firing_order) value += (value.empty() ? "" : " ") + std::to_string(cyl);
    return value;
  }
  if (k.name == "data_dir") return c.data_dir;
  if (k.name == "injection_timing_table") return format_timing_table(c.injection_timing_table);
  // An unset target is written as 'none', the word that apply_setting turns back into a reset.
  if (k.name == "ca50_target_deg") return c.ca50_target_deg ? shown(*c.ca50_target_deg) : "none";
  if (k.name == "boost_target_table") return format_boost_target_table(c.boost_target_table);
  if (k.name == "full_load_fuel_table") return format_full_load_table(c.full_load_fuel_table);
  if (!k.words.empty()) return k.words[k.get_word(c)];
  return shown(k.get_number(c));
}

// The values the key takes: "0.03 .. 0.5", "rohr | rohr2", or empty.
std::string allowed_text(const Key& k) {
  // Word keys have equal bounds and fall through to their list. The tables, firing_order and
  // data_dir have neither range nor words and give an empty text. ca50_target_deg shows only -20
  // .. 60; that it also takes 'none' is told by its meaning.
  if (k.hi > k.lo) return shown(k.lo) + " .. " + shown(k.hi);
  std::string allowed;
  for (const auto& w : k.words) allowed += (allowed.empty() ? "" : " | ") + w;
  return allowed;
}

}  // namespace

// Checks and stores a single value; how it fits the others is left to check_config or
// parse_config. Keys handled by name come first, then word keys, then plain numbers. Each branch
// assigns only after its value has been read and checked, so an Error leaves config as it was.
void apply_setting(EngineConfig& config, const std::string& key, const std::string& raw) {
  const Key* k = find_key(key);
  if (!k) throw Error(unknown_key(key));
  const std::string value = trim(raw);
  // data_dir is the one key that may be empty; in its meaning an empty text stands for a directory
  // found automatically.
  if (value.empty() && key != "data_dir") throw Error(key + ": missing value");

  if (key == "data_dir") {
    config.data_dir = value;
    return;
  }
  if (key == "injection_timing_table") {
    // The field is assigned only once the reader has returned, so a faulty text leaves the
    // previous table in place. The two other table keys below work the same way.
    config.injection_timing_table = with_context(key + ": ", [&] { return read_timing_table(value); });
    return;
  }
  if (key == "ca50_target_deg") {
    if (value == "none") {
      config.ca50_target_deg.reset();
      return;
    }
    // The field is optional and 'none' is one of its values, so it cannot take the general number
    // path. The bounds still come from the key's entry.
    const auto v = read_number(value);
    if (!v) throw Error(key + ": '" + value + "' is neither a number nor none");
    if (*v < k->lo || *v > k->hi) throw Error(key + " = " + value + " is out of range: must lie " + range_text(*k));
    config.ca50_target_deg = *v;
    return;
  }
  // There is no return here: this spreads the value over the three surfaces, and the general path
  // below stores wall_temperature itself. A value that is no number or out of range changes
  // nothing here and gets its message there. Surface temperatures set earlier are overwritten,
  // which is why parse_config applies those once more at its end.
  if (key == "wall_temperature") {
    const auto v = read_number(value);
    if (v && *v >= k->lo && *v <= k->hi) {
      config.piston_wall_temperature = config.head_wall_temperature = config.liner_wall_temperature = *v;
    }
  }
  if (key == "full_load_fuel_table") {
    config.full_load_fuel_table = with_context(key + ": ", [&] { return read_full_load_table(value); });
    return;
  }
  if (key == "boost_target_table") {
    config.boost_target_table = with_context(key + ": ", [&] { return read_boost_target_table(value); });
    return;
  }
  if (key == "firing_order") {
    std::vector<int> order;
    std::istringstream in(value);
    std::string item;
    // The length of the list and repeated numbers are not judged here, because cylinders may be
    // set later; firing_problem compares them once all values are in.
    while (in >> item) {
      const auto v = read_number(item);
      // The tests for a whole number and for the range come before the cast to int below, so '2.5'
      // is refused rather than cut to 2.
      if (!v || *v != std::floor(*v) || *v < 1 || *v > max_cylinders) {
        throw Error("firing_order: '" + item + "' is not a cylinder number 1 to " + std::to_string(max_cylinders));
      }
      order.push_back(static_cast<int>(*v));
    }
    config.firing_order = order;
    return;
  }
  if (!k->words.empty()) {
    // The match is exact, including upper and lower case, and its position in the list is the
    // index that set_word casts to the enum.
    const auto it = std::find(k->words.begin(), k->words.end(), value);
    if (it == k->words.end()) {
      std::string allowed;
      for (const auto& w : k->words) allowed += (allowed.empty() ? "" : ", ") + w;
      throw Error(key + ": '" + value + "' is not one of " + allowed);
    }
    k->set_word(config, static_cast<std::size_t>(it - k->words.begin()));
    return;
  }
  const auto v = read_number(value);
  if (!v) throw Error(key + ": '" + value + "' is not a number");
  // Judged by value, not by spelling: '4.0' equals its floor and passes for a whole-number key,
  // '4.5' does not.
  if (k->integer && *v != std::floor(*v)) throw Error(key + ": '" + value + "' is not a whole number");
  if (*v < k->lo || *v > k->hi) {
    throw Error(key + " = " + value + " is out of range: must lie " + range_text(*k));
  }
  // Only plain number keys get this far. Every key without a set_number has returned or thrown
  // above.
  k->set_number(config, *v);
}

namespace {

// A combination that cannot run: the message and the keys it involves,
// the one to change first.
struct Problem {
  // with_origins looks these up among the origins, so they must be spelled as in the key table.
  std::vector<std::string> keys;
  // Has to be complete by itself, because check_config without origins throws it as it stands.
  std::string message;
};

std::optional<Problem> firing_problem(const EngineConfig& c) {
  // The cylinders are shared out alternately between two manifolds, so a single one would leave
  // the second manifold without any.
  if (c.exhaust_manifolds == 2 && c.cylinders < 2) {
    return Problem{{"exhaust_manifolds", "cylinders"}, "exhaust_manifolds: two need at least two cylinders"};
  }
  if (static_cast<int>(c.firing_order.size()) != c.cylinders) {
    return Problem{{"firing_order", "cylinders"}, "firing_order: lists " + std::to_string(c.firing_order.size()) +
                                                       " cylinders, cylinders = " + std::to_string(c.cylinders)};
  }
  std::set<int> seen(c.firing_order.begin(), c.firing_order.end());
  // apply_setting admits only numbers from 1 up, so as many distinct numbers as cylinders, with
  // none above that count, name each cylinder exactly once. The set is sorted, which makes
  // *rbegin() the largest. For 4 cylinders '1 3 3 2' leaves a set of 3 and '1 3 5 2' has a largest
  // of 5; both are refused.
  if (static_cast<int>(seen.size()) != c.cylinders || *seen.rbegin() > c.cylinders) {
    return Problem{{"firing_order", "cylinders"},
                   "firing_order: must name each cylinder 1 to " + std::to_string(c.cylinders) + " once"};
  }
  return std::nullopt;
}

std::optional<Problem> geometry_problem(const EngineConfig& c) {
  // The crank radius is half the stroke, so this asks for con_rod > 0.75 stroke: with a stroke of
  // 0.12 m the rod must be longer than 0.09 m. Written as a negation, the test also refuses a NaN.
  if (!(c.con_rod > 0.5 * c.stroke * 1.5)) {
    return Problem{{"con_rod", "stroke"}, "con_rod: " + shown(c.con_rod) + " m is too short for a stroke of " +
                                              shown(c.stroke) + " m (at least 1.5 crank radii)"};
  }
  const double steps = 720.0 / c.crank_step;
  // The tolerance is relative to the number of steps and absorbs rounding, since a step such as
  // 0.1 has no exact binary form. A step of 0.7 deg gives 1028.57 steps and is refused.
  if (std::fabs(steps - std::round(steps)) > 1e-9 * steps) {
    return Problem{{"crank_step"}, "crank_step: " + shown(c.crank_step) + " deg does not divide 720 deg"};
  }
  // The key's range starts at 0 to admit the 0 that means 'set from the span', so lo and hi cannot
  // exclude the gap below 0.5. It is closed here.
  if (c.rohr_c > 0 && c.rohr_c < 0.5) {
    return Problem{{"rohr_c"}, "rohr_c: " + shown(c.rohr_c) +
                                   " lies between 0 (c set from rohr_premixed_span) and the least c of 0.5"};
  }
  // One coarse step spans crank_step * coarse_steps degrees. 8 steps of 0.5 deg span 4 deg and
  // give 180 per cycle; 7 steps span 3.5 deg, give 205.71 and are refused, although 0.5 deg itself
  // divides 720.
  const double coarse = 720.0 / (c.crank_step * c.coarse_steps);
  if (std::fabs(coarse - std::round(coarse)) > 1e-9 * coarse) {
    return Problem{{"coarse_steps", "crank_step"}, "coarse_steps: " + std::to_string(c.coarse_steps) +
                                                        " steps of " + shown(c.crank_step) +
                                                        " deg do not divide 720 deg"};
  }
  // fuel_O is a double field with a plain number entry, so apply_setting lets a fraction through
  // and the test has to stand here.
  if (c.fuel_O != std::floor(c.fuel_O)) return Problem{{"fuel_O"}, "fuel_O: must be a whole number of atoms"};
  // C + H / 4 - O / 2 is the moles of O2 that burn one mole of fuel to CO2 and H2O. C 1, H 4, O 1
  // needs 1 + 1 - 0.5 = 1.5; C 1, H 0, O 2 needs 0 and is refused.
  if (!(c.fuel_C + 0.25 * c.fuel_H - 0.5 * c.fuel_O > 0)) {
    return Problem{{"fuel_O", "fuel_C", "fuel_H"}, "fuel_O: the fuel needs no oxygen to burn"};
  }
  return std::nullopt;
}

// boost_pressure is compared with ambient_pressure only when it is held or a boost controller is
// chosen; otherwise any value within its range passes. A pressure equal to ambient is refused as
// well.
std::optional<Problem> boost_problem(const EngineConfig& c) {
  if (c.turbo_mode == TurboMode::fixed_boost && !(c.boost_pressure > c.ambient_pressure)) {
    return Problem{{"boost_pressure", "ambient_pressure", "turbo_mode"},
                   "boost_pressure: must exceed ambient_pressure with turbo_mode = fixed_boost"};
  }
  if (c.boost_control != BoostControl::none && !(c.boost_pressure > c.ambient_pressure)) {
    return Problem{{"boost_pressure", "ambient_pressure", "boost_control"},
                   "boost_pressure: the boost controller's target must exceed ambient_pressure"};
  }
  // One entry at or below ambient refuses the whole table. The table's reader cannot test this, as
  // it sees only the text and not ambient_pressure. Without a table the loop has nothing to visit.
  for (double p : c.boost_target_table.pressure) {
    if (c.boost_control != BoostControl::none && !(p > c.ambient_pressure)) {
      return Problem{{"boost_target_table", "ambient_pressure", "boost_control"},
                     "boost_target_table: the boost controller's target must exceed ambient_pressure"};
    }
  }
  return std::nullopt;
}

// Start values: 0 is scaled to the operating point, others must be physical.
std::optional<Problem> start_problem(const EngineConfig& c) {
  // The ranges in the key table begin at 0 to admit 'scaled', so the least physical values stand
  // here. An initial_intake_pressure of 40000 lies within its range of 0 .. 600000 but is refused
  // by the loop below, while 0 and 50000 pass.
  const struct {
    const char* key;
    double value, least;
  } starts[] = {{"initial_intake_pressure", c.initial_intake_pressure, 5e4},
                {"initial_intake_temperature", c.initial_intake_temperature, 230},
                {"initial_exhaust_pressure", c.initial_exhaust_pressure, 5e4},
                {"initial_exhaust_temperature", c.initial_exhaust_temperature, 300},
                {"turbo_speed_rpm", c.turbo_speed_rpm, 1000}};
  for (const auto& s : starts) {
    if (s.value != 0 && s.value < s.least) {
      return Problem{{s.key}, std::string(s.key) + ": " + shown(s.value) +
                                  " lies between 0 (scaled to the operating point) and the least " + shown(s.least)};
    }
  }
  // 0 passed the loop as 'scaled', but a held speed has to be given. Any other speed that reaches
  // this line is at least 1000.
  if (c.turbo_mode == TurboMode::fixed_speed && c.turbo_speed_rpm == 0) {
    return Problem{{"turbo_speed_rpm", "turbo_mode"},
                   "turbo_speed_rpm: give the held speed with turbo_mode = fixed_speed"};
  }
  return std::nullopt;
}

std::optional<Problem> combination_problem(const EngineConfig& c) {
  // The first problem found ends the search, so one is reported at a time, in the order of this
  // list. A further check needs the same signature and a place here; both forms of check_config
  // and parse_config then run it.
  for (const auto check : {firing_problem, geometry_problem, boost_problem, start_problem}) {
    if (std::optional<Problem> p = check(c)) return p;
  }
  return std::nullopt;
}

// The problem's message followed by where each of its keys was set:
// "... (crank_step from engine.ini:4, coarse_steps from the default)".
std::string with_origins(const Problem& p, const KeyOrigins& origins) {
  std::string where;
  for (const std::string& key : p.keys) {
    // A key that no line has set is absent from the origins and is reported as coming from the
    // default.
    const auto it = origins.find(key);
    where += (where.empty() ? "" : ", ") + key + " from " + (it != origins.end() ? it->second : "the default");
  }
  return p.message + " (" + where + ")";
}

// The text's lines, each without its end: LF, CRLF or a lone CR.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line end that closes the text opens no further line, while two ends in a row give an empty
  // line, which keeps the line count right.
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR followed by LF counts as one end: with 'a', CR, LF, 'b' the end is at 1 and the next line
    // starts at 3. Taken as two ends, the pair would add an empty line and shift the line numbers
    // in parse_config's messages.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// Supplies the words for read_description_file's message. A missing file and a regular one are
// ruled out before the call, and the default takes the types not listed.
std::string file_kind(std::filesystem::file_type t) {
  using std::filesystem::file_type;
  switch (t) {
    case file_type::directory: return "a directory";
    case file_type::fifo: return "a FIFO";
    case file_type::character: return "a character device";
    case file_type::block: return "a block device";
    case file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

}  // namespace

// For a configuration without recorded origins. Only combinations are judged here; the range of
// each single value is checked by apply_setting, so fields assigned directly have not been through
// that test.
void check_config(const EngineConfig& c) {
  if (const std::optional<Problem> p = combination_problem(c)) throw Error(p->message);
}

// Runs the same checks, but the message also tells where each key involved was set. It suits a
// parse_config call with check_combinations = false whose result was changed further.
void check_config(const EngineConfig& c, const KeyOrigins& origins) {
  if (const std::optional<Problem> p = combination_problem(c)) throw Error(with_origins(*p, origins));
}

// Returns the file's bytes unchanged, with line ends and a byte-order mark still in place for
// parse_config to deal with. Each failure throws an Error that names the file.
std::string read_description_file(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  const std::string name = file.string();
  // With an error_code, fs::status does not throw; a failure shows in the type of the status it
  // returns, which the two tests below examine.
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);  // follows a link to what it names
  if (!fs::exists(status)) throw Error("cannot read " + name + ": no such file");
  // Tested before the file is opened: opening a FIFO to read would wait for a writer, and a device
  // need not have an end.
  if (!fs::is_regular_file(status)) {
    throw Error(name + " is " + file_kind(status.type()) + ", not an engine description file");
  }
  // Binary mode keeps CR and LF as they stand in the file, so text_lines sees the real line ends
  // and the length is counted in true bytes.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("cannot read " + name);
  // One byte past the bound tells a file that is too long.
  std::string text(max_description_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eof and fail but not bad. Testing the stream as a whole
  // would therefore refuse every file that fits within the bound.
  if (in.bad()) throw Error("cannot read " + name);
  // gcount() is the number of bytes that arrived. The zero bytes after them must go before the
  // length is compared, since the buffer itself is always longer than the bound.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > max_description_bytes) {
    throw Error(name + " is longer than " + std::to_string(max_description_bytes >> 20) +
                " MiB, not an engine description file");
  }
  return text;
}

// Keys the text does not name keep their values from base. A fault in a line throws with the
// source and line number in front, and a fault in the combination with the source alone; no partly
// filled result is returned.
ConfigResult parse_config(const std::string& text, const std::string& source, EngineConfig base,
                          bool check_combinations) {
  ConfigResult r{std::move(base), {}};
  std::set<std::string> given;
  std::vector<std::pair<std::string, std::string>> surface_lines;
  // A UTF-8 byte-order mark, as some editors write, is no part of a key.
  const std::string_view bom = "\xEF\xBB\xBF";
  // The mark is left out by moving the start of the view, without copying the text. A text shorter
  // than the mark does not match and is read from its first byte.
  const std::string_view body = std::string_view(text).substr(text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0);
  int number = 0;
  for (std::string line : text_lines(body)) {
    // Counted before blank and comment lines are skipped, so the numbers agree with those an
    // editor shows.
    ++number;
    // The comment is cut off before the '=' is sought, so an '=' within a comment does not turn
    // its line into a setting.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    // The first '=' divides the line; any further one belongs to the value.
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      // The first word is taken for the key: 'bore 0.1' reports the missing '= value', while 'boer
      // 0.1' reports an unknown key.
      const std::string key = trim(line.substr(0, line.find_first_of(" \t")));
      throw Error(where + (find_key(key) ? key + ": missing '= value'" : unknown_key(key)));
    }
    const std::string key = trim(line.substr(0, eq));
    if (key.empty()) {
      throw Error(where + "a value without a key");
    }
    // An unknown key is not recorded here but goes on to apply_setting, which refuses it and may
    // suggest a name. insert() gives false in second when the key was there already.
    if (find_key(key) && !given.insert(key).second) {
      throw Error(where + key + ": given twice");
    }
    with_context(where, [&] { apply_setting(r.config, key, line.substr(eq + 1)); });
    // Recorded in the form 'engine.ini:4', and only after the value was accepted; with_origins
    // quotes it.
    r.origins[key] = source + ":" + std::to_string(number);
    // Kept because a wall_temperature line further down overwrites all three surfaces. With
    // 'piston_wall_temperature = 520' followed by 'wall_temperature = 450' the piston is at 450
    // after the loop, and applying the kept line again returns it to 520.
    if (key == "piston_wall_temperature" || key == "head_wall_temperature" || key == "liner_wall_temperature") {
      surface_lines.emplace_back(key, line.substr(eq + 1));
    }
  }
  // A surface's own temperature wins over wall_temperature wherever it stands.
  for (const auto& [name, value] : surface_lines) apply_setting(r.config, name, value);
  // The caller then has to run check_config itself, once its remaining settings are in.
  if (!check_combinations) return r;
  if (const std::optional<Problem> p = combination_problem(r.config)) {
    throw Error(source + ": " + with_origins(*p, r.origins));
  }
  return r;
}

// Writes every key, whether or not it differs from its default, in the line form parse_config
// reads. Unit, meaning and range follow a '#', so they are dropped on reading: the line for bore
// ends in '# cylinder bore, m [0.03 .. 0.5]'.
std::string format_config(const EngineConfig& c) {
  std::ostringstream o;
  for (const Key& k : keys()) {
    std::string comment = k.meaning;
    if (k.unit != "-") comment += ", " + k.unit;
    if (const std::string allowed = allowed_text(k); !allowed.empty()) comment += " [" + allowed + "]";
    o << k.name << " = " << value_text(k, c) << "  # " << comment << "\n";
  }
  return o.str();
}

std::string format_key_table() {
  // A freshly constructed configuration supplies the default column, so the table follows the
  // field initialisers without a second list of defaults.
  const EngineConfig defaults;
  std::vector<std::vector<std::string>> rows = {{"key", "unit", "default", "range", "meaning"}};
  for (const Key& k : keys()) {
    const std::string value = value_text(k, defaults);
    // '(none)' marks a default that is an empty text, in contrast to 'none', which is a value some
    // keys accept.
    rows.push_back({k.name, k.unit, value.empty() ? "(none)" : value, allowed_text(k), k.meaning});
  }
  // Every column but the last as wide as its widest cell, two spaces apart.
  std::vector<std::size_t> width(rows[0].size() - 1, 0);
  for (const auto& row : rows) {
    // The header row takes part, so a column is at least as wide as its title. The last column is
    // not measured, as nothing follows it.
    for (std::size_t i = 0; i < width.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  std::ostringstream o;
  for (const auto& row : rows) {
    // In a column 9 wide a cell of 4 characters is followed by 9 - 4 + 2 = 7 blanks. The
    // difference cannot go below zero, because width holds the largest size in the column.
    for (std::size_t i = 0; i < width.size(); ++i) o << row[i] << std::string(width[i] - row[i].size() + 2, ' ');
    o << row.back() << "\n";
  }
  return o.str();
}

// Returns copies in table order, so the caller may sort or change them without touching the key
// table.
std::vector<std::string> config_keys() {
  std::vector<std::string> names;
  for (const Key& k : keys()) names.push_back(k.name);
  return names;
}

}  // namespace ec::model
