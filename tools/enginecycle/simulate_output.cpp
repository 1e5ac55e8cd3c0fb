#include "simulate_output.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <charconv>
#include <cstdio>

#include "plots/gnuplot.h"
#include "plots/simulate_plots.h"

namespace ec::simulate {

using namespace ec::model;

namespace {

namespace fs = std::filesystem;


// `path` with the tag that marks a file still being written.
std::filesystem::path partial_path(const std::filesystem::path& path) {
  return std::filesystem::path(path).concat(".part");
}

// Writes `text` whole to the partial name of `path`; an error naming the
// file, empty on success. Nothing is left behind on failure.
std::string write_partial(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path partial = partial_path(path);
  {
    std::ofstream out(partial, std::ios::binary);
    out << text;
    out.close();
    if (out) return {};
  }
  std::error_code ec;
  std::filesystem::remove(partial, ec);
  return "cannot write " + path.string();
}

// Moves the partial file of `path` into place.
std::string commit_partial(const std::filesystem::path& path) {
  std::error_code ec, gone;
  if (fs::is_directory(path, gone)) ec = std::make_error_code(std::errc::is_a_directory);
  else fs::rename(partial_path(path), path, ec);
  if (!ec) return {};
  fs::remove(partial_path(path), gone);
  return "cannot write " + path.string() + ": " + ec.message();
}

std::string write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    // A device or a pipe (/dev/stdout) is written as it is, not replaced.
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return out ? std::string() : "cannot write " + path.string();
  }
  if (std::string err = write_partial(path, text); !err.empty()) return err;
  return commit_partial(path);
}


// JSON value of a number: shortest round-trip form, null when not finite.
std::string json_value(double v) {
  if (!std::isfinite(v)) return "null";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string json_text(const std::string& t) {
  std::string out = "\"";
  for (const char ch : t) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(ch));
      out += e;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}


}  // namespace


std::string trace_csv(const std::vector<Sample>& trace) {
  std::ostringstream o;
  o.precision(10);
  o << "angle_deg,p_cyl1_Pa,T_cyl1_K,V_cyl1_m3,hrr_cyl1_J_per_deg,area_intake_valve_m2,area_exhaust_valve_m2,"
       "mdot_intake_valve_kg_s,mdot_exhaust_valve_kg_s,p_intake_manifold_Pa,T_intake_manifold_K,"
       "p_exhaust_manifold_Pa,T_exhaust_manifold_K,turbo_speed_rpm,mdot_compressor_kg_s,mdot_turbine_kg_s,"
       "mdot_wastegate_kg_s,wastegate_opening,turbine_area_m2,compressor_pressure_ratio,"
       "compressor_corrected_speed_rps,compressor_map_flow_m3s,mdot_egr_kg_s,T_burnt_K,nox_burnt_zone_ppm\n";
  for (const Sample& s : trace) {
    o << s.angle << ',' << s.p << ',' << s.T << ',' << s.V << ',' << s.hrr << ',' << s.area_in << ',' << s.area_ex
      << ',' << s.mdot_in << ',' << s.mdot_ex << ',' << s.p_intake << ',' << s.T_intake << ',' << s.p_exhaust << ','
      << s.T_exhaust << ',' << s.turbo_rpm << ',' << s.mdot_compressor << ',' << s.mdot_turbine << ','
      << s.mdot_wastegate << ',' << s.wastegate_opening << ',' << s.turbine_area << ',' << s.compressor_ratio << ','
      << s.compressor_speed_corr << ',' << s.compressor_map_flow << ',' << s.mdot_egr << ',' << s.T_burnt << ','
      << s.y_no_burnt * 1e6 << '\n';
  }
  return o.str();
}

