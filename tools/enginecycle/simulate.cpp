#include "simulate.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command.h"
#include "commands.h"
#include "data_dir.h"
#include "error.h"
#include "model/config.h"
#include "model/controller.h"
#include "model/engine.h"
#include "model/error.h"
#include "model/fuel_data.h"
#include "model/plausibility.h"
#include "model/run_directory.h"
#include "simulate_output.h"
#include "simulate_summary.h"
#include "values.h"

namespace ec::simulate {

namespace {

namespace fs = std::filesystem;
using namespace ec::model;
using tool::fixed;

void print_header(const EngineConfig& c, const FuelFigures& f, const CombustionSetup& b) {
  const double vd = 3.141592653589793 / 4 * c.bore * c.bore * c.stroke;
  std::cout << "Engine: " << c.cylinders << " cylinders, bore " << fixed(c.bore * 1e3, 1) << " mm, stroke "
            << fixed(c.stroke * 1e3, 1) << " mm, rod " << fixed(c.con_rod * 1e3, 1) << " mm, compression ratio "
            << fixed(c.compression_ratio, 1) << ", displacement " << fixed(vd * c.cylinders * 1e3, 2) << " l, "
            << fixed(c.speed_rpm, 0) << " rpm\n";
  std::cout << "Fuel: C" << c.fuel_C << "H" << c.fuel_H;
  if (c.fuel_O > 0) std::cout << "O" << c.fuel_O;
  if (c.fuel_N > 0) std::cout << "N" << c.fuel_N;
  std::cout << ", M = " << fixed(f.molar_mass, 3) << " kg/kmol, stoichiometric fuel-air ratio "
            << fixed(f.fs, 5) << " (air-fuel " << fixed(f.afr_stoich, 3) << "), LHV " << fixed(f.lhv * 1e-6, 3)
            << " MJ/kg; " << fixed(c.fuel_mass_mg, 1) << " mg per cylinder and cycle over "
            << fixed(b.injection_span_deg, 1) << " deg\n";
  const double soi = first_injection_start(c);
  std::cout << "Injection: ";
  if (c.ca50_target_deg) {
    std::cout << "start moved for CA50 " << fixed(*c.ca50_target_deg, 1) << " deg after TDC";
    if (c.peak_pressure_limit_bar > 0) std::cout << " within " << fixed(c.peak_pressure_limit_bar, 0) << " bar peak pressure";
    std::cout << ", from " << fixed(soi, 1) << " deg" << (c.injection_timing_table.empty() ? "" : " (timing table)");
  } else {
    std::cout << "start " << fixed(soi, 1) << " deg" << (c.injection_timing_table.empty() ? "" : " from the timing table");
  }
  std::cout << "\n";
  std::ostringstream steps;
  steps << c.crank_step << " deg";
  if (c.coarse_steps > 1) {
    steps << ", " << c.crank_step * c.coarse_steps
          << (c.coarse_steps_when == CoarseSteps::no_overlap ? " deg outside the valve overlaps"
                                                              : " deg while every valve is shut");
  }
  if (c.integrator == Integrator::heun && c.valve_flows == ValveFlowScheme::step_end) {
    steps << ", valve flows at the step's end";
  }
  std::cout << "Heat release: "
            << (c.combustion == Combustion::rohr
                    ? "kvo_rohr, " + std::string(c.rohr_shape == 2 ? "double" : "triple") + " Wiebe, c " +
                          fixed(b.rohr_c, 3) + ", d " + fixed(b.rohr_d, 3)
                    : "kvo_rohr2, parameter set " + std::to_string(c.rohr2_set) + ", spans x " +
                          fixed(b.rohr2_scale, 3))
            << "; gas properties mode " << c.gas_mode << "; " << (c.integrator == Integrator::heun ? "Heun" : "Euler")
            << " steps of " << steps.str() << "; turbocharger "
            << (c.turbo_mode == TurboMode::free          ? "free"
                : c.turbo_mode == TurboMode::fixed_speed ? "held at " + fixed(c.turbo_speed_rpm, 0) + " rpm"
                                                         : "speed governed for " + fixed(c.boost_pressure * 1e-5, 3) +
                                                               " bar boost")
            << (c.turbo_mode != TurboMode::free ? ""
                : c.boost_control == BoostControl::wastegate ? ", wastegate controlled for " + fixed(controller_target(c) * 1e-5, 3) + " bar boost"
                : c.boost_control == BoostControl::vtg     ? ", turbine area controlled for " + fixed(controller_target(c) * 1e-5, 3) + " bar boost"
                                                           : "")
            << "\n\n";
  std::cout << "cycle   IMEP    p_max  at      T_max  boost   turbo    air    lambda  SOI    CA50   valid\n"
            << "        bar     bar    deg     K      bar     rpm      mg     -       deg    deg\n";
}

void print_cycle(const CycleFigures& f) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%5d  %6.2f  %6.1f  %6.1f  %5.0f  %6.3f  %7.0f  %6.1f  %5.2f  %5.1f  %5.1f  %s\n",
                f.cycle, f.imep * 1e-5, f.p_max * 1e-5, f.p_max_angle, f.T_max, f.boost * 1e-5, f.turbo_rpm,
                f.trapped_air * 1e6, f.lambda, f.injection_start, f.burn.ca50, f.reasons.empty() ? "yes" : "no");
  std::cout << buf << std::flush;
}

