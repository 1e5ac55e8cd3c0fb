// The engine description: every setting of the simulated engine with its
// built-in default, and the reader of `key = value` description files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/boost_target.h"
#include "model/timing.h"

namespace ec::model {

enum class Combustion { rohr, rohr2 };
enum class TurboMode { free, fixed_speed, fixed_boost };
enum class BoostControl { none, wastegate, vtg };
enum class Integrator { heun, euler };
enum class ValveFlowScheme { stage_mean, step_end };
enum class CoarseSteps { valves_shut, no_overlap };

// The full-load fuel per cylinder and cycle over engine speed, linear
// between the speeds and held beyond them; empty: none.
struct FullLoadTable {
  std::vector<double> speeds_rpm;  // ascending
  std::vector<double> fuel_mg;     // one per speed
  bool empty() const { return speeds_rpm.empty(); }
};

// The most cylinders an engine has.
inline constexpr int max_cylinders = 12;

// Units are SI unless the key name says otherwise (rpm, mg, deg).
struct EngineConfig {
  // Engine
  int cylinders = 4;
  std::vector<int> firing_order = {1, 3, 4, 2};
  double bore = 0.110;               // m
  double stroke = 0.135;             // m
  double con_rod = 0.225;            // m, connecting rod length
  double compression_ratio = 17.0;
  double speed_rpm = 1800.0;
  double wall_temperature = 450.0;   // K, sets all three surface temperatures unless they are given
  double piston_wall_temperature = 560.0;  // K, piston crown with its bowl
  double head_wall_temperature = 500.0;    // K, fire deck of the cylinder head
  double liner_wall_temperature = 420.0;   // K, cylinder liner
  double piston_bowl_area_factor = 1.4;    // piston crown area with its bowl / bore area
  double heat_transfer_scale = 1.0;  // factor on the Woschni coefficient

  // Fuel and air
  double fuel_C = 12.0, fuel_H = 23.0, fuel_O = 0.0, fuel_N = 0.0;  // atoms per fuel molecule
  double air_N2_per_O2 = 3.7274;     // mol N2 per mol O2 in the air
  double air_Ar_per_O2 = 0.0444;     // mol Ar per mol O2 in the air
  double fuel_mass_mg = 80.0;        // injected per cylinder and cycle
  double injection_start = 348.0;    // deg of the cylinder's cycle; firing TDC at 360
  double injection_rate = 40.0;      // mg/ms, mean rate of the injector
  TimingTable injection_timing_table;  // start of injection over speed and fuel; empty: injection_start
  std::optional<double> ca50_target_deg = 9.0;  // deg after firing TDC; none: the start is not controlled
  double peak_pressure_limit_bar = 180.0;       // the CA50 controller retards to hold it; 0: none
  double lambda_min_smoke = 1.3;     // a driven run's smoke limiter keeps each firing's lambda at or above this
  FullLoadTable full_load_fuel_table; // what a transient profile's load_percent refers to

  // Heat release
  Combustion combustion = Combustion::rohr;
  int rohr_shape = 2;                // kvo_rohr: 2 double Wiebe, 3 triple Wiebe
  double rohr_d = 0.85;              // kvo_rohr second correlation variable at the reference point
  double rohr_premixed_span = 0.5;   // span of the short Wiebe component, share of the burn; sets c
  double rohr_c = 0;                 // kvo_rohr first correlation variable given outright; 0: set from the span
  int rohr2_set = 3;                 // kvo_rohr2 parameter set 1 to 20
  double reference_speed_rpm = 1800.0;   // operating point at which rohr_d and the rohr2 spans apply
  double reference_fuel_mass_mg = 80.0;
  double rohr_injection_exponent = 0.2;   // d and the rohr2 spans grow as (injection span / reference)^this
  double combustion_efficiency = 0.985;   // share of the fuel's heating value released; the rest leaves unburnt

  // Gas properties
  int gas_mode = 0;                  // 0 correlation, 1 species tables (reads fuelairc.dat)

