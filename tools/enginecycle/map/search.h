// How each row of the map finds its fuel mass: a fixed fuel mass (one run),
// a target BMEP (fuel adjusted by the secant rule), full load (the largest
// fuel mass that keeps every limit, by a scan in coarse steps and a scan in
// fine steps above the last mass that kept them), or a share of full load.
// Each search decides its next runs from the runs it has had, as a batch
// that does not depend on the order in which runs end, so a map gives the
// same rows whatever the order and the number of runs at once.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record.h"

namespace ec::map {

// The limits of full load, set by --limit KEY=VALUE.
struct Limits {
  double lambda_min = 1.3;                        // smoke limit
  double peak_pressure_max_bar = 180;             // cylinder peak pressure
  double turbine_inlet_temperature_max_K = 1023;  // exhaust temperature ahead of the turbine
};

// Applies one KEY=VALUE; throws Error for an unknown key or a bad value.
void set_limit(Limits& limits, std::string_view assignment);

// The limits a run breaks, one reason each. The compressor map, the shaft
// speed limit and the other validity reasons come from simulate itself.
std::vector<std::string> breaches(const Summary& s, const Limits& limits);

enum class Kind { fuel, bmep, full_load, load };

std::string kind_name(Kind k);
// The kind named `name`; empty for another name.
std::optional<Kind> kind_named(std::string_view name);

struct SearchSettings {
  Limits limits;
  double fuel_step_mg = 1;            // resolution of the full-load search
  double fuel_scan_step_mg = 10;      // coarse step of the full-load scan
  int fuel_scan_beyond = 3;           // coarse steps that break a limit above the last that kept them, to end the scan
  int fuel_scan_batch = 4;            // runs the full-load scan asks for at once
  double fuel_scan_max_mg = 400;      // the full-load search looks no higher (the fuel_mass_mg range)
  double bmep_tolerance_bar = 0.01;   // a BMEP target is reached within this
  int bmep_runs = 12;                 // runs at most per BMEP target
  double bmep_per_mg = 0.15;          // first guess of dBMEP/dfuel, bar per mg
  double bmep_friction_bar = 1.5;     // first guess of the friction mean pressure
};

// Every number of the settings by name (the limits by their --limit
// keys), for the plan file; set_search_setting throws Error for an unknown
// name.
std::vector<std::pair<std::string, double>> search_setting_values(const SearchSettings& settings);
void set_search_setting(SearchSettings& settings, std::string_view name, double value);

struct Probe {
  double fuel_mass_mg;
  RunRecord record;
};

// An engine key set for one row's runs (a varied key, a point-list column).
struct Setting {
  std::string key, value;
  bool operator==(const Setting&) const = default;
};

struct Search {
  Kind kind = Kind::fuel;
  double speed_rpm = 0;
  double fuel_mass_mg = NAN;      // fuel: the point's fuel mass
  double target_bmep_bar = NAN;   // bmep: the target
  double load_percent = NAN;      // load: the share of this speed's full-load fuel mass, percent
  std::vector<Setting> settings;  // keys set for every run of the row, after the map's --set
  std::vector<Probe> probes;      // the runs so far, in the order they were asked for
};

// Fuel masses of the next runs, all needed before the search can decide
// again; empty when the search has its answer. Ask again only once every
// run of the last batch is among the probes, in the order asked.
std::vector<double> next_fuels(const Search& s, const SearchSettings& settings);

// The row a finished search gives.
struct Answer {
  std::optional<std::size_t> probe;  // the run the row shows (none: no run)
  bool valid = false;
  std::vector<std::string> reasons;  // why the row is not valid, beyond the run's own reasons
  std::string limiting;              // full load: what one step more breaks
};

Answer answer(const Search& s, const SearchSettings& settings);

}  // namespace ec::map