std::string cycles_csv(const std::vector<CycleFigures>& cycles) {
  std::ostringstream o;
  o.precision(10);
  o << "cycle,valid,reasons,imep_Pa,fmep_Pa,bmep_Pa,p_max_Pa,p_max_angle_deg,T_max_K,T_max_angle_deg,ca10_deg,ca50_deg,"
       "ca90_deg,injection_start_deg,boost_Pa,T_intake_K,p_exhaust_Pa,T_exhaust_K,turbo_speed_rpm,turbo_speed_max_rpm,trapped_air_kg,"
       "lambda,no_eq_ppm,compressor_pressure_ratio,compressor_corrected_speed_rps,compressor_corrected_flow_m3s,"
       "wastegate_opening,turbine_area_m2,m_compressor_kg,m_turbine_kg,m_wastegate_kg,m_turbine_air_kg,m_fuel_kg,"
       "fuel_energy_J,work_J,wall_heat_J,wall_heat_piston_J,wall_heat_head_J,wall_heat_liner_J,exhaust_enthalpy_rise_J,"
       "air_filter_drop_Pa,cooler_drop_Pa,aftertreatment_drop_Pa,mass_residual_kg,mass_balance,energy_balance,"
       "egr_rate,egr_valve_opening,m_egr_kg,egr_cooler_heat_J,co2_intake_pct,co2_exhaust_pct,nox_ppm,nox_ppm_wet,"
       "nox_g_per_kWh,T_burnt_max_K\n";
  for (const auto& f : cycles) {
    std::string why;
    for (const auto& r : f.reasons) why += (why.empty() ? "" : "; ") + r;
    std::replace(why.begin(), why.end(), '"', '\'');
    std::replace(why.begin(), why.end(), ',', ';');
    const Books& b = f.books;
    o << f.cycle << ',' << (f.reasons.empty() ? 1 : 0) << ",\"" << why << "\"," << f.imep << ',' << f.fmep << ','
      << f.bmep << ',' << f.p_max << ',' << f.p_max_angle << ',' << f.T_max << ',' << f.T_max_angle << ','
      << f.burn.ca10 << ',' << f.burn.ca50 << ',' << f.burn.ca90 << ',' << f.injection_start << ',' << f.boost << ',' << f.T_intake << ','
      << f.p_exhaust << ',' << f.T_exhaust << ',' << f.turbo_rpm << ',' << f.turbo_rpm_max << ',' << f.trapped_air
      << ',' << f.lambda << ',' << f.no_ppm << ',' << f.compressor_ratio << ',' << f.compressor_speed_corr << ','
      << f.compressor_flow_corr << ',' << f.wastegate_opening << ',' << f.turbine_area << ',' << b.m_compressor
      << ',' << b.m_turbine << ',' << b.m_wastegate << ',' << b.m_exhaust_air << ',' << b.m_fuel << ','
      << b.fuel_energy << ',' << b.work << ',' << b.wall_heat << ',' << b.wall_heat_piston << ','
      << b.wall_heat_head << ',' << b.wall_heat_liner << ',' << f.exhaust_enthalpy_rise << ',' << f.air_filter_drop
      << ',' << f.cooler_drop << ',' << f.aftertreatment_drop << ','
      << f.mass_residual << ',' << f.mass_balance << ',' << f.energy_balance << ',' << f.egr_rate << ','
      << f.egr_opening << ',' << b.m_egr << ',' << b.egr_cooler_heat << ',' << f.co2_intake << ',' << f.co2_exhaust
      << ',' << f.nox_ppm << ',' << f.nox_ppm_wet << ',' << f.nox_g_per_kWh << ',' << f.T_burnt_max << '\n';
  }
  return o.str();
}

namespace {

// How the start of injection was set, and whether a limit held it.
void timing_keys(std::vector<std::pair<std::string, std::string>>& kv, const EngineConfig& c, const CycleFigures& f) {
  kv.emplace_back("injection_timing", json_text(c.ca50_target_deg ? "ca50_target"
                                                : c.injection_timing_table.empty() ? "fixed" : "table"));
  kv.emplace_back("timing_pressure_limited", f.timing_pressure_limited ? "true" : "false");
  kv.emplace_back("timing_ignition_limited", f.timing_ignition_limited ? "true" : "false");
}

// The pressure drops of the gas path and the turbine's outlet pressure.
void gas_path_keys(std::vector<std::pair<std::string, std::string>>& kv, const EngineConfig& c,
                   const CycleFigures& f) {
  kv.emplace_back("turbine_outlet_pressure_bar", json_value((c.ambient_pressure + f.aftertreatment_drop) * 1e-5));
  kv.emplace_back("air_filter_drop_kPa", json_value(f.air_filter_drop * 1e-3));
  kv.emplace_back("cooler_drop_kPa", json_value(f.cooler_drop * 1e-3));
  kv.emplace_back("aftertreatment_drop_kPa", json_value(f.aftertreatment_drop * 1e-3));
}

// The EGR loop and the engine-out NO of the two-zone model.
void emission_keys(std::vector<std::pair<std::string, std::string>>& kv, const CycleFigures& f) {
  kv.emplace_back("egr_rate", json_value(f.egr_rate));
  kv.emplace_back("egr_valve_opening", json_value(f.egr_opening));
  kv.emplace_back("egr_mass_flow_kg_s", json_value(f.egr_mdot));
  kv.emplace_back("egr_cooler_heat_kW", json_value(f.egr_mdot > 0 ? f.books.egr_cooler_heat * f.egr_mdot / f.books.m_egr * 1e-3 : 0));
  kv.emplace_back("co2_intake_pct", json_value(f.co2_intake));
  kv.emplace_back("co2_exhaust_pct", json_value(f.co2_exhaust));
  kv.emplace_back("nox_ppm", json_value(f.nox_ppm));
  kv.emplace_back("nox_ppm_wet", json_value(f.nox_ppm_wet));
  kv.emplace_back("nox_g_per_kWh", json_value(f.nox_g_per_kWh));
  kv.emplace_back("T_burnt_max_K", json_value(f.T_burnt_max));
}

}  // namespace

