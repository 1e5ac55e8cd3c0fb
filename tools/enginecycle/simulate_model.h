// The engine model: four single-zone cylinders between an intake and an
// exhaust plenum, a compressor with charge-air cooler and a turbine on one
// shaft. Every gas property, flow, heat-release rate and cycle figure comes
// from the library's entry points; this code integrates them over crank
// angle and keeps the books.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "simulate.h"
#include "simulate_config.h"

namespace ec::simulate {

// The entry points the model calls.
struct Library {
  EntryFn th_PT = nullptr, th_mEV = nullptr, kvo_eq = nullptr;
  EntryFn kvo_rohr = nullptr, kvo_rohr2 = nullptr;
  EntryFn kvo_comres = nullptr, kvo_turbin = nullptr;
  EntryFn kvo_valai = nullptr, kvo_valae = nullptr, kvo_valve = nullptr;
  EntryFn kvo_NOPC = nullptr, kvo_mip = nullptr, kvo_pfimax = nullptr, kvo_tfimax = nullptr;
};

// Looks every entry up; the error names the first one missing.
struct LibraryResult {
  Library library;
  std::string error;
};
LibraryResult resolve_library(const EntryLookup& lookup);

// Figures of the fuel, derived once from its formula and the air make-up.
struct FuelFigures {
  double molar_mass = 0;     // kg/kmol
  double o2_demand = 0;      // mol O2 per mol fuel for complete combustion
  double fs = 0;             // stoichiometric fuel-air mass ratio
  double afr_stoich = 0;     // 1 / fs
  double hhv = 0;            // J/kg, higher heating value
  double lhv = 0;            // J/kg, lower heating value (water as vapour)
};
FuelFigures fuel_figures(const EngineConfig& c);

// Range of the compressor flow map, read from komdat.dat so that the model
// can stay inside it (the library ends the process above its top pressure
// ratio) and can say whether the operating point lies inside.
struct MapRange {
  double speed_min = 0, speed_max = 0;  // corrected speed of the slowest and fastest line, rev/s
  double ratio_max = 0;                 // largest pressure ratio of any line
  std::vector<double> speeds;           // per line
  std::vector<double> line_ratio_min, line_ratio_max;
};
std::optional<MapRange> read_map_range(const std::string& path);

// One crank-angle sample of cylinder 1 and the plenums, for the trace.
struct Sample {
  double angle = 0;        // deg of cylinder 1's cycle, 0..720
  double p = 0, T = 0, V = 0;
  double hrr = 0;          // heat release rate, J/deg
  double mdot_in = 0;      // intake valve flow into the cylinder, kg/s
  double mdot_ex = 0;      // exhaust valve flow out of the cylinder, kg/s
  double p_intake = 0, p_exhaust = 0;
  double turbo_rpm = 0;
};

// The figures of one simulated cycle.
struct CycleFigures {
  int cycle = 0;
  double imep = 0;                    // Pa, engine mean from kvo_mip
  std::vector<double> imep_cyl;       // Pa, per cylinder, integrated here
  double p_max = 0, p_max_angle = 0;  // cylinder 1, from kvo_pfimax
  double T_max = 0, T_max_angle = 0;  // cylinder 1, from kvo_tfimax
  double trapped_air = 0;             // kg, cylinder 1 per cycle from kvo_NOPC
  double lambda = 0, afr = 0;
  double no_ppm = 0;                  // equilibrium NO at cylinder 1's peak, from kvo_eq
  int no_status = 0;
  double boost = 0, T_intake = 0;     // cycle means of the intake manifold
  double p_exhaust = 0, T_exhaust = 0;
  double turbo_rpm = 0;               // cycle mean
  // Books of the cycle, all cylinders
  double m_compressor = 0, m_turbine = 0, m_turbine_air = 0, m_fuel = 0;  // kg
  double work = 0, wall_heat = 0, exhaust_enthalpy_rise = 0, fuel_energy = 0;  // J
  double cooler_heat = 0;             // J removed by the charge-air cooler
  double mass_residual = 0;           // kg, change of the total mass held minus net inflow
  // Turbocharger operating point, cycle means
  double compressor_ratio = 0, compressor_speed_corr = 0, compressor_flow_corr = 0;
  double compressor_mdot = 0, compressor_eff = 0, compressor_T_out = 0;
  double turbine_ratio = 0, turbine_mdot = 0, turbine_eff = 0, turbine_bsr = 0;
  double turbine_power = 0, compressor_power = 0;  // W
  bool inside_map = false;
};

struct RunResult {
  std::vector<CycleFigures> cycles;
  std::vector<Sample> trace;  // last cycle, sorted by angle
  bool settled = false;
  double wall_seconds = 0;
  FuelFigures fuel;
  std::optional<MapRange> map;
  std::string error;           // a failure of the run (diverged state)
};

// Called after each cycle with its figures, for the progress line.
using CycleReport = std::function<void(const CycleFigures&)>;

// Runs cycles until the settle criterion or the cycle limit. The library's
// data files are read from the current working directory.
RunResult run_engine(const EngineConfig& config, const Library& lib, const CycleReport& report);

}  // namespace ec::simulate
