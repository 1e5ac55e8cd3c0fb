#include "simulate.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command.h"
#include "commands.h"
#include "simulate_config.h"
#include "simulate_model.h"
#include "simulate_output.h"

namespace ec::simulate {

namespace {

namespace fs = std::filesystem;

// Where the library's data files are, first match: the directory --dir
// named (the working directory by then), the description's data_dir, the
// working directory when it holds komdat.dat, examples/ under it, the
// installed examples (share/enginecycle/examples beside the bin/ folder of
// the executable), then the source tree's examples/ beside or above the
// executable of a build tree.
std::optional<fs::path> find_data_dir(const EngineConfig& c, bool dir_given) {
  if (dir_given) return fs::current_path();
  if (!c.data_dir.empty()) {
    const fs::path d = fs::absolute(c.data_dir);
    if (fs::is_directory(d)) return d;
    return std::nullopt;
  }
  const fs::path exe = tool::executable_dir();
  std::vector<fs::path> candidates = {fs::current_path(), fs::current_path() / "examples"};
  if (!exe.empty()) {
    candidates.push_back(exe.parent_path() / "share" / "enginecycle" / "examples");
    candidates.push_back(exe / "examples");
    candidates.push_back(exe.parent_path() / "examples");
  }
  for (const auto& d : candidates) {
    if (fs::exists(d / "komdat.dat")) return fs::absolute(d);
  }
  return std::nullopt;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void print_header(const EngineConfig& c, const FuelFigures& f) {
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
            << " MJ/kg; " << fixed(c.fuel_mass_mg, 1) << " mg per cylinder and cycle from "
            << fixed(c.injection_start, 1) << " deg\n";
  std::cout << "Heat release: "
            << (c.combustion == Combustion::rohr
                    ? "kvo_rohr, " + std::string(c.rohr_shape == 2 ? "double" : "triple") + " Wiebe"
                    : "kvo_rohr2, parameter set " + std::to_string(c.rohr2_set))
            << "; gas properties mode " << c.gas_mode << "; crank step " << c.crank_step << " deg; turbocharger "
            << (c.turbo_mode == TurboMode::free          ? "free"
                : c.turbo_mode == TurboMode::fixed_speed ? "held at " + fixed(c.turbo_speed_rpm, 0) + " rpm"
                                                         : "speed governed for " + fixed(c.boost_pressure * 1e-5, 3) +
                                                               " bar boost")
            << "\n\n";
  std::cout << "cycle   IMEP    p_max  at      T_max  boost   turbo    air    lambda  NO_eq\n"
            << "        bar     bar    deg     K      bar     rpm      mg     -       ppm\n";
}

void print_cycle(const CycleFigures& f) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%5d  %6.2f  %6.1f  %6.1f  %5.0f  %6.3f  %7.0f  %6.1f  %5.2f  %6.0f\n", f.cycle,
                f.imep * 1e-5, f.p_max * 1e-5, f.p_max_angle, f.T_max, f.boost * 1e-5, f.turbo_rpm,
                f.trapped_air * 1e6, f.lambda, f.no_ppm);
  std::cout << buf << std::flush;
}

void print_summary(const EngineConfig& c, const RunResult& r) {
  const CycleFigures& f = r.cycles.back();
  const double cycles_per_s = c.speed_rpm / 120;
  const double power = f.work * cycles_per_s;
  std::cout << "\n";
  if (r.settled) {
    std::cout << "Settled after " << f.cycle << " cycles (IMEP and turbocharger speed changed by less than "
              << c.settle_tolerance * 100 << " % per cycle over the last 3 cycles).\n";
  } else {
    std::cout << "Not settled within the limit of " << c.max_cycles << " cycles; last cycle:\n";
  }
  std::cout << "Operating point, cycle " << f.cycle << ":\n";
  std::cout << "  IMEP                    " << fixed(f.imep * 1e-5, 2) << " bar (cylinders";
  for (double v : f.imep_cyl) std::cout << " " << fixed(v * 1e-5, 2);
  std::cout << ")\n";
  std::cout << "  indicated power         " << fixed(power * 1e-3, 1) << " kW\n";
  std::cout << "  indicated efficiency    " << fixed(f.fuel_energy > 0 ? 100 * f.work / f.fuel_energy : 0, 1)
            << " %\n";
  std::cout << "  air-fuel ratio          " << fixed(f.afr, 2) << " (lambda " << fixed(f.lambda, 3)
            << "), trapped air " << fixed(f.trapped_air * 1e6, 1) << " mg per cylinder\n";
  std::cout << "  peak pressure           " << fixed(f.p_max * 1e-5, 1) << " bar at " << fixed(f.p_max_angle, 1)
            << " deg; peak temperature " << fixed(f.T_max, 0) << " K at " << fixed(f.T_max_angle, 1) << " deg\n";
  std::cout << "  equilibrium NO at peak  " << fixed(f.no_ppm, 0) << " ppm";
  if (f.no_status != 0) std::cout << " (kvo_eq status " << f.no_status << ")";
  std::cout << "\n";
  std::cout << "  boost pressure          " << fixed(f.boost * 1e-5, 3) << " bar, intake manifold "
            << fixed(f.T_intake, 1) << " K\n";
  std::cout << "  exhaust manifold        " << fixed(f.p_exhaust * 1e-5, 3) << " bar, " << fixed(f.T_exhaust, 1)
            << " K\n";
  std::cout << "  turbocharger speed      " << fixed(f.turbo_rpm, 0) << " rpm\n";
  std::cout << "  compressor              pressure ratio " << fixed(f.compressor_ratio, 3) << ", corrected speed "
            << fixed(f.compressor_speed_corr, 1) << " rev/s, map flow " << fixed(f.compressor_flow_corr, 4)
            << ", mass flow " << fixed(f.compressor_mdot, 4) << " kg/s, efficiency "
            << fixed(f.compressor_eff, 3) << ", delivery " << fixed(f.compressor_T_out, 1) << " K, "
            << fixed(f.compressor_power * 1e-3, 2) << " kW, "
            << (r.map ? (f.inside_map ? "inside the map" : "OUTSIDE the map") : "map range unknown") << "\n";
  std::cout << "  turbine                 pressure ratio " << fixed(f.turbine_ratio, 3) << ", mass flow "
            << fixed(f.turbine_mdot, 4) << " kg/s, efficiency " << fixed(f.turbine_eff, 3)
            << ", blade speed ratio " << fixed(f.turbine_bsr, 3) << ", " << fixed(f.turbine_power * 1e-3, 2)
            << " kW\n";
  const double mass_in = f.m_compressor + f.m_fuel;
  std::cout << "  mass balance            compressor " << fixed(f.m_compressor * 1e3, 3) << " g + fuel "
            << fixed(f.m_fuel * 1e3, 3) << " g, turbine " << fixed(f.m_turbine * 1e3, 3) << " g ("
            << fixed(mass_in > 0 ? 100 * (f.m_turbine - mass_in) / mass_in : 0, 3)
            << " %), held mass residual " << f.mass_residual << " kg\n";
  const double out = f.work + f.wall_heat + f.exhaust_enthalpy_rise;
  std::cout << "  energy balance          fuel " << fixed(f.fuel_energy, 1) << " J = work " << fixed(f.work, 1)
            << " + wall heat " << fixed(f.wall_heat, 1) << " + exhaust enthalpy rise "
            << fixed(f.exhaust_enthalpy_rise, 1) << " J ("
            << fixed(f.fuel_energy > 0 ? 100 * (out - f.fuel_energy) / f.fuel_energy : 0, 2) << " %)\n";
  const double per_cycle = r.wall_seconds / r.cycles.size();
  const double sim_cycle = 120 / c.speed_rpm;
  std::cout << "Wall time " << fixed(per_cycle * 1e3, 2) << " ms per cycle (" << r.cycles.size() << " cycles in "
            << fixed(r.wall_seconds, 2) << " s); simulated cycle " << fixed(sim_cycle * 1e3, 2)
            << " ms, real-time factor " << fixed(sim_cycle / per_cycle, 2) << "\n";
}

}  // namespace

