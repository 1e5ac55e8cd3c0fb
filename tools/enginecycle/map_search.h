// How each row of the map finds its fuel mass: a fixed fuel mass (one run),
// a target BMEP (fuel adjusted by the secant rule), or full load (the
// largest fuel mass that keeps every limit, by bracketing and bisection).
// Each search decides its next run from the runs it has had, so a map
// gives the same rows whatever order its runs end in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map_record.h"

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

enum class Kind { fuel, bmep, full_load };

std::string kind_name(Kind k);

struct SearchSettings {
  Limits limits;
  double fuel_step_mg = 1;            // resolution of the full-load search
  double fuel_scan_max_mg = 1000;     // the full-load search looks no higher
  double bmep_tolerance_bar = 0.01;   // a BMEP target is reached within this
  int bmep_runs = 12;                 // runs at most per BMEP target
  double bmep_per_mg = 0.15;          // first guess of dBMEP/dfuel, bar per mg
  double bmep_friction_bar = 1.5;     // first guess of the friction mean pressure
};

struct Probe {
  double fuel_mass_mg;
  RunRecord record;
};

struct Search {
  Kind kind = Kind::fuel;
  double speed_rpm = 0;
  double fuel_mass_mg = 0;     // fuel: the point's fuel mass; full load: where the search starts
  double target_bmep_bar = 0;  // bmep: the target
  std::vector<Probe> probes;   // the runs so far, in the order they were asked for
};

// Fuel mass of the next run, or empty when the search has its answer.
std::optional<double> next_fuel(const Search& s, const SearchSettings& settings);

// The row a finished search gives.
struct Answer {
  std::optional<std::size_t> probe;  // the run the row shows (none: no run)
  bool valid = false;
  std::vector<std::string> reasons;  // why the row is not valid, beyond the run's own reasons
  std::string limiting;              // full load: what one step more breaks
};

Answer answer(const Search& s, const SearchSettings& settings);

}  // namespace ec::map