  // Ambient, manifolds, charge-air cooler
  double ambient_pressure = 1.0e5;           // Pa
  double ambient_temperature = 298.0;        // K
  double intake_manifold_volume = 0.012;     // m3, with the charge-air cooler and its pipes
  double exhaust_manifold_volume = 0.004;    // m3, of all exhaust manifolds together
  // 1: one exhaust manifold for all cylinders; 2: two, the cylinders taken
  // alternately in firing order, each feeding one entry of a twin-entry
  // turbine with half its area and half the wastegate's
  int exhaust_manifolds = 1;
  double cooler_effectiveness = 0.85;
  double coolant_temperature = 298.0;        // K
  // Pressure drops of the gas path, dp = dp_ref (mdot / mdot_ref)^2 rho_ref / rho,
  // at the previous cycle's mean flow and density
  double loss_reference_flow = 0.25;             // kg/s at which the drops below are given
  double air_filter_pressure_drop = 2000.0;      // Pa, air filter and intake ducts
  double air_filter_reference_density = 1.17;    // kg/m3
  double cooler_pressure_drop = 10000.0;         // Pa, charge-air cooler and its pipes
  double cooler_reference_density = 3.0;         // kg/m3, at the cooler outlet
  double aftertreatment_back_pressure = 15000.0; // Pa, aftertreatment and silencer at the turbine outlet
  double aftertreatment_reference_density = 0.55;  // kg/m3

  // High-pressure exhaust-gas recirculation: exhaust manifold, EGR cooler,
  // valve, intake manifold. Shut unless a target or an opening is given.
  double egr_valve_area = 6.0e-4;            // m2, effective area of the fully open valve
  double egr_rate_target = 0.0;              // EGR mass share of the cylinder charge; 0: no controller
  double egr_valve_opening = 0.0;            // share of egr_valve_area held without a target; 0: shut
  double egr_cooler_effectiveness = 0.8;
  double egr_coolant_temperature = 363.0;    // K, engine coolant
  double egr_cooler_pressure_drop = 5000.0;  // Pa at egr_cooler_reference_flow, dp ~ flow^2 / density
  double egr_cooler_reference_flow = 0.03;   // kg/s
  double egr_cooler_reference_density = 2.0; // kg/m3

  // Engine-out NO: two-zone view of the closed cycle with extended Zeldovich kinetics
  double nox_burnt_zone_phi = 1.0;           // equivalence ratio of the burning mixture with the charge
  double nox_rate_scale = 1.0;               // factor on all six Zeldovich rate constants
  double nox_mixing_deg = 30.0;              // crank deg in which the burnt zone takes up its own mass of charge; 0: none

  // Turbocharger
  TurboMode turbo_mode = TurboMode::free;
  double turbo_inertia = 1.0e-4;             // kg m2
  double turbo_mechanical_efficiency = 0.97; // share of the turbine torque that reaches the compressor
  double turbine_area = 6.5e-4;              // m2, kvo_turbin reference area
  double turbine_radius = 0.035;             // m
  double turbo_speed_rpm = 0.0;              // start speed, 0: scaled to the point; the held speed in fixed_speed
  double boost_pressure = 2.5e5;             // Pa, the held boost in fixed_boost; the controller's target
  // The controller's target over speed (empty: boost_pressure): 2.5 bar up
  // to the torque peak, falling beyond it to rated speed and above.
  BoostTargetTable boost_target_table{{1600, 2000, 2200, 2400, 2600}, {2.5e5, 2.3e5, 2.15e5, 2.05e5, 1.9e5}};
  double turbo_speed_max_rpm = 0.0;          // shaft speed limit; 0: the map's top line plus 5 %
  BoostControl boost_control = BoostControl::wastegate;
  double wastegate_area = 6.0e-4;            // m2, effective area of the fully open wastegate
  double vtg_min_scale = 0.4, vtg_max_scale = 1.6;  // range of the turbine area as a share of turbine_area
  double boost_controller_gain = 2.0;        // proportional gain on the relative boost error
  double boost_controller_time = 0.05;       // s, integral time