std::string summary_json(const EngineConfig& c, const RunResult& run) {
  const CycleFigures f = run.cycles.empty() ? CycleFigures{} : run.cycles.back();
  std::vector<std::pair<std::string, std::string>> kv;
  const auto number = [&kv](const char* key, double v) { kv.emplace_back(key, json_value(v)); };
  kv.emplace_back("settled", run.settled ? "true" : "false");
  kv.emplace_back("valid", run.valid() ? "true" : "false");
  std::string reasons = "[";
  std::vector<std::string> why = f.reasons;
  if (!run.settled) {
    why.insert(why.begin(), run.limit_cycle_period > 0
                                ? "not settled: limit cycle of period " + std::to_string(run.limit_cycle_period)
                                : "not settled within " + std::to_string(c.max_cycles) + " cycles");
  }
  for (std::size_t i = 0; i < why.size(); ++i) reasons += (i ? ", " : "") + json_text(why[i]);
  kv.emplace_back("reasons", reasons + "]");
  number("cycles", static_cast<double>(run.cycles.size()));
  number("limit_cycle_period", run.limit_cycle_period);
  number("speed_rpm", c.speed_rpm);
  number("fuel_mass_mg", c.fuel_mass_mg);
  number("injection_start_deg", f.injection_start);
  number("injection_end_deg", f.injection_start + run.combustion.injection_span_deg);
  timing_keys(kv, c, f);
  number("rohr_c", run.combustion.c);
  number("rohr_d", run.combustion.d);
  number("imep_bar", f.imep * 1e-5);
  number("bmep_bar", f.bmep * 1e-5);
  number("fmep_bar", f.fmep * 1e-5);
  number("amep_bar", f.amep * 1e-5);
  number("amep_pumps_bar", f.amep_pumps * 1e-5);
  number("amep_fuel_pump_bar", f.amep_fuel_pump * 1e-5);
  number("amep_accessories_bar", f.amep_accessories * 1e-5);
  number("indicated_torque_Nm", f.indicated_torque);
  number("brake_torque_Nm", f.brake_torque);
  number("indicated_power_kW", f.indicated_power * 1e-3);
  number("brake_power_kW", f.brake_power * 1e-3);
  number("indicated_efficiency", f.indicated_efficiency);
  number("brake_efficiency", f.brake_efficiency);
  number("bsfc_g_per_kWh", f.bsfc);
  number("lambda", f.lambda);
  number("peak_pressure_bar", f.p_max * 1e-5);
  number("peak_pressure_angle_deg", f.p_max_angle);
  number("peak_temperature_K", f.T_max);
  emission_keys(kv, f);
  number("boost_pressure_bar", f.boost * 1e-5);
  number("boost_temperature_K", f.T_intake);
  number("exhaust_pressure_bar", f.p_exhaust * 1e-5);
  number("turbine_inlet_temperature_K", f.T_exhaust);
  number("pressure_ratio_p3_p2", f.boost > 0 ? f.p_exhaust / f.boost : 0);
  number("turbo_speed_rpm", f.turbo_rpm);
  number("turbo_speed_max_rpm", f.turbo_rpm_max);
  number("turbo_speed_limit_rpm", run.turbo_speed_limit_rpm);
  number("compressor_pressure_ratio", f.compressor_ratio);
  number("compressor_corrected_speed_rps", f.compressor_speed_corr);
  number("compressor_corrected_flow_m3s", f.compressor_flow_corr);
  number("compressor_mass_flow_kg_s", f.compressor_mdot);
  number("compressor_efficiency", f.compressor_eff);
  number("compressor_power_kW", f.compressor_power * 1e-3);
  number("turbine_pressure_ratio", f.turbine_ratio);
  number("turbine_mass_flow_kg_s", f.turbine_mdot);
  number("turbine_efficiency", f.turbine_eff);
  number("turbine_blade_speed_ratio", f.turbine_bsr);
  gas_path_keys(kv, c, f);
  number("turbine_power_kW", f.turbine_power * 1e-3);
  number("wastegate_opening", f.wastegate_opening);
  number("wastegate_mass_flow_kg_s", f.wastegate_mdot);
  number("turbine_area_m2", f.turbine_area);
  number("ca10_deg", f.burn.ca10);
  number("ca50_deg", f.burn.ca50);
  number("ca90_deg", f.burn.ca90);
  number("ca50_after_tdc_deg", f.burn.ca50 - 360);
  number("mass_balance", f.mass_balance);
  number("energy_balance", f.energy_balance);
  // Share of the heat released that goes into the walls of the chamber.
  number("wall_heat_share", f.books.fuel_energy > 0 ? f.books.wall_heat / f.books.fuel_energy : NAN);
  number("wall_time_s", run.wall_seconds);
  number("wall_time_per_cycle_s", run.cycles.empty() ? 0 : run.wall_seconds / run.cycles.size());
  std::string out = "{\n";
  for (std::size_t i = 0; i < kv.size(); ++i) {
    out += "  " + json_text(kv[i].first) + ": " + kv[i].second + (i + 1 < kv.size() ? ",\n" : "\n");
  }
  return out + "}\n";
}