// The start of injection used, and what set it.
void print_injection(const EngineConfig& c, const RunResult& r, const CycleFigures& f) {
  std::cout << "  injection               start " << fixed(f.injection_start, 1) << " to "
            << fixed(f.injection_start + r.combustion.injection_span_deg, 1) << " deg"
            << (c.ca50_target_deg ? (f.timing_pressure_limited ? ", held back by the peak-pressure limit of " +
                                                                      fixed(c.peak_pressure_limit_bar, 0) + " bar"
                                     : f.timing_ignition_limited
                                         ? std::string(", held at the earliest start that ignites within the delay cap")
                                         : std::string(", set by the CA50 target"))
                : c.injection_timing_table.empty() ? std::string()
                                                   : std::string(", from the timing table"))
            << "\n";
}

// The pressure drops of the gas path over the cycle.
void print_gas_path(const EngineConfig& c, const CycleFigures& f) {
  std::cout << "  gas-path losses         air filter " << fixed(f.air_filter_drop * 1e-3, 2) << " kPa, charge-air cooler "
            << fixed(f.cooler_drop * 1e-3, 2) << " kPa, aftertreatment " << fixed(f.aftertreatment_drop * 1e-3, 2)
            << " kPa (turbine outlet " << fixed((c.ambient_pressure + f.aftertreatment_drop) * 1e-5, 3) << " bar)\n";
}

// The wall heat of each surface.
void print_wall_heat(const Books& b) {
  std::cout << "  wall heat               piston " << fixed(b.wall_heat_piston, 1) << " + head "
            << fixed(b.wall_heat_head, 1) << " + liner " << fixed(b.wall_heat_liner, 1) << " J ("
            << fixed(b.fuel_energy > 0 ? 100 * b.wall_heat / b.fuel_energy : 0, 1) << " % of the heat released)\n";
}