  // Friction: fmep = A + B p_max + C S_p + D S_p^2
  double friction_A = 0.25e5;                // Pa
  double friction_B = 0.005;                 // -
  double friction_C = 0.09e5;                // Pa s/m
  double friction_D = 0.0009e5;              // Pa s2/m2

  // Auxiliaries driven by the engine: amep = pumps + fuel pump + accessories
  double pump_mep_per_speed = 0.025e5;       // Pa s/m, oil and coolant pumps per unit mean piston speed
  double rail_pressure = 1.8e8;              // Pa, delivery pressure of the high-pressure fuel pump
  double fuel_density = 830.0;               // kg/m3
  double fuel_pump_efficiency = 0.5;         // hydraulic work of the injected fuel / pump drive work
  double accessory_power = 0.0;              // W, alternator, fan and the like; 0: none (test-bench figures)

  // Start values of the manifolds; 0: scaled to the operating point
  double initial_intake_pressure = 0.0;      // Pa
  double initial_intake_temperature = 0.0;   // K
  double initial_exhaust_pressure = 0.0;     // Pa
  double initial_exhaust_temperature = 0.0;  // K

  // Run control
  double crank_step = 0.25;       // deg; must divide 720
  int coarse_steps = 8;           // crank steps per coarse step
  CoarseSteps coarse_steps_when = CoarseSteps::no_overlap;
  Integrator integrator = Integrator::heun;
  ValveFlowScheme valve_flows = ValveFlowScheme::step_end;  // with Heun
  int max_cycles = 100;
  double settle_tolerance = 2.5e-4; // share of their value from where IMEP, boost, turbo speed and lambda would end
  std::string data_dir;            // where the library's data files are; empty: found automatically
};

// Where each key was set: "FILE:LINE" or "--set"; a key not listed holds
// its built-in default.
using KeyOrigins = std::map<std::string, std::string>;

// A description read: the settings and where each was set.
struct ConfigResult {
  EngineConfig config;
  KeyOrigins origins;  // "FILE:LINE" of every key the text set
};

// A description file is at most this long; anything longer is not one.
constexpr std::uintmax_t max_description_bytes = std::uintmax_t{1} << 20;

// The bytes of a description file. Refused (Error, naming the file): one
// that does not exist or cannot be read, one that is not a regular file (a
// directory, a device, a FIFO: read without an end) and one longer than
// max_description_bytes (read no further than that).
std::string read_description_file(const std::filesystem::path& file);

// Applies `key = value` lines to `base`. `source` names the text in messages
// (a file name). Lines end with LF, CRLF or a lone CR; a UTF-8 byte-order
// mark at the start is skipped. Rejected (Error, "SOURCE:LINE: ..." naming
// the key, at the first fault): unknown keys, a key given twice, a missing value,
// values that are not numbers or not in the key's physical range, and
// combinations that cannot run (checked once all lines are read, unless
// `check_combinations` is false because overrides follow).
ConfigResult parse_config(const std::string& text, const std::string& source, EngineConfig base = {},
                          bool check_combinations = true);

// Applies one `key=value` assignment (command-line override) to `config`;
// a fault throws Error naming the key, `config` unchanged. Does not run the
// combination checks; call check_config afterwards.
void apply_setting(EngineConfig& config, const std::string& key, const std::string& value);

// Checks the combinations of settings; throws Error for the first that
// cannot run.
void check_config(const EngineConfig& config);

// The same, the message followed by where each key it names was set:
// "(firing_order from the default, cylinders from engine.ini:3)".
void check_config(const EngineConfig& config, const KeyOrigins& origins);

// The description written out as `key = value` lines, every key with its
// unit and meaning, in the order of the built-in key table.
std::string format_config(const EngineConfig& config);

// Every key, one line each in table order: name, unit, built-in default,
// the values it takes and its meaning, under a header line.
std::string format_key_table();

// Names of all keys, in table order.
std::vector<std::string> config_keys();

}  // namespace ec::model
