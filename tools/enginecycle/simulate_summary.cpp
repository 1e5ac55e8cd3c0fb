/*
 * Turns a finished run into the text of one JSON object. The entry point picks the last cycle's
 * figures and passes a single JsonObject by reference through a chain of helpers, each adding its
 * own group of keys; the emission group is added from inside the gas exchange group. The order of
 * those calls is therefore the order in which keys are added. Pressures, powers and drops are
 * scaled to the unit in the key's name only as they are written, so the figures themselves stay
 * unchanged. Settings come from the configuration, and run-wide results such as the settle state
 * and wall time from the run.
 */
#include "simulate_summary.h"

#include <cmath>
#include <string>
#include <vector>

#include "json.h"

namespace ec::simulate {

using namespace ec::model;
using tool::JsonObject;

namespace {

// Whether the run settled and is valid, why not, and how long it ran.
void outcome_keys(JsonObject& j, const EngineConfig& c, const RunResult& run, const CycleFigures& f) {
  j.flag("settled", run.settled);
  j.flag("valid", run.valid());
  // A copy, because the cycle's figures are const here and an unsettled run puts its own reason
  // ahead of the cycle's. A positive limit cycle period takes precedence over the cycle limit:
  // period 2 gives "not settled: limit cycle of period 2", while period 0 with max_cycles 50 gives
  // "not settled within 50 cycles".
  std::vector<std::string> why = f.reasons;
  if (!run.settled) {
    why.insert(why.begin(), run.limit_cycle_period > 0
                                ? "not settled: limit cycle of period " + std::to_string(run.limit_cycle_period)
                                : "not settled within " + std::to_string(c.max_cycles) + " cycles");
  }
  j.strings("reasons", why);
  j.number("cycles", static_cast<double>(run.cycles.size()));
  j.number("limit_cycle_period", run.limit_cycle_period);
}

// The operating point and how the start of injection was set.
void operating_point_keys(JsonObject& j, const EngineConfig& c, const RunResult& run, const CycleFigures& f) {
  j.number("speed_rpm", c.speed_rpm);
  j.number("fuel_mass_mg", c.fuel_mass_mg);
  j.number("injection_start_deg", f.injection_start);
  // The end is derived from this cycle's start plus the run's one span, so it moves with the
  // start: -5 with a span of 20 gives 15.
  j.number("injection_end_deg", f.injection_start + run.combustion.injection_span_deg);
  // A CA50 target wins over a timing table, so a configuration holding both reports ca50_target;
  // "fixed" needs both to be absent.
  j.string("injection_timing", c.ca50_target_deg                  ? "ca50_target"
                               : c.injection_timing_table.empty() ? "fixed"
                                                                  : "table");
  j.flag("timing_pressure_limited", f.timing_pressure_limited);
  j.flag("timing_ignition_limited", f.timing_ignition_limited);
  j.number("rohr_c", run.combustion.rohr_c);
  j.number("rohr_d", run.combustion.rohr_d);
}

// Mean effective pressures, torque, power, efficiencies and fuel use.
void output_keys(JsonObject& j, const CycleFigures& f) {
  j.number("imep_bar", f.imep * 1e-5);
  // each cylinder's, by its number
  for (std::size_t k = 0; k < f.imep_cyl.size(); ++k) {
    // Keys count cylinders from 1, so element 0 becomes imep_cyl1_bar. The loop is bounded by
    // imep_cyl alone, so heat_cyl must hold at least as many elements.
    const std::string n = std::to_string(k + 1);
    j.number("imep_cyl" + n + "_bar", f.imep_cyl[k] * 1e-5);
    j.number("heat_released_cyl" + n + "_J", f.heat_cyl[k]);
  }
  j.number("bmep_bar", f.bmep * 1e-5);
  j.number("fmep_bar", f.fmep * 1e-5);
  j.number("amep_bar", f.amep * 1e-5);
  j.number("amep_pumps_bar", f.amep_pumps * 1e-5);
  j.number("amep_fuel_pump_bar", f.amep_fuel_pump * 1e-5);
  j.number("amep_accessories_bar", f.amep_accessories * 1e-5);
  j.number("indicated_torque_Nm", f.indicated_torque);
  j.number("brake_torque_Nm", f.brake_torque);
  j.number("indicated_power_kW", f.indicated_power * 1e-3);
  j.number("brake_power_kW", f.brake_power * 1e-3);
  j.number("indicated_efficiency", f.indicated_efficiency);
  j.number("brake_efficiency", f.brake_efficiency);
  j.number("bsfc_g_per_kWh", f.bsfc);
  j.number("lambda", f.lambda);
}

// The EGR loop and the engine-out NO of the two-zone model.
void emission_keys(JsonObject& j, const CycleFigures& f) {
  j.number("egr_rate", f.egr_rate);
  j.number("egr_valve_opening", f.egr_opening);
  j.number("egr_mass_flow_kg_per_s", f.egr_mdot);
  // Heat per kilogram of recirculated gas times the mass flow gives watts, then kW: 500 J over
  // 0.001 kg at 0.02 kg/s is 10 kW. The test is on the flow but the divisor is the booked mass, so
  // a positive flow must come with a nonzero m_egr.
  j.number("egr_cooler_heat_kW", f.egr_mdot > 0 ? f.books.egr_cooler_heat * f.egr_mdot / f.books.m_egr * 1e-3 : 0);
  j.number("co2_intake_percent", f.co2_intake);
  j.number("co2_exhaust_percent", f.co2_exhaust);
  j.number("nox_ppm", f.nox_ppm);
  j.number("nox_wet_ppm", f.nox_ppm_wet);
  j.number("nox_g_per_kWh", f.nox_g_per_kWh);
  j.number("T_burnt_max_K", f.T_burnt_max);
}

// Cylinder peak, the emissions, plenum states and the turbocharger.
void gas_exchange_keys(JsonObject& j, const RunResult& run, const CycleFigures& f) {
  j.number("peak_pressure_bar", f.p_max * 1e-5);
  j.number("peak_pressure_angle_deg", f.p_max_angle);
  j.number("peak_temperature_K", f.T_max);
  emission_keys(j, f);
  j.number("boost_pressure_bar", f.boost * 1e-5);
  j.number("boost_temperature_K", f.T_intake);
  j.number("exhaust_pressure_bar", f.p_exhaust * 1e-5);
  j.number("turbine_inlet_temperature_K", f.T_exhaust);
  // Without boost, as when no cycle was completed, the ratio is written as 0 instead of dividing
  // by zero.
  j.number("pressure_ratio_p3_p2", f.boost > 0 ? f.p_exhaust / f.boost : 0);
  j.number("turbo_speed_rpm", f.turbo_rpm);
  j.number("turbo_speed_max_rpm", f.turbo_rpm_max);
  j.number("turbo_speed_limit_rpm", run.turbo_speed_limit_rpm);
  j.number("compressor_pressure_ratio", f.compressor_ratio);
  j.number("compressor_corrected_speed_rps", f.compressor_speed_corr);
  j.number("compressor_corrected_flow_m3_per_s", f.compressor_flow_corr);
  j.number("compressor_mass_flow_kg_per_s", f.compressor_mdot);
  j.number("compressor_efficiency", f.compressor_eff);
  j.number("compressor_power_kW", f.compressor_power * 1e-3);
  j.number("turbine_pressure_ratio", f.turbine_ratio);
  j.number("turbine_mass_flow_kg_per_s", f.turbine_mdot);
  j.number("turbine_efficiency", f.turbine_eff);
  j.number("turbine_blade_speed_ratio", f.turbine_bsr);
}

// The pressure drops of the gas path and the turbine's outlet pressure,
// then the turbine's power and control.
void turbine_keys(JsonObject& j, const EngineConfig& c, const CycleFigures& f) {
  // Ambient pressure plus the aftertreatment's drop, both in Pa: 100000 + 8000 gives 1.08 bar.
  j.number("turbine_outlet_pressure_bar", (c.ambient_pressure + f.aftertreatment_drop) * 1e-5);
  j.number("air_filter_drop_kPa", f.air_filter_drop * 1e-3);
  j.number("cooler_drop_kPa", f.cooler_drop * 1e-3);
  j.number("aftertreatment_drop_kPa", f.aftertreatment_drop * 1e-3);
  j.number("turbine_power_kW", f.turbine_power * 1e-3);
  j.number("wastegate_opening", f.wastegate_opening);
  j.number("wastegate_mass_flow_kg_per_s", f.wastegate_mdot);
  j.number("turbine_area_m2", f.turbine_area);
}

// The burn, the balances and the wall time.
void burn_and_balance_keys(JsonObject& j, const RunResult& run, const CycleFigures& f) {
  j.number("ca10_deg", f.burn.ca10);
  j.number("ca50_deg", f.burn.ca50);
  j.number("ca90_deg", f.burn.ca90);
  // Cycle angles place this top dead centre at 360, so a ca50 of 368 gives 8 and one of 355 gives
  // -5, before it.
  j.number("ca50_after_tdc_deg", f.burn.ca50 - 360);
  j.number("mass_balance", f.mass_balance);
  j.number("energy_balance", f.energy_balance);
  // Share of the heat released that goes into the walls of the chamber.
  j.number("wall_heat_share", f.books.fuel_energy > 0 ? f.books.wall_heat / f.books.fuel_energy : NAN);
  j.number("wall_time_s", run.wall_seconds);
  // The mean over all cycles run, not the last one's time: 12 s for 40 cycles gives 0.3.
  j.number("wall_time_per_cycle_s", run.cycles.empty() ? 0 : run.wall_seconds / run.cycles.size());
}

}  // namespace

std::string summary_json(const EngineConfig& c, const RunResult& run) {
  // Calling back() on an empty vector is undefined, so a run without cycles uses default figures
  // and still yields an object with the usual keys.
  const CycleFigures f = run.cycles.empty() ? CycleFigures{} : run.cycles.back();
  JsonObject j;
  outcome_keys(j, c, run, f);
  operating_point_keys(j, c, run, f);
  output_keys(j, f);
  gas_exchange_keys(j, run, f);
  turbine_keys(j, c, f);
  burn_and_balance_keys(j, run, f);
  return j.text();
}

}  // namespace ec::simulate