void print_summary(const EngineConfig& c, const RunResult& r) {
  const CycleFigures& f = r.cycles.back();
  std::cout << "\n";
  if (r.settled) {
    std::cout << "Settled after " << f.cycle << " cycles (IMEP, boost, turbocharger speed and lambda within "
              << c.settle_tolerance * 100 << " % of where their last 3 cycle changes lead, the start of injection within "
              << c.settle_tolerance * 100 << " deg, mass balance within " << 5 * c.settle_tolerance * 100 << " %).\n";
  } else if (r.limit_cycle_period > 0) {
    std::cout << "NOT SETTLED: a limit cycle of period " << r.limit_cycle_period << " cycles (the figures repeat every "
              << r.limit_cycle_period << " cycles); last cycle:\n";
  } else {
    std::cout << "NOT SETTLED within the limit of " << c.max_cycles << " cycles; last cycle:\n";
  }
  if (f.reasons.empty()) {
    std::cout << "Valid: compressor inside its map, shaft below " << fixed(r.turbo_speed_limit_rpm, 0)
              << " rpm and in balance, balances closed.\n";
  } else {
    std::cout << "INVALID operating point:\n";
    for (const auto& why : f.reasons) std::cout << "  - " << why << "\n";
  }
  std::cout << "Operating point, cycle " << f.cycle << ":\n";
  std::cout << "  IMEP                    " << fixed(f.imep * 1e-5, 2) << " bar (cylinders";
  for (double v : f.imep_cyl) std::cout << " " << fixed(v * 1e-5, 2);
  std::cout << "), FMEP " << fixed(f.fmep * 1e-5, 2) << " bar, AMEP " << fixed(f.amep * 1e-5, 2) << " bar, BMEP "
            << fixed(f.bmep * 1e-5, 2) << " bar\n";
  std::cout << "  auxiliaries             oil and coolant pumps " << fixed(f.amep_pumps * 1e-5, 3) << " + fuel pump "
            << fixed(f.amep_fuel_pump * 1e-5, 3) << " + accessories " << fixed(f.amep_accessories * 1e-5, 3)
            << " bar\n";
  std::cout << "  torque                  indicated " << fixed(f.indicated_torque, 0) << " N m, brake "
            << fixed(f.brake_torque, 0) << " N m\n";
  std::cout << "  power                   indicated " << fixed(f.indicated_power * 1e-3, 1) << " kW, brake "
            << fixed(f.brake_power * 1e-3, 1) << " kW\n";
  std::cout << "  efficiency              indicated " << fixed(100 * f.indicated_efficiency, 1) << " %, brake "
            << fixed(100 * f.brake_efficiency, 1) << " %, BSFC "
            << (f.brake_power > 0 ? fixed(f.bsfc, 1) + " g/kWh" : std::string("none (no brake output)")) << "\n";
  std::cout << "  air-fuel ratio          " << fixed(f.afr, 2) << " (lambda " << fixed(f.lambda, 3)
            << "), trapped air " << fixed(f.trapped_air * 1e6, 1) << " mg per cylinder\n";
  print_injection(c, r, f);
  std::cout << "  combustion              CA10 " << fixed(f.burn.ca10, 1) << ", CA50 " << fixed(f.burn.ca50, 1)
            << " (" << fixed(f.burn.ca50 - 360, 1) << " after TDC), CA90 " << fixed(f.burn.ca90, 1) << " deg\n";
  std::cout << "  peak pressure           " << fixed(f.p_max * 1e-5, 1) << " bar at " << fixed(f.p_max_angle, 1)
            << " deg; peak temperature " << fixed(f.T_max, 0) << " K at " << fixed(f.T_max_angle, 1) << " deg\n";
  std::cout << "  equilibrium NO at peak  " << fixed(f.no_ppm, 0) << " ppm";
  if (f.no_status != 0) std::cout << " (kvo_eq status " << f.no_status << ")";
  std::cout << "\n";
  std::cout << "  engine-out NO           " << fixed(f.nox_g_per_kWh, 2) << " g/kWh as NO2, " << fixed(f.nox_ppm, 0)
            << " ppm dry (" << fixed(f.nox_ppm_wet, 0) << " wet); burnt zone peak " << fixed(f.T_burnt_max, 0)
            << " K\n";
  if (f.egr_opening > 0) {
    std::cout << "  EGR                     rate " << fixed(100 * f.egr_rate, 1) << " %, valve "
              << fixed(100 * f.egr_opening, 1) << " % open, " << fixed(f.egr_mdot, 4) << " kg/s, CO2 intake "
              << fixed(f.co2_intake, 2) << " % / exhaust " << fixed(f.co2_exhaust, 2) << " %\n";
  }
  print_gas_path(c, f);
  std::cout << "  boost pressure          " << fixed(f.boost * 1e-5, 3) << " bar, intake manifold "
            << fixed(f.T_intake, 1) << " K\n";
  std::cout << "  exhaust manifold        " << fixed(f.p_exhaust * 1e-5, 3) << " bar, " << fixed(f.T_exhaust, 1)
            << " K; p3/p2 " << fixed(f.boost > 0 ? f.p_exhaust / f.boost : 0, 3) << "\n";
  std::cout << "  turbocharger speed      " << fixed(f.turbo_rpm, 0) << " rpm (peak " << fixed(f.turbo_rpm_max, 0)
            << ", limit " << fixed(r.turbo_speed_limit_rpm, 0) << ")\n";
  std::cout << "  compressor              pressure ratio " << fixed(f.compressor_ratio, 3) << ", corrected speed "
            << fixed(f.compressor_speed_corr, 1) << " rev/s, map flow " << fixed(f.compressor_flow_corr, 4)
            << ", mass flow " << fixed(f.compressor_mdot, 4) << " kg/s, efficiency "
            << fixed(f.compressor_eff, 3) << ", delivery " << fixed(f.compressor_T_out, 1) << " K, "
            << fixed(f.compressor_power * 1e-3, 2) << " kW\n";
  std::cout << "  turbine                 pressure ratio " << fixed(f.turbine_ratio, 3) << ", mass flow "
            << fixed(f.turbine_mdot, 4) << " kg/s, efficiency " << fixed(f.turbine_eff, 3)
            << ", blade speed ratio " << fixed(f.turbine_bsr, 3) << ", " << fixed(f.turbine_power * 1e-3, 2)
            << " kW, reference area " << fixed(f.turbine_area * 1e6, 1) << " mm2\n";
  std::cout << "  wastegate               "
            << (c.boost_control == BoostControl::wastegate
                    ? "opening " + fixed(100 * f.wastegate_opening, 1) + " %, mass flow " + fixed(f.wastegate_mdot, 4) +
                          " kg/s"
                    : std::string("none")) << "\n";
  const Books& b = f.books;
  std::cout << "  mass balance            compressor " << fixed(b.m_compressor * 1e3, 3) << " g + fuel "
            << fixed(b.m_fuel * 1e3, 3) << " g, turbine " << fixed(b.m_turbine * 1e3, 3) << " g + wastegate "
            << fixed(b.m_wastegate * 1e3, 3) << " g (" << fixed(100 * f.mass_balance, 3)
            << " %), held mass residual " << f.mass_residual << " kg\n";
  std::cout << "  energy balance          heat released " << fixed(b.fuel_energy, 1) << " J = work " << fixed(b.work, 1)
            << " + wall heat " << fixed(b.wall_heat, 1) << " + exhaust enthalpy rise "
            << fixed(f.exhaust_enthalpy_rise, 1) << " J (" << fixed(100 * f.energy_balance, 2) << " %)\n";
  print_wall_heat(f.books);
  const double per_cycle = r.wall_seconds / r.cycles.size();
  const double sim_cycle = 120 / c.speed_rpm;
  std::cout << "Wall time " << fixed(per_cycle * 1e3, 2) << " ms per cycle (" << r.cycles.size() << " cycles in "
            << fixed(r.wall_seconds, 2) << " s); simulated cycle " << fixed(sim_cycle * 1e3, 2)
            << " ms, real-time factor " << fixed(sim_cycle / per_cycle, 2) << "\n";
}

