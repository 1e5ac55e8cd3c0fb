// `enginecycle transient`: the engine settled at a profile's first row, then
// driven through it cycle by cycle at the imposed speed, each cylinder with
// the fuel demanded at its start of injection, held back by the smoke
// limiter; the response per firing, its summary and plots.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "child_process.h"
#include "command.h"
#include "commands.h"
#include "data_dir.h"
#include "error.h"
#include "dynlib.h"
#include "error.h"
#include "model/config.h"
#include "model/engine.h"
#include "model/run_directory.h"
#include "model/transient.h"
#include "simulate.h"
#include "plots/svg.h"
#include "simulate_csv.h"
#include "simulate_output.h"
#include "csv.h"
#include "json.h"
#include "values.h"

namespace ec::tool {

namespace {

namespace fs = std::filesystem;
using namespace ec::model;
using simulate::status_bad_input;
using tool::JsonObject;
using tool::Column;
using tool::csv_table;
using tool::number_column;


// Reads the whole file as bytes. ok tells only whether it could be opened: a failed open gives an
// empty string, and so does an empty file, so callers have to look at ok and not at the text.
std::string read_text(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The description from the file and the --set overrides.
void load_config(const Invocation& inv, EngineConfig& config) {
  // One positional argument at most; the message quotes the first two, so the user sees which one
  // was taken for a second description.
  if (inv.args.size() > 1) throw Error("more than one engine description (" + inv.args[0] + ", " + inv.args[1] + ")");
  KeyOrigins origins;
  // Without a file, config keeps the defaults of EngineConfig and the --set overrides work on
  // those.
  if (!inv.args.empty()) {
    const std::string file = resolve_engine(inv.args[0]).file.string();
    ConfigResult r = parse_config(read_description_file(file), file, {}, false);
    config = r.config;
    origins = r.origins;
  }
  // The overrides go in after the file and in the order given, so each one acts on what the file
  // and the earlier ones left. The split is at the first '=': "a=b=c" is key a with value b=c.
  for (const std::string& s : inv.set) {
    const auto eq = s.find('=');
    if (eq == std::string::npos) throw Error("--set " + s + ": expected KEY=VALUE");
    with_context("--set: ", [&] { apply_setting(config, s.substr(0, eq), s.substr(eq + 1)); });
    origins[s.substr(0, eq)] = "--set";
  }
  // Checked only now, on the file and overrides together: a value that the file alone gets wrong
  // can still be put right by --set. The origins tell the check where each key was set.
  check_config(config, origins);
}

// trace.csv of simulate with the time and speed of each step in front.
std::string drive_trace_csv(const std::vector<DriveSample>& trace) {
  // Time and speed belong to the drive step itself; everything after them comes from the Sample
  // inside it, through the same column list that simulate uses, so the two traces cannot drift
  // apart.
  std::vector<Column<DriveSample>> columns = {
      number_column<DriveSample>("time_s", [](const DriveSample& d) { return d.time; }),
      number_column<DriveSample>("speed_rpm", [](const DriveSample& d) { return d.speed_rpm; }),
  };
  // The first step decides the number of cylinder columns for the whole table. An empty trace has
  // no step to ask, so one cylinder is assumed and the header can still be built.
  const int cylinders = trace.empty() ? 1 : static_cast<int>(trace.front().sample.cylinders.size());
  for (Column<Sample>& c : simulate::trace_columns(cylinders)) {
    // The accessor of the simulate column is copied into the new lambda. c refers into a temporary
    // vector that ends with the loop, so capturing it by reference would leave the column
    // dangling.
    columns.push_back({c.name, [field = c.field](const DriveSample& d) { return field(d.sample); }});
  }
  return csv_table(columns, trace);
}

// transient.csv: one row per firing.
std::string transient_csv(const std::vector<TransientRow>& rows) {
  using R = TransientRow;
  // Two sources meet in a row: r.firing holds what belongs to one injection, r.cycle the figures
  // of the engine cycle, which repeat on rows that share a cycle. The factors turn SI values into
  // the unit in the column name: a trapped air mass of 0.0005 kg is written as 500 mg.
  // smoke_limited is not stored but follows from injected fuel being strictly below demanded fuel;
  // equal amounts give false.
  const std::vector<Column<R>> columns = {
      number_column<R>("time_s", [](const R& r) { return r.firing.time; }),
      number_column<R>("cycle", [](const R& r) { return r.firing.cycle; }),
      number_column<R>("cylinder", [](const R& r) { return r.firing.cylinder; }),
      number_column<R>("speed_rpm", [](const R& r) { return r.firing.speed_rpm; }),
      number_column<R>("fuel_demanded_mg", [](const R& r) { return r.firing.demanded_mg; }),
      number_column<R>("fuel_injected_mg", [](const R& r) { return r.firing.injected_mg; }),
      {"smoke_limited",
       [](const R& r) { return std::string(r.firing.injected_mg < r.firing.demanded_mg ? "true" : "false"); }},
      number_column<R>("trapped_air_mg", [](const R& r) { return r.firing.trapped_air * 1e6; }),
      number_column<R>("lambda", [](const R& r) { return r.firing.lambda; }),
      number_column<R>("imep_bar", [](const R& r) { return r.imep * 1e-5; }),
      number_column<R>("brake_torque_Nm", [](const R& r) { return r.cycle->brake_torque; }),
      number_column<R>("boost_bar", [](const R& r) { return r.cycle->boost * 1e-5; }),
      number_column<R>("exhaust_pressure_bar", [](const R& r) { return r.cycle->p_exhaust * 1e-5; }),
      number_column<R>("turbo_speed_rpm", [](const R& r) { return r.cycle->turbo_rpm; }),
      number_column<R>("wastegate_opening", [](const R& r) { return r.cycle->wastegate_opening; }),
      number_column<R>("turbine_area_mm2", [](const R& r) { return r.cycle->turbine_area * 1e6; }),
      number_column<R>("injection_start_deg", [](const R& r) { return r.firing.injection_start; }),
      number_column<R>("ca50_deg", [](const R& r) { return r.cycle->burn.ca50; }),
      number_column<R>("turbine_inlet_temperature_K", [](const R& r) { return r.cycle->T_exhaust; }),
  };
  return csv_table(columns, rows);
}

// The settled run at the last row, from `enginecycle simulate` in a process
// of its own (the library keeps state per process).
struct Reference {
  // ran means that the process exited and left a readable summary, settled that the summary says
  // it converged. The figures below mean something only when ran is true.
  bool ran = false, settled = false;
  double imep = 0, brake_torque = 0, boost = 0, turbo_rpm = 0, lambda = 0;  // Pa, N m, Pa, rpm, -
};

// A number of a flat JSON object by key; NaN when absent or null.
double summary_figure(const std::string& text, const std::string& key) {
  // A plain text search for the first occurrence, not a JSON parser. The quotes and the colon are
  // part of the pattern, so "lambda" does not match inside "lambda_min"; a blank between the
  // closing quote and the colon would not be found.
  const auto at = text.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nan("");
  // The 3 is for two quotes and the colon: for lambda, 6 + 3 = 9 characters are skipped and the
  // rest begins at the value.
  const std::string rest = text.substr(at + key.size() + 3);
  // A true flag reads as 1. A false one falls through to strtod, which converts nothing, and comes
  // back as NaN, so flags have to be tested with == 1 and not against 0.
  if (rest.find_first_not_of(' ') != std::string::npos && rest.compare(rest.find_first_not_of(' '), 4, "true") == 0) {
    return 1;
  }
  char* end = nullptr;
  const double v = std::strtod(rest.c_str(), &end);
  // No character consumed means no number, as with null or false; a real 0 moves end and is
  // returned as 0.
  return end == rest.c_str() ? std::nan("") : v;
}

// `engine_file`, `library_file`: absolute, empty when not given.
Reference settled_reference(const std::string& engine_file, const std::string& library_file,
                            const std::vector<std::string>& settings, const fs::path& data_dir,
                            const fs::path& scratch, double speed, double fuel) {
  // The same executable is started again, so the reference comes from the same tool as the driven
  // run.
  std::vector<std::string> argv = {self_program().string(), "simulate"};
  if (!engine_file.empty()) argv.push_back(engine_file);
  for (const std::string& set : settings) argv.insert(argv.end(), {"--set", set});
  const fs::path summary = scratch / "reference.json";
  // Speed and fuel follow the user's settings on purpose: overrides are applied in order, as
  // load_config does, so a speed_rpm given for the transient does not displace the last row's. The
  // summary file is the only way the figures come back to this process.
  argv.insert(argv.end(), {"--set", "speed_rpm=" + format_number(speed), "--set", "fuel_mass_mg=" + format_number(fuel), "--dir",
                           data_dir.string(), "--summary", summary.string()});
  if (!library_file.empty()) argv.insert(argv.end(), {"--library", library_file});
  Reference r;
  const ChildEnd end = run_child({argv, "/dev/null", "/dev/null", "", 0});
  bool ok = false;
  const std::string text = read_text(summary.string(), ok);
  // The exit status is not looked at, only that the process ended by exiting: a run that did not
  // settle but wrote its summary still counts, and settled tells the difference. Otherwise the
  // default Reference goes back with ran false.
  if (end.kind != ChildEnd::exited || !ok) return r;
  r.ran = true;
  r.settled = summary_figure(text, "settled") == 1;
  // Pressures are read in bar and kept in Pa, as in CycleFigures, so that share can compare them
  // directly: 2.1 bar becomes 210000 Pa. A key that is absent gives NaN, which passes through the
  // factor unchanged.
  r.imep = summary_figure(text, "imep_bar") * 1e5;
  r.brake_torque = summary_figure(text, "brake_torque_Nm");
  r.boost = summary_figure(text, "boost_pressure_bar") * 1e5;
  r.turbo_rpm = summary_figure(text, "turbo_speed_rpm");
  r.lambda = summary_figure(text, "lambda");
  return r;
}

// The final state against the settled reference: (final - settled) / settled.
double share(double final_value, double settled) { return settled != 0 ? (final_value - settled) / settled : 0; }

// Needs at least one cycle in run.cycles, since the last one supplies the final state; drive
// returns before this point when nothing was fired. NaN stands for each figure that does not
// exist, so the set of keys is the same for every run.
std::string summary_json(const EngineConfig& c, const RunResult& run, const Response& r, const Reference& ref) {
  const CycleFigures& f = run.cycles.back();
  // Null when the reference did not run, which turns all the settled and difference figures below
  // into NaN rather than into zeros that look like results.
  const Reference* s = ref.ran ? &ref : nullptr;
  const double nan = std::nan("");
  const double simulated = run.cycle_end_time.empty() ? 0 : run.cycle_end_time.back();
  JsonObject j;
  j.number("settle_cycles", static_cast<double>(run.settle_cycles));
  // run.cycles holds the settling cycles as well as the driven ones: 40 in all with 15 for
  // settling leaves 25 driven.
  j.number("cycles", static_cast<double>(run.cycles.size() - run.settle_cycles));
  j.number("firings", static_cast<double>(run.firings.size()));
  j.number("simulated_s", simulated);
  j.number("wall_s", run.wall_seconds);
  j.number("drive_wall_s", run.drive_wall_seconds);
  // Only the wall time of the drive is set against the simulated time, without the settling. 30 s
  // of wall time for 5 s simulated gives 6; below 1 the run is faster than real time.
  j.number("wall_s_per_simulated_s", simulated > 0 ? run.drive_wall_seconds / simulated : nan);
  j.number("change_time_s", r.change_time);
  // A negative time marks a threshold that was never reached. It must not leave here as a number,
  // since a reader could take it for a time.
  j.number("time_to_90_torque_s", r.time_to_torque >= 0 ? r.time_to_torque : nan);
  j.number("time_to_90_boost_s", r.time_to_boost >= 0 ? r.time_to_boost : nan);
  j.number("torque_start_Nm", r.torque_start);
  j.number("torque_final_Nm", r.torque_final);
  j.number("boost_start_bar", r.boost_start * 1e-5);
  j.number("boost_final_bar", r.boost_final * 1e-5);
  j.number("torque_overshoot_percent", 100 * r.torque_overshoot);
  j.number("boost_overshoot_percent", 100 * r.boost_overshoot);
  j.number("lambda_min", r.lambda_min);
  j.number("lambda_min_smoke", c.lambda_min_smoke);
  // A fraction from 0 to 1, unlike the overshoots above, which are in percent; print_response
  // multiplies the same figure by 100.
  j.number("smoke_limited_share", r.limited_firings);
  j.number("final_fuel_mg", r.final_fuel_mg);
  j.number("final_speed_rpm", run.firings.empty() ? nan : run.firings.back().speed_rpm);
  j.number("final_imep_bar", f.imep * 1e-5);
  j.number("final_turbo_rpm", f.turbo_rpm);
  j.number("final_lambda", f.lambda);
  // Also false when the reference failed to run, because settled starts out false.
  j.flag("reference_settled", ref.settled);
  j.number("settled_imep_bar", s ? s->imep * 1e-5 : nan);
  j.number("settled_brake_torque_Nm", s ? s->brake_torque : nan);
  j.number("settled_boost_bar", s ? s->boost * 1e-5 : nan);
  j.number("settled_turbo_rpm", s ? s->turbo_rpm : nan);
  j.number("settled_lambda", s ? s->lambda : nan);
  // Positive when the driven run ends above the settled one: 19 bar against 20 bar gives -5 %. A
  // settled value of 0 gives 0, because share does not divide by it.
  j.number("imep_difference_percent", s ? 100 * share(f.imep, s->imep) : nan);
  j.number("torque_difference_percent", s ? 100 * share(f.brake_torque, s->brake_torque) : nan);
  j.number("boost_difference_percent", s ? 100 * share(f.boost, s->boost) : nan);
  j.number("turbo_speed_difference_percent", s ? 100 * share(f.turbo_rpm, s->turbo_rpm) : nan);
  return j.text();
}

// One point per firing, at the time of that firing. y is a plain function pointer, so the lambdas
// handed in cannot capture anything.
plots::Series line(const std::string& name, const std::string& colour, const std::vector<TransientRow>& rows,
                      double (*y)(const TransientRow&)) {
  plots::Series s{name, colour, {}, {}};
  for (const TransientRow& r : rows) {
    s.x.push_back(r.firing.time);
    s.y.push_back(y(r));
  }
  return s;
}

// Every panel has the same time axis, so stacked panels of one plot can be read against each
// other.
plots::Panel panel(const std::string& title, const std::string& y_label, std::vector<plots::Series> series) {
  plots::Panel p;
  p.title = title;
  p.x_label = "time, s";
  p.y_label = y_label;
  p.series = std::move(series);
  return p;
}

// Returns pairs of file name and SVG text and writes nothing itself; drive adds the other outputs
// to the list. Torque, boost and turbocharger speed are figures of a cycle, so they stay level
// over the firings that share one, while fuel and lambda change from firing to firing.
std::vector<std::pair<std::string, std::string>> plots(const EngineConfig& c, const std::vector<TransientRow>& rows) {
  const auto torque = line("brake torque", "#1f5fa8", rows, [](const TransientRow& r) { return r.cycle->brake_torque; });
  const auto demanded = line("demanded fuel", "#888888", rows, [](const TransientRow& r) { return r.firing.demanded_mg; });
  const auto injected = line("injected fuel", "#c0392b", rows, [](const TransientRow& r) { return r.firing.injected_mg; });
  const auto boost = line("boost", "#1f5fa8", rows, [](const TransientRow& r) { return r.cycle->boost * 1e-5; });
  const auto turbo = line("turbocharger speed", "#27864a", rows, [](const TransientRow& r) { return r.cycle->turbo_rpm; });
  const auto lambda = line("lambda", "#1f5fa8", rows, [](const TransientRow& r) { return r.firing.lambda; });
  // The limit is constant, so two points from the first firing to the last are enough. Without
  // rows there is no time span and the series stays empty.
  plots::Series limit{"smoke limit", "#c0392b", {}, {}};
  if (!rows.empty()) {
    limit.x = {rows.front().firing.time, rows.back().firing.time};
    limit.y = {c.lambda_min_smoke, c.lambda_min_smoke};
  }
  return {
      {"transient_torque.svg",
       plots::svg_plot("Torque and fuel", {panel("Brake torque", "torque, N m", {torque}),
                                              panel("Fuel per cylinder and cycle", "fuel, mg", {demanded, injected})})},
      {"transient_boost.svg",
       plots::svg_plot("Boost and turbocharger", {panel("Boost", "boost, bar", {boost}),
                                                     panel("Turbocharger speed", "speed, rpm", {turbo})})},
      {"transient_lambda.svg",
       plots::svg_plot("Excess-air ratio", {panel("Lambda of each firing", "lambda, -", {lambda, limit})})},
  };
}

// Reads the last cycle and the last cycle end time without asking whether there are any, so it may
// be called only for a run that has driven at least one cycle.
void print_response(const Response& r, const RunResult& run, const Reference& ref) {
  const CycleFigures& f = run.cycles.back();
  // The same negative marker as in summary_json, put into words for the reader.
  const auto t = [](double v) { return v >= 0 ? fixed(v, 3) + " s" : std::string("not reached"); };
  std::cout << "Settled start after " << run.settle_cycles << " cycles; drove "
            << run.cycles.size() - run.settle_cycles << " cycles (" << run.firings.size() << " firings, "
            << fixed(run.cycle_end_time.back(), 3) << " s) in " << fixed(run.wall_seconds, 2) << " s wall time.\n";
  std::cout << "  change from             " << fixed(r.change_time, 3) << " s\n";
  std::cout << "  brake torque            " << fixed(r.torque_start, 0) << " -> " << fixed(r.torque_final, 0)
            << " N m, 90 % after " << t(r.time_to_torque) << ", overshoot " << fixed(100 * r.torque_overshoot, 1) << " %\n";
  std::cout << "  boost                   " << fixed(r.boost_start * 1e-5, 3) << " -> " << fixed(r.boost_final * 1e-5, 3)
            << " bar, 90 % after " << t(r.time_to_boost) << ", overshoot " << fixed(100 * r.boost_overshoot, 1) << " %\n";
  std::cout << "  lambda                  lowest " << fixed(r.lambda_min, 3) << "; smoke limiter capped "
            << fixed(100 * r.limited_firings, 1) << " % of the firings\n";
  // A failed reference costs only the comparison; the response above it stands, and the command
  // still ends as done.
  if (!ref.ran) {
    std::cout << "  final against settled   (the settled run at the last row failed)\n";
    return;
  }
  const Reference& s = ref;
  // Each pair is final value / settled value. A reference that did not settle is still printed,
  // with a note, as its figures are then only the state in which it stopped.
  std::cout << "  final against settled   IMEP " << fixed(f.imep * 1e-5, 3) << " / " << fixed(s.imep * 1e-5, 3)
            << " bar (" << fixed(100 * share(f.imep, s.imep), 2) << " %), boost " << fixed(f.boost * 1e-5, 3) << " / "
            << fixed(s.boost * 1e-5, 3) << " bar, turbocharger " << fixed(f.turbo_rpm, 0) << " / "
            << fixed(s.turbo_rpm, 0) << " rpm" << (ref.settled ? "" : " (the reference did not settle)") << "\n";
}

// Prints and hands back the status, so that a catch block can return the call directly.
int fail(const std::string& message) {
  std::cerr << "enginecycle transient: " << message << "\n";
  return status_bad_input;
}

// What the run needs before it starts: the description, the profile, the
// drive and the output paths, each refused with its own message.
struct Setup {
  // config has to be complete before drive is made, because make_drive takes both the profile and
  // the configuration.
  EngineConfig config;
  Profile profile;
  Drive drive;
  // Either string is empty when its option was not given, and drive takes that as the sign to skip
  // the output.
  std::string out_dir, summary_file;
  std::string engine_file, library_file;  // absolute; empty: none given
  std::optional<fs::path> engine_set;     // the engine was named as a data set: its folder, which engine_file is
};

// Throws Error at the first thing that is wrong, before a library is loaded or a cycle computed.
// Paths are made absolute here because run_transient enters --dir afterwards, and from then on a
// relative name would point somewhere else.
void prepare(const Invocation& inv, Setup& s) {
  load_config(inv, s.config);
  if (!inv.profile) throw Error("--profile FILE is needed (time_s,speed_rpm,fuel_mass_mg or load_percent)");
  const std::string profile_file = fs::absolute(*inv.profile).string();
  bool ok = false;
  const std::string text = read_text(profile_file, ok);
  if (!ok) throw Error("cannot read " + profile_file);
  s.profile = read_profile(text, *inv.profile);
  // The context puts the profile's name, as the user typed it, in front of whatever make_drive
  // refuses.
  s.drive = with_context(*inv.profile + ": ", [&] { return make_drive(s.profile, s.config); });
  s.drive.keep_trace = inv.trace;
  // Refused rather than ignored: a trace without a directory would be recorded and then have
  // nowhere to go.
  if (inv.trace && !inv.out) throw Error("--trace writes trace.csv into --out DIR: give --out");
  if (inv.out) {
    s.out_dir = fs::absolute(*inv.out).string();
    std::error_code ec;
    // Created before the run, so that an unusable directory shows up at once and not after the
    // whole drive. A directory that already exists is no error.
    fs::create_directories(s.out_dir, ec);
    if (ec) throw Error("--out: cannot create " + s.out_dir + ": " + ec.message());
  }
  if (inv.summary) s.summary_file = fs::absolute(*inv.summary).string();
  if (!inv.args.empty()) {
    // A data set goes to the reference run as its folder.
    const EngineArgument engine = resolve_engine(inv.args[0]);
    s.engine_set = engine.set;
    s.engine_file = (engine.set ? *engine.set : engine.file).string();
  }
  if (inv.library) s.library_file = fs::absolute(*inv.library).string();
}

// The run once the library is loaded and --dir entered.
int drive(const Invocation& inv, const Setup& s, const Library& library) {
  // --dir has been entered by now, so the current directory is the given one. It has to be read
  // before enter_run_directory below.
  const auto given_dir = inv.dir ? std::optional<fs::path>(fs::current_path()) : std::nullopt;
  // The key is checked only when --dir does not take its place; an empty key means that none was
  // set.
  if (!given_dir && !s.config.data_dir.empty() && !find_data_dir(std::nullopt, s.config.data_dir)) {
    throw Error("data_dir: '" + s.config.data_dir + "' is not a directory");
  }
  const std::optional<fs::path> data_dir =
      engine_data_dir(given_dir, s.config.data_dir, s.config.gas_mode == 1, "transient", s.engine_set);
  model::Library lib = resolve_library([&library](std::string_view name) { return find_symbol(library, name); });
  // Held until the end of the function: the reference run puts its summary into this directory, so
  // the object must still be there when settled_reference is called.
  const std::unique_ptr<RunDirectory> run_dir = enter_run_directory(*data_dir);
  // The number of instances depends on the cylinders and on whether the combustion is of the rohr
  // kind. They are added to lib before run_driven, which gets the finished set.
  const int instances = instances_needed(s.config.cylinders, s.config.combustion == Combustion::rohr);
  add_instances(lib, instances, instance_loader(library));

  const RunResult run = run_driven(s.config, lib, s.drive, {});
  // No firings is how run_driven reports that the start never settled, so there is no response to
  // work out. A period above 0 means that the cycles repeat in a pattern; otherwise the cycle
  // limit was used up.
  if (run.firings.empty()) {
    std::cerr << "enginecycle transient: the start did not settle at the profile's first row ("
              << (run.limit_cycle_period > 0 ? "a limit cycle of period " + std::to_string(run.limit_cycle_period)
                                             : "the limit of max_cycles = " + std::to_string(s.config.max_cycles))
              << "; simulate at that point shows its cycles)\n";
    return simulate::status_not_settled;
  }
  const Response r = response(run, s.profile);
  // the reference: settled at the last row's speed with the fuel the run ends injecting
  EngineConfig at_end = s.config;
  // The injected fuel is used and not the demanded one, so both runs burn the same amount even
  // where the smoke limiter holds the last firings back. With the demanded fuel the difference
  // would mix the limiter into the lag.
  at_end.speed_rpm = s.profile.speed_rpm.back();
  at_end.fuel_mass_mg = r.final_fuel_mg;
  // The child gets the raw --set strings and the engine path, not the configuration built here,
  // and builds its own from them.
  const Reference ref = settled_reference(s.engine_file, s.library_file, inv.set, *data_dir, run_dir->path(),
                                            at_end.speed_rpm, at_end.fuel_mass_mg);
  print_response(r, run, ref);
  const std::vector<TransientRow> rows = transient_rows(run);
  if (!s.summary_file.empty()) {
    simulate::write_text(s.summary_file, summary_json(s.config, run, r, ref));
  }
  if (!s.out_dir.empty()) {
    // The plots come first and the tables are then put in front of them, so the list is complete
    // before anything is written. It makes 5 files, or 6 with --trace, and the count is printed
    // below.
    std::vector<std::pair<std::string, std::string>> files = plots(s.config, rows);
    files.insert(files.begin(), {{"transient.csv", transient_csv(rows)},
                                 {"summary.json", summary_json(s.config, run, r, ref)}});
    if (inv.trace) files.emplace_back("trace.csv", drive_trace_csv(run.drive_trace));
    for (const auto& [name, text] : files) {
      simulate::write_text((fs::path(s.out_dir) / name).string(), text);
    }
    std::cout << "Wrote " << files.size() << " files to " << s.out_dir << "\n";
  }
  return simulate::status_valid;
}

// Runs in three stages: prepare on the user's input, then library and --dir, then the drive. The
// middle stage stands outside both try blocks, so its exceptions reach the caller instead of
// becoming a bad-input status.
int run_transient(const Invocation& inv) {
  Setup s;
  try {
    prepare(inv, s);
  } catch (const Error& e) {
    return fail(e.what());
  }
  // A library that cannot be loaded, or a --dir that cannot be entered, is
  // the tool's failure (main.cpp); what follows is the command's.
  const Library library = load_library(inv);
  enter_dir(inv);
  try {
    return drive(inv, s, library);
  } catch (const DataFileError& e) {
    // A data-file error has its own exit status, so scripts can tell it from bad input. Its
    // handler stands before the one for Error, which would otherwise take it if the type derives
    // from Error.
    std::cerr << "enginecycle transient: " << e.what() << "\n";
    return data_file_status;
  } catch (const Error& e) {
    return fail(e.what());
  }
}

}  // namespace

// The exit statuses and file names in the help text repeat what run_transient, drive and plots do;
// a change there has to be carried over here by hand.
const Command transient_command{
    "transient",
    "transient [ENGINE_FILE] --profile FILE [--set KEY=VALUE ...] [--out DIR [--trace]] [--summary FILE]",
    "drive the engine through a speed and load profile over time",
    "Settles the engine at the profile's first row as simulate does, then follows\n"
    "the profile cycle by cycle: the crank turns at the profile's speed (imposed, as\n"
    "on a dynamometer), and each cylinder takes the fuel demanded at its own start\n"
    "of injection, at most what keeps its lambda at lambda_min_smoke with the air it\n"
    "trapped at intake valve closing (the smoke limiter). The turbocharger, the\n"
    "manifolds and the controllers move freely. Prints the time to 90 % of the\n"
    "final torque and boost, the overshoots, the lowest lambda and the final state\n"
    "against a settled run at the last row. Exit status: 0 done, 1 bad input,\n"
    "2 a library data-file error, 4 the start did not settle.\n"
    "  ENGINE_FILE     engine description, `key = value` lines (enginecycle help keys),\n"
    "                  or an engine data set as for simulate\n"
    "  --profile FILE  CSV with a header: time_s, speed_rpm and fuel_mass_mg (per\n"
    "                  cylinder and cycle) or load_percent (of full_load_fuel_table);\n"
    "                  linear between rows, a step is two rows at the same time\n"
    "  --set KEY=VALUE override one key of the description (repeatable)\n"
    "  --out DIR       write transient.csv (one row per firing), summary.json and\n"
    "                  the plots transient_torque.svg, transient_boost.svg and\n"
    "                  transient_lambda.svg into DIR\n"
    "  --trace         with --out: also write trace.csv, every integration step of\n"
    "                  the drive (cylinder 1, the plenums, the turbocharger) with\n"
    "                  its time and speed\n"
    "  --summary FILE  write the response figures as one JSON object to FILE\n"
    "  --dir DIR       directory of the data files (as for simulate)",
    option_library | option_dir | option_out | option_set | option_summary | option_profile | option_trace,
    run_transient,
};

}  // namespace ec::tool