int simulate_command(const Request& request, const EntryLookup& lookup) {
  if (request.args.size() > 1) {
    std::cerr << "enginecycle simulate: more than one engine description (" << request.args[0] << ", "
              << request.args[1] << ")\n";
    return 1;
  }
  const std::string engine_file = request.args.empty() ? std::string() : request.args[0];
  std::string out_dir = request.out_dir.value_or(std::string());

  EngineConfig config;
  if (!engine_file.empty()) {
    std::ifstream in(engine_file, std::ios::binary);
    if (!in) {
      std::cerr << "enginecycle simulate: cannot read " << engine_file << "\n";
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ConfigResult r = parse_config(text.str(), engine_file);
    if (!r.error.empty()) {
      std::cerr << "enginecycle simulate: " << r.error << "\n";
      return 1;
    }
    config = r.config;
  }
  if (const std::string err = check_config(config); !err.empty()) {
    std::cerr << "enginecycle simulate: " << err << "\n";
    return 1;
  }
  const auto data_dir = find_data_dir(config, request.data_dir_given);
  if (!data_dir) {
    std::cerr << "enginecycle simulate: data_dir: "
              << (config.data_dir.empty() ? "cannot find the library's data files (komdat.dat, etadat.dat, "
                                            "ITVSCAN.dat, EXVSCAN.dat); set data_dir"
                                          : "'" + config.data_dir + "' is not a directory")
              << "\n";
    return 1;
  }
  if (!out_dir.empty()) out_dir = fs::absolute(out_dir).string();

  const LibraryResult lib = resolve_library(lookup);
  if (!lib.error.empty()) {
    std::cerr << "enginecycle simulate: " << lib.error << "\n";
    return 1;
  }
  // The library reads its data files from the working directory.
  std::error_code ec;
  fs::current_path(*data_dir, ec);
  if (ec) {
    std::cerr << "enginecycle simulate: cannot enter " << data_dir->string() << ": " << ec.message() << "\n";
    return 1;
  }

  print_header(config, fuel_figures(config));
  const RunResult run = run_engine(config, lib.library, print_cycle);
  if (!run.error.empty()) {
    std::cerr << "enginecycle simulate: " << run.error << "\n";
    return 1;
  }
  print_summary(config, run);
  if (!out_dir.empty()) {
    if (const std::string err = write_outputs(out_dir, run); !err.empty()) {
      std::cerr << "enginecycle simulate: " << err << "\n";
      return 1;
    }
    std::cout << "Wrote trace.csv, cycles.csv, pressure_hrr.svg, logp_logv.svg, convergence.svg to " << out_dir
              << "\n";
  }
  return 0;
}

}  // namespace ec::simulate