// A directory that will take files: created if needed and probed with a
// file of its own, so that a bad --out fails before the run.
void prepare_out_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error("--out: cannot create " + dir.string() + ": " + ec.message());
  const fs::path probe = dir / ".enginecycle-write-probe";
  {
    std::ofstream p(probe, std::ios::binary);
    if (!p || !(p << "x") || !(p.flush())) throw Error("--out: cannot write into " + dir.string());
  }
  fs::remove(probe, ec);
}

// The summary file's directory must exist and take files.
void check_summary_path(const fs::path& file) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::current_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw Error("--summary: " + dir.string() + " is not a directory");
  if (fs::is_directory(file, ec)) throw Error("--summary: " + file.string() + " is a directory");
  const fs::path probe = dir / ".enginecycle-write-probe";
  {
    std::ofstream p(probe, std::ios::binary);
    if (!p || !(p << "x") || !(p.flush())) throw Error("--summary: cannot write into " + dir.string());
  }
  fs::remove(probe, ec);
}

int fail(const std::string& message) {
  std::cerr << "enginecycle simulate: " << message << "\n";
  return status_bad_input;
}

// The summary file and the output directory's files, where asked for.
void write_results(const EngineConfig& config, const RunResult& run, const std::string& out_dir,
                   const std::string& summary_file) {
  if (!summary_file.empty()) {
    write_text(summary_file, summary_json(config, run));
    std::cout << "Wrote the summary to " << summary_file << "\n";
  }
  if (!out_dir.empty()) {
    const OutputReport written = write_outputs(out_dir, config, run);
    for (const auto& note : written.notes) std::cout << note << "\n";
    std::cout << "Wrote " << written.files.size() << " files to " << out_dir << ":";
    for (const auto& f : written.files) std::cout << " " << f;
    std::cout << "\n";
  }
}

