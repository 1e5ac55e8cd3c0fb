/*
 * Turns the samples of a trace and the figures of the cycles into CSV text. A column pairs a
 * heading with a function that reads its value from a row, so a table is a list of such columns
 * handed with the rows to tool::csv_table. The trace's list is built anew for each call, because
 * its length depends on the number of cylinders; the cycles' list is fixed and is built once.
 * Scaling to the unit named in a heading happens in the column's function, so the rows themselves
 * stay unchanged.
 */
#include "simulate_csv.h"

#include <cmath>

namespace ec::simulate {

using namespace ec::model;
using tool::Column;
using tool::number_column;

namespace {

// A multiplier, not a divisor: 250000 Pa * 1e-5 = 2.5 bar. A heading ending in _bar needs this
// factor in its function, since nothing checks the name against the scale.
constexpr double bar = 1e-5;  // bar per Pa
// Used for the small pressure drops, which would be awkward to read in bar: 2500 Pa gives 2.5 kPa,
// against 0.025 bar.
constexpr double kPa = 1e-3;  // kPa per Pa

// One column per cylinder of a cylinder's quantity: NAME_cylK_UNIT.
void per_cylinder(std::vector<Column<Sample>>& columns, int cylinders, const std::string& name,
                  const std::string& unit, double CylinderSample::*member, double scale = 1) {
  // One call adds all cylinders of one quantity side by side, so p_cyl1_bar and p_cyl2_bar are
  // neighbours and the next quantity starts after the last cylinder.
  for (int k = 0; k < cylinders; ++k) {
    // Headings count from 1 and the vector from 0: k = 0 with "p" and "bar" gives p_cyl1_bar, read
    // from cylinders[0].
    columns.push_back(number_column<Sample>(name + "_cyl" + std::to_string(k + 1) + "_" + unit,
                                            [k, member, scale](const Sample& s) {
                                              // The captures are copies because the function is
                                              // called after this loop and its arguments are gone.
                                              // The size test keeps a sample with fewer cylinders
                                              // than columns from being read past its end; such a
                                              // cell becomes NAN and the columns after it keep
                                              // their places.
                                              return k < static_cast<int>(s.cylinders.size())
                                                         ? s.cylinders[k].*member * scale
                                                         : NAN;
                                            }));
  }
}

// Fixes the row type, so that the table below names only a heading and a lambda for each figure.
template <class Value>
Column<CycleFigures> figure(std::string name, Value value) {
  return number_column<CycleFigures>(std::move(name), value);
}

// The cycle's reasons in one field, "; " between them.
std::string reasons_field(const CycleFigures& f) {
  std::string why;
  // The separator goes in only once something has been collected, so "a" and "b" give "a; b" with
  // none at either end. The parentheses matter: without them the + r would belong to the "; "
  // branch alone, the first reason would be dropped, and why would stay empty for good.
  for (const std::string& r : f.reasons) why += (why.empty() ? "" : "; ") + r;
  return tool::csv_field(why);
}

}  // namespace

// The count is 1 + 9 * cylinders + 16, so 53 columns for four cylinders. A new per-cylinder
// quantity adds one column for each cylinder and moves everything after it.
std::vector<Column<Sample>> trace_columns(int cylinders) {
  std::vector<Column<Sample>> c = {number_column<Sample>("angle_deg", [](const Sample& s) { return s.angle; })};
  per_cylinder(c, cylinders, "angle", "deg", &CylinderSample::angle);
  // The only per-cylinder quantity that is scaled; the others use the default factor of 1 and are
  // written as stored.
  per_cylinder(c, cylinders, "p", "bar", &CylinderSample::p, bar);
  per_cylinder(c, cylinders, "T", "K", &CylinderSample::T);
  per_cylinder(c, cylinders, "V", "m3", &CylinderSample::V);
  per_cylinder(c, cylinders, "hrr", "J_per_deg", &CylinderSample::hrr);
  per_cylinder(c, cylinders, "area_intake_valve", "m2", &CylinderSample::area_in);
  per_cylinder(c, cylinders, "area_exhaust_valve", "m2", &CylinderSample::area_ex);
  per_cylinder(c, cylinders, "mdot_intake_valve", "kg_per_s", &CylinderSample::mdot_in);
  per_cylinder(c, cylinders, "mdot_exhaust_valve", "kg_per_s", &CylinderSample::mdot_ex);
  // Values that occur once per sample, whatever the number of cylinders. The two headings with
  // cyl1 in them are fixed text and do not come from per_cylinder. The burnt-zone NO value is a
  // fraction, so 0.0008 is written as 800 ppm.
  const std::vector<Column<Sample>> plenums = {
      number_column<Sample>("p_intake_manifold_bar", [](const Sample& s) { return s.p_intake * bar; }),
      number_column<Sample>("T_intake_manifold_K", [](const Sample& s) { return s.T_intake; }),
      number_column<Sample>("p_exhaust_manifold_bar", [](const Sample& s) { return s.p_exhaust * bar; }),
      number_column<Sample>("T_exhaust_manifold_K", [](const Sample& s) { return s.T_exhaust; }),
      number_column<Sample>("turbo_speed_rpm", [](const Sample& s) { return s.turbo_rpm; }),
      number_column<Sample>("mdot_compressor_kg_per_s", [](const Sample& s) { return s.mdot_compressor; }),
      number_column<Sample>("mdot_turbine_kg_per_s", [](const Sample& s) { return s.mdot_turbine; }),
      number_column<Sample>("mdot_wastegate_kg_per_s", [](const Sample& s) { return s.mdot_wastegate; }),
      number_column<Sample>("wastegate_opening", [](const Sample& s) { return s.wastegate_opening; }),
      number_column<Sample>("turbine_area_m2", [](const Sample& s) { return s.turbine_area; }),
      number_column<Sample>("compressor_pressure_ratio", [](const Sample& s) { return s.compressor_ratio; }),
      number_column<Sample>("compressor_corrected_speed_rps", [](const Sample& s) { return s.compressor_speed_corr; }),
      number_column<Sample>("compressor_map_flow_m3_per_s", [](const Sample& s) { return s.compressor_map_flow; }),
      number_column<Sample>("mdot_egr_kg_per_s", [](const Sample& s) { return s.mdot_egr; }),
      number_column<Sample>("T_burnt_cyl1_K", [](const Sample& s) { return s.T_burnt; }),
      number_column<Sample>("nox_burnt_zone_cyl1_ppm", [](const Sample& s) { return s.y_no_burnt * 1e6; }),
  };
  // Appended last, so their positions depend on the engine: p_intake_manifold_bar is column 11
  // with one cylinder and column 38 with four. Find them by heading, not by number.
  c.insert(c.end(), plenums.begin(), plenums.end());
  return c;
}

std::string trace_csv(const std::vector<Sample>& trace) {
  // The first sample decides the columns for the whole table; extra cylinders in a later sample
  // would not be written. An empty trace has no first sample to ask, so it gets the columns of a
  // one-cylinder engine.
  const int cylinders = trace.empty() ? 1 : static_cast<int>(trace.front().cylinders.size());
  return tool::csv_table(trace_columns(cylinders), trace);
}

const std::vector<Column<CycleFigures>>& cycle_columns() {
  using F = CycleFigures;
  // Built on the first call and kept until the program ends, which is why a reference can be
  // returned. The valid and reasons columns both read f.reasons, so they cannot disagree: 1 goes
  // with an empty list, 0 with at least one reason. Unlike the trace's NO fraction, the ppm and
  // percent figures are written without a factor, so they must already be in those units.
  static const std::vector<Column<F>> columns = {
      figure("cycle", [](const F& f) { return f.cycle; }),
      {"valid", [](const F& f) { return std::string(f.reasons.empty() ? "1" : "0"); }},
      {"reasons", reasons_field},
      figure("imep_bar", [](const F& f) { return f.imep * bar; }),
      figure("fmep_bar", [](const F& f) { return f.fmep * bar; }),
      figure("bmep_bar", [](const F& f) { return f.bmep * bar; }),
      figure("p_max_bar", [](const F& f) { return f.p_max * bar; }),
      figure("p_max_angle_deg", [](const F& f) { return f.p_max_angle; }),
      figure("T_max_K", [](const F& f) { return f.T_max; }),
      figure("T_max_angle_deg", [](const F& f) { return f.T_max_angle; }),
      figure("ca10_deg", [](const F& f) { return f.burn.ca10; }),
      figure("ca50_deg", [](const F& f) { return f.burn.ca50; }),
      figure("ca90_deg", [](const F& f) { return f.burn.ca90; }),
      figure("injection_start_deg", [](const F& f) { return f.injection_start; }),
      figure("boost_bar", [](const F& f) { return f.boost * bar; }),
      figure("T_intake_K", [](const F& f) { return f.T_intake; }),
      figure("p_exhaust_bar", [](const F& f) { return f.p_exhaust * bar; }),
      figure("T_exhaust_K", [](const F& f) { return f.T_exhaust; }),
      figure("turbo_speed_rpm", [](const F& f) { return f.turbo_rpm; }),
      figure("turbo_speed_max_rpm", [](const F& f) { return f.turbo_rpm_max; }),
      figure("trapped_air_kg", [](const F& f) { return f.trapped_air; }),
      figure("lambda", [](const F& f) { return f.lambda; }),
      figure("no_eq_ppm", [](const F& f) { return f.no_ppm; }),
      figure("compressor_pressure_ratio", [](const F& f) { return f.compressor_ratio; }),
      figure("compressor_corrected_speed_rps", [](const F& f) { return f.compressor_speed_corr; }),
      figure("compressor_corrected_flow_m3_per_s", [](const F& f) { return f.compressor_flow_corr; }),
      figure("wastegate_opening", [](const F& f) { return f.wastegate_opening; }),
      figure("turbine_area_m2", [](const F& f) { return f.turbine_area; }),
      figure("m_compressor_kg", [](const F& f) { return f.books.m_compressor; }),
      figure("m_turbine_kg", [](const F& f) { return f.books.m_turbine; }),
      figure("m_wastegate_kg", [](const F& f) { return f.books.m_wastegate; }),
      figure("m_turbine_air_kg", [](const F& f) { return f.books.m_exhaust_air; }),
      figure("m_fuel_kg", [](const F& f) { return f.books.m_fuel; }),
      figure("fuel_energy_J", [](const F& f) { return f.books.fuel_energy; }),
      figure("work_J", [](const F& f) { return f.books.work; }),
      figure("wall_heat_J", [](const F& f) { return f.books.wall_heat; }),
      figure("wall_heat_piston_J", [](const F& f) { return f.books.wall_heat_piston; }),
      figure("wall_heat_head_J", [](const F& f) { return f.books.wall_heat_head; }),
      figure("wall_heat_liner_J", [](const F& f) { return f.books.wall_heat_liner; }),
      figure("exhaust_enthalpy_rise_J", [](const F& f) { return f.exhaust_enthalpy_rise; }),
      figure("air_filter_drop_kPa", [](const F& f) { return f.air_filter_drop * kPa; }),
      figure("cooler_drop_kPa", [](const F& f) { return f.cooler_drop * kPa; }),
      figure("aftertreatment_drop_kPa", [](const F& f) { return f.aftertreatment_drop * kPa; }),
      figure("mass_residual_kg", [](const F& f) { return f.mass_residual; }),
      figure("mass_balance", [](const F& f) { return f.mass_balance; }),
      figure("energy_balance", [](const F& f) { return f.energy_balance; }),
      figure("egr_rate", [](const F& f) { return f.egr_rate; }),
      figure("egr_valve_opening", [](const F& f) { return f.egr_opening; }),
      figure("m_egr_kg", [](const F& f) { return f.books.m_egr; }),
      figure("egr_cooler_heat_J", [](const F& f) { return f.books.egr_cooler_heat; }),
      figure("co2_intake_percent", [](const F& f) { return f.co2_intake; }),
      figure("co2_exhaust_percent", [](const F& f) { return f.co2_exhaust; }),
      figure("nox_ppm", [](const F& f) { return f.nox_ppm; }),
      figure("nox_wet_ppm", [](const F& f) { return f.nox_ppm_wet; }),
      figure("nox_g_per_kWh", [](const F& f) { return f.nox_g_per_kWh; }),
      figure("T_burnt_max_K", [](const F& f) { return f.T_burnt_max; }),
  };
  return columns;
}

// The columns do not depend on the rows, so an empty list of cycles needs no special case here.
std::string cycles_csv(const std::vector<CycleFigures>& cycles) { return tool::csv_table(cycle_columns(), cycles); }

}  // namespace ec::simulate