namespace ec::tool {

namespace {

int run_simulate(const Invocation& inv) {
  simulate::Request request;
  // Paths on the command line are relative to the directory the tool was
  // started in, whatever --dir says.
  for (const std::string& a : inv.args) request.args.push_back(std::filesystem::absolute(a).string());
  if (inv.out) request.out_dir = std::filesystem::absolute(*inv.out).string();
  const Library library = load_library(inv);
  enter_dir(inv);
  request.data_dir_given = inv.dir.has_value();
  return simulate::simulate_command(request, [&library](std::string_view name) {
    return find_symbol(library, name);
  });
}

}  // namespace

const Command simulate_command{
    "simulate",
    "simulate [ENGINE_FILE] [--out DIR]",
    "run the turbocharged four-cylinder diesel engine until it settles",
    "Runs the engine cycle by cycle on the library's entry points until IMEP and\n"
    "turbocharger speed change by less than 0.1 % per cycle (or the cycle limit),\n"
    "printing one line per cycle, then the settled operating point.\n"
    "  ENGINE_FILE     engine description, `key = value` lines; every key has a\n"
    "                  built-in default (examples/engine.ini lists them all)\n"
    "  --out DIR       write trace.csv, cycles.csv, pressure_hrr.svg, logp_logv.svg\n"
    "                  and convergence.svg into DIR\n"
    "  --dir DIR       directory of the data files (else the key data_dir, else\n"
    "                  ./, ./examples, the installed share/enginecycle/examples\n"
    "                  or examples/ beside or above the tool)",
    option_library | option_dir | option_out,
    run_simulate,
};

}  // namespace ec::tool