int simulate(const Request& request, const EntryLookup& lookup, const InstanceLoader& load_instance) {
  if (request.args.size() > 1) {
    throw Error("more than one engine description (" + request.args[0] + ", " + request.args[1] + ")");
  }
  const std::string engine_file = request.args.empty() ? std::string() : request.args[0];

  EngineConfig config;
  KeyOrigins origins;
  if (!engine_file.empty()) {
    // The combinations are checked once the overrides are in.
    ConfigResult r = parse_config(read_description_file(engine_file), engine_file, {}, false);
    config = r.config;
    origins = r.origins;
  }
  for (const std::string& s : request.settings) {
    const auto eq = s.find('=');
    if (eq == std::string::npos) throw Error("--set " + s + ": expected KEY=VALUE");
    const std::string key = s.substr(0, eq);
    with_context("--set: ", [&] { apply_setting(config, key, s.substr(eq + 1)); });
    origins[key] = "--set";
  }
  check_config(config, origins);
  // --dir has made its directory the working directory by now.
  const auto given_dir = request.data_dir_given ? std::optional<fs::path>(fs::current_path()) : std::nullopt;
  if (!given_dir && !config.data_dir.empty() && !tool::find_data_dir(std::nullopt, config.data_dir)) {
    throw Error("data_dir: '" + config.data_dir + "' is not a directory");
  }
  // Every file the run reads, checked before it starts: the library would
  // end the process on a missing one, naming neither the directory nor why.
  const std::optional<fs::path> data_dir =
      tool::engine_data_dir(given_dir, config.data_dir, config.gas_mode == 1, "simulate",
                            request.engine_set ? std::optional<fs::path>(*request.engine_set) : std::nullopt);
  std::string out_dir = request.out_dir.value_or(std::string());
  if (!out_dir.empty()) {
    out_dir = fs::absolute(out_dir).string();
    prepare_out_dir(out_dir);
  }
  std::string summary_file = request.summary_file.value_or(std::string());
  if (!summary_file.empty()) {
    summary_file = fs::absolute(summary_file).string();
    check_summary_path(summary_file);
  }

  Library library = resolve_library(lookup);
  // From here on the run goes ahead: an earlier run's results are removed,
  // so that this run, should it fail (a library data-file error ends the
  // process), leaves none that look like its own.
  if (!out_dir.empty()) remove_outputs(out_dir);
  std::error_code gone;
  if (!summary_file.empty() && fs::is_regular_file(summary_file, gone)) {
    fs::remove(summary_file, gone);
    if (gone) throw Error("--summary: cannot remove the earlier " + summary_file + ": " + gone.message());
  }
  // The library reads its data files from the working directory: a run
  // directory with the compressor maps prepared from the measured ones.
  const std::unique_ptr<RunDirectory> run_dir = enter_run_directory(*data_dir);
  if (!run_dir->note().empty()) std::cerr << "enginecycle simulate: " << run_dir->note() << "\n";
  check_fuel_data(config, library);
  const int instances = instances_needed(config.cylinders, config.combustion == Combustion::rohr);
  add_instances(library, instances, load_instance);

  print_header(config, fuel_figures(config), combustion_setup(config));
  const RunResult run = run_engine(config, library, print_cycle);
  if (run.cycles.empty()) throw Error("no cycle completed");
  std::cout << std::flush;
  for (const std::string& w : implausible_inputs(config, run.cycles.back())) {
    std::cerr << "enginecycle simulate: warning: " << w << "\n";
  }
  print_summary(config, run);
  try {
    write_results(config, run, out_dir, summary_file);
  } catch (const Error&) {
    // A write that fails takes the other results with it, as far as they
    // can be removed; the message is the write's.
    std::error_code ec;
    try {
      if (!out_dir.empty()) remove_outputs(out_dir);
    } catch (const Error&) {
    }
    if (!summary_file.empty() && fs::is_regular_file(summary_file, ec)) fs::remove(summary_file, ec);
    throw;
  }
  if (!run.settled) return status_not_settled;
  return run.cycles.back().reasons.empty() ? status_valid : status_invalid;
}

}  // namespace