std::string write_text(const std::string& path, const std::string& text) { return write_file(path, text); }

std::string remove_outputs(const std::string& dir) {
  static const char* const names[] = {"summary.json",  "trace.csv",       "cycles.csv",        "pressure_hrr.svg",
                                      "temperature.svg", "burn.svg",      "valves.svg",        "manifolds.svg",
                                      "logp_logv.svg", "convergence.svg", "turbine.svg",       "energy_balance.svg",
                                      "compressor_map.gp", "compressor_map.svg"};
  for (const char* name : names) {
    std::error_code ec;
    // Only files: a directory in a result's place stays, and writing the
    // result fails on it.
    if (fs::is_directory(fs::symlink_status(fs::path(dir) / name, ec))) continue;
    fs::remove(fs::path(dir) / name, ec);
    if (ec) return "--out: cannot remove the earlier " + (fs::path(dir) / name).string() + ": " + ec.message();
  }
  return {};
}

OutputReport write_outputs(const std::string& dir, const EngineConfig& c, const RunResult& run) {
  OutputReport report;
  const std::filesystem::path d(dir);
  std::vector<std::pair<std::string, std::string>> files = {
      {"summary.json", summary_json(c, run)},
      {"trace.csv", trace_csv(run.trace)},
      {"cycles.csv", cycles_csv(run.cycles)},
  };
  for (auto& plot : plots::simulate_plots(c, run)) files.push_back(std::move(plot));
  // Every file is written under its partial name first and renamed into
  // place once all are whole, summary.json last: a run that cannot write
  // one leaves none of them.
  const auto discard = [&] {
    std::error_code ec;
    for (const auto& file : files) std::filesystem::remove(partial_path(d / file.first), ec);
  };
  for (const auto& [name, text] : files) {
    if (const std::string err = write_partial(d / name, text); !err.empty()) {
      discard();
      report.error = err;
      return report;
    }
  }
  std::rotate(files.begin(), files.begin() + 1, files.end());
  for (const auto& [name, text] : files) {
    if (const std::string err = commit_partial(d / name); !err.empty()) {
      discard();
      std::error_code ec;
      for (const std::string& done : report.files) std::filesystem::remove(d / done, ec);
      report.files.clear();
      report.error = err;
      return report;
    }
    report.files.push_back(name);
  }
  std::rotate(report.files.rbegin(), report.files.rbegin() + 1, report.files.rend());
  if (run.map) {
    const std::string script = plots::compressor_map_script_name;
    const fs::path drawn = d / "compressor_map.svg";
    if (plots::run_gnuplot(d, script, partial_path(drawn).filename().string()) &&
        plots::whole_svg(partial_path(drawn)) && commit_partial(drawn).empty()) {
      report.files.push_back("compressor_map.svg");
    } else {
      std::error_code ec;
      fs::remove(partial_path(drawn), ec);
      report.notes.push_back("compressor_map.svg not drawn: gnuplot is not installed or failed (run gnuplot " +
                             script + " in " + dir + ")");
    }
  }
  return report;
}

}  // namespace ec::simulate