// Every failure of the command ends here, with its prefix and status.
int simulate_command(const Request& request, const EntryLookup& lookup, const InstanceLoader& load_instance) {
  try {
    return simulate(request, lookup, load_instance);
  } catch (const tool::DataFileError& e) {
    std::cerr << "enginecycle simulate: " << e.what() << "\n";
    return tool::data_file_status;
  } catch (const Error& e) {
    return fail(e.what());
  }
}

}  // namespace ec::simulate

namespace ec::tool {

namespace {

int run_simulate(const Invocation& inv) {
  simulate::Request request;
  request.settings = inv.set;
  if (inv.summary) request.summary_file = std::filesystem::absolute(*inv.summary).string();
  // Paths on the command line are relative to the directory the tool was
  // started in, whatever --dir says.
  for (const std::string& a : inv.args) {
    const EngineArgument engine = resolve_engine(a);
    request.args.push_back(engine.file.string());
    if (engine.set) request.engine_set = engine.set->string();
  }
  if (inv.out) request.out_dir = std::filesystem::absolute(*inv.out).string();
  const Library library = load_library(inv);
  enter_dir(inv);
  request.data_dir_given = inv.dir.has_value();
  return simulate::simulate_command(
      request, [&library](std::string_view name) { return find_symbol(library, name); }, instance_loader(library));
}

}  // namespace

const Command simulate_command{
    "simulate",
    "simulate [ENGINE_FILE] [--set KEY=VALUE ...] [--out DIR] [--summary FILE]",
    "run a turbocharged diesel engine until it settles",
    "Runs the engine cycle by cycle on the library's entry points until IMEP, boost,\n"
    "turbocharger speed, lambda and the EGR rate lie within settle_tolerance\n"
    "(0.025 %) of where their cycle changes lead (or the cycle limit, or a limit\n"
    "cycle), printing one line per cycle, then the operating point and whether it\n"
    "is valid. Exit status: 0 settled and valid,\n"
    "1 bad input or an output that cannot be written, 2 a library data-file error,\n"
    "3 settled but invalid, 4 not settled.\n"
    "  ENGINE_FILE     engine description, `key = value` lines; every key has a\n"
    "                  built-in default (enginecycle help keys lists them all);\n"
    "                  or an engine data set, its folder or its name\n"
    "                  (enginecycle engines lists them), whose folder is then the\n"
    "                  data directory\n"
    "  --set KEY=VALUE override one key of the description (repeatable)\n"
    "  --out DIR       write summary.json, trace.csv, cycles.csv and the plots into DIR\n"
    "  --summary FILE  write the settled figures as one JSON object to FILE\n"
    "  --dir DIR       directory of the data files (else the key data_dir, else\n"
    "                  ./, ./engines/default, the installed\n"
    "                  share/enginecycle/engines/default or engines/default/\n"
    "                  beside or above the tool)",
    option_library | option_dir | option_out | option_set | option_summary,
    run_simulate,
};

}  // namespace ec::tool
