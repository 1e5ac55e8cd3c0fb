// `enginecycle simulate` end to end: the tool is run as a user runs it, on
// the built library and the example data, and its output files are read.
#include <gtest/gtest.h>


#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "map/inputs.h"
#include "model/config.h"
#include "model/settle.h"
#include "support/tempdir.h"
#include "support/units.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

using ectest::ToolRun;

using ectest::slurp;

fs::path examples() { return fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default"; }

// Runs `enginecycle simulate` on the example data with `args`.
ToolRun simulate(std::vector<std::string> args) {
  args.insert(args.begin(), {"simulate", "--dir", examples().string()});
  return ectest::run_tool(args);
}

// The summary as key -> raw value text.
std::map<std::string, std::string> read_json(const fs::path& p) { return ectest::read_summary(p); }

double number(const std::map<std::string, std::string>& kv, const std::string& key) {
  const auto it = kv.find(key);
  if (it == kv.end()) throw std::runtime_error("summary lacks " + key);
  return std::stod(it->second);
}

// A CSV file as rows of named columns; text fields (the reasons) read as NaN.
std::vector<std::map<std::string, double>> read_csv(const fs::path& p) {
  std::istringstream in(slurp(p));
  std::string line;
  std::vector<std::string> names;
  std::vector<std::map<std::string, double>> rows;
  if (std::getline(in, line)) names = ec::map::csv_fields(line).value();
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = ec::map::csv_fields(line).value();
    if (fields.size() != names.size()) throw std::runtime_error(p.string() + ": a row of another width: " + line);
    std::map<std::string, double> row;
    for (std::size_t i = 0; i < names.size(); ++i) {
      char* end = nullptr;
      const double x = std::strtod(fields[i].c_str(), &end);
      row[names[i]] = !fields[i].empty() && *end == '\0' ? x : std::nan("");
    }
    rows.push_back(row);
  }
  return rows;
}

// The header of a CSV file: its first line's fields.
std::vector<std::string> csv_header(const fs::path& p) {
  std::istringstream in(slurp(p));
  std::string line;
  std::getline(in, line);
  return ec::map::csv_fields(line).value();
}

// Well-formedness of an XML document (elements nest and close, attribute
// values are quoted, character references are known); returns the ids of
// every element that has one, or an error text.
struct XmlCheck {
  std::string error;
  std::vector<std::string> ids;
  std::map<std::string, std::string> points;  // id -> points attribute
};

XmlCheck check_xml(const std::string& doc) {
  XmlCheck r;
  std::vector<std::string> open;
  std::size_t i = 0, roots = 0;
  auto fail = [&](const std::string& what) {
    r.error = what + " at offset " + std::to_string(i);
    return r;
  };
  // Character data: no '<', and every '&' starts a known entity or a
  // character reference.
  auto text_ok = [](const std::string& t) {
    if (t.find('<') != std::string::npos) return false;
    for (std::size_t a = t.find('&'); a != std::string::npos; a = t.find('&', a + 1)) {
      const std::size_t semi = t.find(';', a);
      if (semi == std::string::npos) return false;
      const std::string ref = t.substr(a + 1, semi - a - 1);
      const bool named = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
      const bool decimal = ref.size() > 1 && ref[0] == '#' &&
                           ref.find_first_not_of("0123456789", 1) == std::string::npos;
      const bool hex = ref.size() > 2 && ref[0] == '#' && ref[1] == 'x' &&
                       ref.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
      if (!named && !decimal && !hex) return false;
    }
    return true;
  };
  if (doc.rfind("<?xml", 0) == 0) {
    i = doc.find("?>");
    if (i == std::string::npos) return fail("unterminated declaration");
    i += 2;
  }
  while (i < doc.size()) {
    const std::size_t lt = doc.find('<', i);
    const std::string text = doc.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
    if (!text_ok(text)) return fail("bad character data");
    if (open.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos) return fail("text outside the root");
    if (lt == std::string::npos) break;
    i = lt;
    const std::size_t gt = doc.find('>', i);
    if (gt == std::string::npos) return fail("unterminated tag");
    std::string tag = doc.substr(i + 1, gt - i - 1);
    i = gt + 1;
    if (!tag.empty() && tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return fail("mismatched </" + tag.substr(1) + ">");
      open.pop_back();
      continue;
    }
    const bool empty = !tag.empty() && tag.back() == '/';
    if (empty) tag.pop_back();
    const std::size_t name_end = tag.find_first_of(" \t\r\n");
    const std::string name = tag.substr(0, name_end);
    const bool name_ok = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                         std::all_of(name.begin(), name.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
                                  c == '.';
                         });
    if (!name_ok) return fail("bad element name");
    std::string rest = name_end == std::string::npos ? "" : tag.substr(name_end);
    // name="value" pairs, scanned by hand (a polyline's points run to many
    // thousands of characters).
    std::map<std::string, std::string> attrs;
    const auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.'; };
    std::size_t k = 0;
    const auto skip_blanks = [&] {
      while (k < rest.size() && std::isspace(static_cast<unsigned char>(rest[k]))) ++k;
    };
    for (skip_blanks(); k < rest.size(); skip_blanks()) {
      const std::size_t start = k;
      if (std::isdigit(static_cast<unsigned char>(rest[k])) || rest[k] == '-' || rest[k] == '.') break;
      while (k < rest.size() && name_char(rest[k])) ++k;
      const std::string key = rest.substr(start, k - start);
      skip_blanks();
      if (key.empty() || k >= rest.size() || rest[k] != '=') break;
      ++k;
      skip_blanks();
      // XML quotes attribute values with either quote mark
      if (k >= rest.size() || (rest[k] != '"' && rest[k] != '\'')) break;
      const std::size_t close = rest.find(rest[k], k + 1);
      if (close == std::string::npos) break;
      const std::string value = rest.substr(k + 1, close - k - 1);
      k = close + 1;
      if (!text_ok(value)) return fail("bad attribute value");
      if (!attrs.emplace(key, value).second) return fail("attribute given twice");
    }
    if (k < rest.size()) return fail("bad attributes in <" + name + ">");
    if (open.empty() && ++roots > 1) return fail("second root element");
    if (attrs.count("id")) {
      r.ids.push_back(attrs["id"]);
      if (attrs.count("points")) r.points[attrs["id"]] = attrs["points"];
    }
    if (!empty) open.push_back(name);
  }
  if (!open.empty()) return fail("unclosed <" + open.back() + ">");
  if (roots != 1) return fail("no root element");
  return r;
}

std::size_t point_count(const std::string& points) {
  std::istringstream s(points);
  std::size_t n = 0;
  for (std::string p; s >> p;) ++n;
  return n;
}

// The summary keys every caller may rely on.
const char* const contract_keys[] = {
    "settled", "valid", "reasons", "cycles", "limit_cycle_period", "speed_rpm", "fuel_mass_mg", "imep_bar",
    "bmep_bar", "fmep_bar", "amep_bar", "indicated_torque_Nm", "brake_torque_Nm", "indicated_power_kW", "brake_power_kW",
    "indicated_efficiency", "brake_efficiency", "bsfc_g_per_kWh", "lambda", "peak_pressure_bar",
    "boost_pressure_bar", "boost_temperature_K", "exhaust_pressure_bar", "turbine_inlet_temperature_K",
    "turbo_speed_rpm", "compressor_pressure_ratio", "compressor_corrected_speed_rps",
    "compressor_corrected_flow_m3_per_s", "compressor_mass_flow_kg_per_s", "compressor_efficiency", "turbine_pressure_ratio",
    "wastegate_opening", "turbine_area_m2", "ca50_deg", "mass_balance", "energy_balance", "wall_time_s"};

TEST(Simulate, DefaultEngineSettlesValidAtACalibratedBalancedPoint) {
  ectest::TempDir dir;
  const ToolRun r = simulate({"--out", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Settled after "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("to " + (dir.path / "out").string()), std::string::npos) << "the output directory is named";
  EXPECT_NE(r.out.find("p3/p2"), std::string::npos);

  const auto s = read_json(dir.path / "out" / "summary.json");
  for (const char* key : contract_keys) EXPECT_TRUE(s.count(key)) << "summary lacks " << key;
  EXPECT_EQ(s.at("settled"), "true");
  EXPECT_EQ(s.at("valid"), "true");
  EXPECT_EQ(s.at("reasons"), "[]");
  // Heavy-duty diesel: CA50 5-15 deg after firing TDC.
  const double ca50 = number(s, "ca50_deg") - 360;
  EXPECT_GE(ca50, 5);
  EXPECT_LE(ca50, 15);
  EXPECT_LT(std::fabs(number(s, "mass_balance")), 0.005);
  EXPECT_LT(std::fabs(number(s, "energy_balance")), 0.03);
  // Brake figures: bmep = imep - fmep - amep, power = torque times speed.
  EXPECT_NEAR(number(s, "bmep_bar"), number(s, "imep_bar") - number(s, "fmep_bar") - number(s, "amep_bar"), 1e-9);
  EXPECT_NEAR(number(s, "amep_bar"),
              number(s, "amep_pumps_bar") + number(s, "amep_fuel_pump_bar") + number(s, "amep_accessories_bar"), 1e-9);
  EXPECT_GT(number(s, "fmep_bar"), 0.5);
  EXPECT_LT(number(s, "fmep_bar"), 3);
  EXPECT_NEAR(number(s, "brake_power_kW"), number(s, "brake_torque_Nm") * 1800 * 2 * 3.141592653589793 / 60e3, 1e-6);
  EXPECT_GT(number(s, "bsfc_g_per_kWh"), 170);
  EXPECT_LT(number(s, "bsfc_g_per_kWh"), 260);

  const auto cycles = read_csv(dir.path / "out" / "cycles.csv");
  ASSERT_EQ(static_cast<double>(cycles.size()), number(s, "cycles"));
  auto last = cycles.back();
  EXPECT_EQ(last["valid"], 1);
  // The fuel burnt is the fuel injected (4 cylinders, 80 mg).
  EXPECT_NEAR(last["m_fuel_kg"], 4 * 80e-6, 0.01 * 4 * 80e-6);
  // Every flow leaves one volume and enters the next.
  for (const auto& c : cycles) EXPECT_LT(std::fabs(c.at("mass_residual_kg")), 1e-12) << "cycle " << c.at("cycle");
  const double vd = 3.141592653589793 / 4 * 0.11 * 0.11 * 0.135;
  EXPECT_NEAR(last["imep_bar"] * 1e5, last["work_J"] / (4 * vd), 1e-6 * last["imep_bar"] * 1e5);

  // The trace holds every step of the last cycle, and its peak is the
  // tracker's. The steps are 0.25 deg through the valve overlaps and up to
  // 2 deg elsewhere, each starting at a multiple of itself; together they
  // span 720 deg.
  const auto trace = read_csv(dir.path / "out" / "trace.csv");
  ASSERT_GT(trace.size(), 360u);
  ASSERT_LT(trace.size(), 2880u);
  EXPECT_EQ(trace.front().at("angle_deg"), 0.0);
  double span = 0;
  std::set<double> sizes;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const double from = trace[i].at("angle_deg");
    const double to = i + 1 < trace.size() ? trace[i + 1].at("angle_deg") : 720.0;
    const double step = to - from;
    span += step;
    sizes.insert(step);
    EXPECT_TRUE(step == 0.25 || step == 0.5 || step == 1 || step == 2) << step << " deg at " << from;
    EXPECT_EQ(std::fmod(from, step), 0.0) << step << " deg at " << from;
  }
  EXPECT_EQ(span, 720.0);
  EXPECT_EQ(sizes.size(), 4u);
  double p_peak = 0;
  for (const auto& row : trace) p_peak = std::max(p_peak, row.at("p_cyl1_bar"));
  EXPECT_NEAR(p_peak, last["p_max_bar"], 1e-9 * p_peak);
  // No chatter at valve overlap: the cylinder pressure turns at most at its
  // few real extrema from 690 to 40 deg, not from step to step (a turn
  // between changes of more than 1 mbar; a flat extremum may wobble below).
  std::vector<double> p_overlap;
  for (const auto& row : trace) {
    if (row.at("angle_deg") >= 690) p_overlap.push_back(row.at("p_cyl1_bar"));
  }
  for (const auto& row : trace) {
    if (row.at("angle_deg") <= 40) p_overlap.push_back(row.at("p_cyl1_bar"));
  }
  int turns = 0;
  for (std::size_t i = 2; i < p_overlap.size(); ++i) {
    const double before = p_overlap[i - 1] - p_overlap[i - 2], after = p_overlap[i] - p_overlap[i - 1];
    if (before * after < 0 && std::fabs(before) > 1e-3 && std::fabs(after) > 1e-3) ++turns;
  }
  EXPECT_LE(turns, 8) << "of " << p_overlap.size() << " steps";
}

// Firing peak against the motored peak at the same boost, and the default
// steps against a fixed step of 0.05 deg.
TEST(Simulate, DefaultPointBurnsHardEnoughAndItsStepHasConverged) {
  ectest::TempDir dir;
  ASSERT_EQ(simulate({"--summary", "fired.json"}).status, 0);
  const auto fired = read_json(dir.path / "fired.json");
  const std::string boost = std::to_string(number(fired, "boost_pressure_bar") * 1e5);
  // A held boost without fuel is no state the turbine could keep: invalid, but it runs.
  const ToolRun m = simulate({"--set", "fuel_mass_mg=0", "--set", "turbo_mode=fixed_boost", "--set",
                              "boost_pressure=" + boost, "--summary", "motored.json"});
  ASSERT_EQ(m.status, 3) << m.out;
  const auto motored = read_json(dir.path / "motored.json");
  EXPECT_NEAR(number(motored, "boost_pressure_bar"), number(fired, "boost_pressure_bar"), 0.01);
  EXPECT_GE(number(fired, "peak_pressure_bar") / number(motored, "peak_pressure_bar"), 1.15);

  // The integration at the start of injection the CA50 controller found
  // (CA50 from steps of 2 deg moves it by a fraction of a degree).
  const std::string soi = std::to_string(number(fired, "injection_start_deg"));
  const std::vector<std::string> fixed_start = {"--set", "ca50_target_deg=none", "--set", "injection_start=" + soi};
  auto args = fixed_start;
  args.insert(args.end(), {"--summary", "held.json"});
  ASSERT_EQ(simulate(args).status, 0);
  args = fixed_start;
  args.insert(args.end(), {"--set", "crank_step=0.05", "--set", "coarse_steps=1", "--summary", "fine.json"});
  ASSERT_EQ(simulate(args).status, 0);
  // Fine steps through the overlaps only, 2 deg elsewhere, the valve flows
  // solved at each step's end: the air as well as the work.
  const auto held = read_json(dir.path / "held.json");
  const auto fine = read_json(dir.path / "fine.json");
  for (const char* key : {"imep_bar", "peak_pressure_bar", "lambda", "boost_pressure_bar"}) {
    EXPECT_NEAR(number(held, key), number(fine, key), 0.002 * number(fine, key)) << key;
  }
}

// Every column of trace.csv and cycles.csv and every summary key names its
// unit, and the files agree where they show the same figure: cycles.csv's
// last row is the summary's cycle, in the same units to the bit.
TEST(Simulate, EveryColumnAndSummaryKeyNamesItsUnit) {
  ectest::TempDir dir;
  ASSERT_EQ(simulate({"--set", "max_cycles=3", "--out", "o"}).status, 4);
  // the rule refuses the names that carried no unit or an ambiguous one
  EXPECT_EQ(ectest::names_without_unit({"imep_Pa", "p_cyl1", "mdot_turbine_kg_s", "compressor_map_flow_m3s"}).size(),
            4u);
  const auto summary = read_json(dir.path / "o" / "summary.json");
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary) keys.push_back(key);
  for (const char* file : {"trace.csv", "cycles.csv"}) {
    EXPECT_EQ(ectest::names_without_unit(csv_header(dir.path / "o" / file)), std::vector<std::string>{}) << file;
  }
  EXPECT_EQ(ectest::names_without_unit(keys), std::vector<std::string>{}) << "summary.json";

  const auto last = read_csv(dir.path / "o" / "cycles.csv").back();
  const std::pair<const char*, const char*> same[] = {
      {"imep_bar", "imep_bar"},         {"bmep_bar", "bmep_bar"},
      {"fmep_bar", "fmep_bar"},         {"p_max_bar", "peak_pressure_bar"},
      {"T_max_K", "peak_temperature_K"}, {"boost_bar", "boost_pressure_bar"},
      {"p_exhaust_bar", "exhaust_pressure_bar"}, {"lambda", "lambda"},
      {"air_filter_drop_kPa", "air_filter_drop_kPa"}, {"aftertreatment_drop_kPa", "aftertreatment_drop_kPa"},
      {"compressor_corrected_flow_m3_per_s", "compressor_corrected_flow_m3_per_s"},
  };
  for (const auto& [column, key] : same) EXPECT_EQ(last.at(column), number(summary, key)) << column;
  // a pressure a person reads is in bar
  EXPECT_GT(last.at("boost_bar"), 1);
  EXPECT_LT(last.at("boost_bar"), 5);
}

// trace.csv holds every cylinder in columns of its own: cylinder K's own
// angle lies its firing-order share of 720 deg behind cylinder 1's, its
// pressure peaks just after its own firing TDC, and the cylinders, all
// with the same fuel, run the same settled cycle.
TEST(Simulate, TraceHoldsEveryCylinderAtItsOwnAngle) {
  ectest::TempDir dir;
  struct Engine {
    int cylinders;
    std::vector<int> firing_order;
  };
  // Six cylinders run on two library instances and hold more than four
  // cylinders' flows per step.
  const Engine engines[] = {{4, {1, 3, 4, 2}}, {3, {1, 3, 2}}, {2, {2, 1}}, {6, {1, 5, 3, 6, 2, 4}}};
  for (const Engine& e : engines) {
    std::string order;
    for (const int k : e.firing_order) order += (order.empty() ? "" : " ") + std::to_string(k);
    const std::string out = "cyl" + std::to_string(e.cylinders);
    const ToolRun r = simulate({"--set", "cylinders=" + std::to_string(e.cylinders), "--set",
                                "firing_order=" + order, "--out", out});
    ASSERT_TRUE(r.status == 0 || r.status == 3) << r.out << r.err;
    const auto header = csv_header(dir.path / out / "trace.csv");
    const auto has = [&](const std::string& c) { return std::find(header.begin(), header.end(), c) != header.end(); };
    EXPECT_FALSE(has("p_cyl" + std::to_string(e.cylinders + 1) + "_bar")) << out;
    const auto trace = read_csv(dir.path / out / "trace.csv");
    ASSERT_FALSE(trace.empty());
    const auto position = [&](int k) {
      return std::find(e.firing_order.begin(), e.firing_order.end(), k) - e.firing_order.begin();
    };
    std::vector<double> peaks, outflows;
    for (int k = 1; k <= e.cylinders; ++k) {
      const std::string K = std::to_string(k);
      ASSERT_TRUE(has("p_cyl" + K + "_bar") && has("mdot_exhaust_valve_cyl" + K + "_kg_per_s")) << out << " " << K;
      const double lag = 720.0 / e.cylinders * static_cast<double>(position(k) - position(1));
      double peak = 0, peak_angle = 0, outflow = 0;
      for (const auto& row : trace) {
        const double own = row.at("angle_cyl" + K + "_deg");
        outflow = std::max(outflow, row.at("mdot_exhaust_valve_cyl" + K + "_kg_per_s"));
        EXPECT_NEAR(std::fmod(row.at("angle_deg") - lag + 1440, 720), own, 1e-9) << out << " cylinder " << K;
        if (row.at("p_cyl" + K + "_bar") > peak) {
          peak = row.at("p_cyl" + K + "_bar");
          peak_angle = own;
        }
      }
      EXPECT_GT(peak_angle, 360) << out << " cylinder " << K;
      EXPECT_LT(peak_angle, 380) << out << " cylinder " << K;
      peaks.push_back(peak);
      outflows.push_back(outflow);
    }
    for (const double p : peaks) EXPECT_NEAR(p, peaks.front(), 1e-3 * peaks.front()) << out;
    // Each cylinder's own exhaust valve: alike cylinders blow down alike.
    for (const double m : outflows) EXPECT_NEAR(m, outflows.front(), 0.02 * outflows.front()) << out;
  }
}

// Where the step changes, the heat-release rate and the valve flows of the
// trace go on as they did: the change across the switch, and the one right
// after it, stay within 1.5 times the change between the neighbouring steps
// of the same size (plus 1 % of the quantity's range over the cycle, for
// flat stretches). The steps are coarse outside the valve overlaps, through
// single open valves; with the earlier steps only a one-cylinder engine, whose
// valves stay shut long enough, takes coarse steps.
TEST(Simulate, TraceIsContinuousAcrossEveryChangeOfStep) {
  ectest::TempDir dir;
  const std::vector<std::vector<std::string>> points = {
      {"--set", "cylinders=1", "--set", "firing_order=1"},
      {"--set", "cylinders=1", "--set", "firing_order=1", "--set", "speed_rpm=2400", "--set", "coarse_steps=3"},
      {"--set", "speed_rpm=2400", "--set", "fuel_mass_mg=120"},
      // the earlier steps: 0.5 deg wherever a valve is open, coarse steps only with every valve shut, the
      // mean of both stages' valve flows
      {"--set", "cylinders=1", "--set", "firing_order=1", "--set", "crank_step=0.5", "--set", "coarse_steps=4", "--set",
       "coarse_steps_when=valves_shut", "--set", "valve_flows=stage_mean"},
  };
  for (std::size_t p = 0; p < points.size(); ++p) {
    std::vector<std::string> args = points[p];
    const std::string out = "point" + std::to_string(p);
    args.insert(args.end(), {"--out", out});
    const ToolRun r = simulate(args);
    ASSERT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.out << r.err;
    const auto trace = read_csv(dir.path / out / "trace.csv");
    const std::size_t n = trace.size();
    std::vector<double> h(n);
    for (std::size_t i = 0; i < n; ++i) {
      h[i] = (i + 1 < n ? trace[i + 1].at("angle_deg") : 720.0) - trace[i].at("angle_deg");
    }
    int switches = 0;
    for (std::size_t i = 2; i + 2 < n; ++i) switches += h[i - 1] != h[i];
    EXPECT_GE(switches, 2) << "point " << p << " takes coarse steps";
    for (const char* column : {"hrr_cyl1_J_per_deg", "mdot_intake_valve_cyl1_kg_per_s", "mdot_exhaust_valve_cyl1_kg_per_s"}) {
      std::vector<double> f(n);
      for (std::size_t i = 0; i < n; ++i) f[i] = trace[i].at(column);
      const double floor = 0.01 * (*std::max_element(f.begin(), f.end()) - *std::min_element(f.begin(), f.end()));
      for (std::size_t i = 2; i + 2 < n; ++i) {
        if (h[i - 1] == h[i]) continue;
        if (h[i - 2] == h[i - 1]) {
          EXPECT_LE(std::fabs(f[i] - f[i - 1]), 1.5 * std::fabs(f[i - 1] - f[i - 2]) + floor)
              << column << " across the change of step at " << trace[i].at("angle_deg") << " deg, point " << p;
        }
        if (h[i + 1] == h[i]) {
          EXPECT_LE(std::fabs(f[i + 1] - f[i]), 1.5 * std::fabs(f[i + 2] - f[i + 1]) + floor)
              << column << " after the change of step at " << trace[i].at("angle_deg") << " deg, point " << p;
        }
      }
    }
  }
}

// Over the operating range every point either settles valid or says why
// not, by its exit status and in its summary.
TEST(Simulate, OperatingRangeIsValidOrReportedInvalidWithItsReason) {
  struct Case {
    std::vector<std::string> set;
    int status;
    const char* reason;  // part of the first reason; empty when valid
  };
  const Case cases[] = {
      {{"speed_rpm=1800", "fuel_mass_mg=50"}, 0, ""},
      {{"speed_rpm=2600", "fuel_mass_mg=20"}, 0, ""},
      {{"speed_rpm=2600", "fuel_mass_mg=50"}, 0, ""},
      // the boost pulses carry the compressor past the measured surge line
      {{"speed_rpm=1000", "fuel_mass_mg=150"}, 3, "compressor surge"},
      // without the wastegate the shaft runs away above the fastest line
      {{"speed_rpm=2600", "fuel_mass_mg=110", "boost_control=none"}, 3, "above the map's fastest line"},
      // the wastegate holds the boost of that point
      {{"speed_rpm=2600", "fuel_mass_mg=110"}, 0, ""},
      // the variable turbine area opens and holds the boost of a point that would run away
      {{"speed_rpm=2600", "fuel_mass_mg=80", "boost_control=vtg", "boost_pressure=2.6e5", "boost_target_table=none"}, 0, ""},
      // closed at low speed it raises the boost into surge
      {{"speed_rpm=1000", "fuel_mass_mg=150", "boost_control=vtg", "boost_pressure=2.4e5", "boost_target_table=none"},
       3, "compressor surge"},
      // nor can a small wastegate, fully open, hold the boost at high speed and full load
      {{"speed_rpm=2600", "fuel_mass_mg=120", "wastegate_area=0.0001"}, 3, "with the wastegate fully open"},
      // a held boost the turbine cannot drive
      {{"turbo_mode=fixed_boost", "boost_pressure=3.0e5"}, 3, "the turbine cannot drive the held boost of 3.000 bar"},
  };
  for (const auto& c : cases) {
    ectest::TempDir dir;
    std::vector<std::string> args;
    std::string what;
    for (const auto& kv : c.set) {
      args.insert(args.end(), {"--set", kv});
      what += kv + " ";
    }
    args.insert(args.end(), {"--summary", "s.json"});
    const ToolRun r = simulate(args);
    ASSERT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
    const auto s = read_json(dir.path / "s.json");
    EXPECT_EQ(s.at("settled"), c.status == 4 ? "false" : "true") << what;
    if (c.status == 0) {
      EXPECT_EQ(s.at("valid"), "true") << what;
      EXPECT_EQ(s.at("reasons"), "[]") << what;
      EXPECT_LT(number(s, "turbo_speed_rpm"), number(s, "turbo_speed_limit_rpm")) << what;
      EXPECT_LT(std::fabs(number(s, "mass_balance")), 0.005) << what;
      EXPECT_LT(std::fabs(number(s, "energy_balance")), 0.03) << what;
    } else {
      EXPECT_EQ(s.at("valid"), "false") << what;
      EXPECT_NE(s.at("reasons").find(c.reason), std::string::npos) << what << s.at("reasons");
      EXPECT_NE(r.out.find("INVALID operating point"), std::string::npos) << what;
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << what;
    }
  }
}

// A fuel mass meant in grams leaves no brake output: invalid with that
// reason and no BSFC, and it warns, as does one beyond the smoke limit; the
// default point and a motored run do not warn. Three cycles show it.
TEST(Simulate, ImplausibleFuelMassesWarnAndNoBrakeOutputIsInvalid) {
  struct Case {
    const char* fuel;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"fuel_mass_mg=0.08", "warning: fuel_mass_mg = 0.08 gives lambda"},
      {"fuel_mass_mg=250", "richer than the smoke limit"},
      {"fuel_mass_mg=80", ""},
      {"fuel_mass_mg=0", ""},
  };
  for (const Case& c : cases) {
    ectest::TempDir dir;
    const ToolRun r = simulate({"--set", c.fuel, "--set", "max_cycles=3", "--summary", "s.json"});
    ASSERT_EQ(r.status, 4) << c.fuel << r.err;
    if (*c.warning) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.fuel << "\ngot: " << r.err;
    } else {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.fuel << "\ngot: " << r.err;
    }
  }
  ectest::TempDir dir;
  const ToolRun grams = simulate({"--set", "fuel_mass_mg=0.08", "--set", "max_cycles=3", "--summary", "s.json"});
  EXPECT_NE(grams.err.find("leaner than an engine runs even at idle"), std::string::npos) << grams.err;
  const auto s = read_json(dir.path / "s.json");
  ASSERT_LT(number(s, "bmep_bar"), 0);
  EXPECT_NE(s.at("reasons").find("no brake output: BMEP -"), std::string::npos) << s.at("reasons");
  EXPECT_NE(grams.out.find("does not cover friction"), std::string::npos) << grams.out;
  EXPECT_NE(grams.out.find("BSFC none (no brake output)"), std::string::npos) << grams.out;
}

// A controller's target is a limit: where the turbocharger cannot reach it,
// the wastegate stays shut and the point runs as if it had none.
TEST(Simulate, ShutWastegateBelowItsTargetIsValidAndChangesNothing) {
  ectest::TempDir dir;
  ASSERT_EQ(simulate({"--set", "boost_control=wastegate", "--set", "boost_pressure=3.0e5", "--set",
                      "boost_target_table=none", "--summary", "wg.json"})
                .status,
            0);
  ASSERT_EQ(simulate({"--summary", "none.json"}).status, 0);
  auto wg = read_json(dir.path / "wg.json");
  auto none = read_json(dir.path / "none.json");
  EXPECT_EQ(number(wg, "wastegate_opening"), 0);
  EXPECT_LT(number(wg, "boost_pressure_bar"), 2.9);
  for (auto* s : {&wg, &none}) {
    s->erase("wall_time_s");
    s->erase("wall_time_per_cycle_s");
  }
  EXPECT_EQ(wg, none);
}

TEST(Simulate, UnsettledRunExitsFourWithItsSummary) {
  ectest::TempDir dir;
  const ToolRun r = simulate({"--set", "max_cycles=3", "--summary", "s.json"});
  EXPECT_EQ(r.status, 4);
  const auto s = read_json(dir.path / "s.json");
  EXPECT_EQ(s.at("settled"), "false");
  EXPECT_EQ(s.at("valid"), "false");
  EXPECT_NE(s.at("reasons").find("not settled within 3 cycles"), std::string::npos);
  EXPECT_EQ(number(s, "cycles"), 3);
  // --summary alone writes that one file and nothing else
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Figures that repeat every few cycles are a limit cycle, not a settled
// point; steady convergence is neither.
TEST(SettleTest, DetectsLimitCyclesAndConvergence) {
  const auto history = [](std::vector<double> imep) {
    std::vector<ec::model::CycleFigures> cs;
    for (double v : imep) {
      ec::model::CycleFigures f;
      f.imep = v;
      f.boost = 2e5;
      f.turbo_rpm = 9e4;
      f.lambda = 2;
      cs.push_back(f);
    }
    return cs;
  };
  std::vector<double> period3, steady, drifting;
  for (int i = 0; i < 15; ++i) {
    period3.push_back(13e5 * (1 + 0.01 * (i % 3)));
    steady.push_back(13e5 * (1 + 0.5 * std::pow(0.3, i)));
    drifting.push_back(13e5 * (1 + 0.01 * i));
  }
  EXPECT_EQ(ec::model::limit_cycle_period(history(period3), 1e-3), 3);
  EXPECT_FALSE(ec::model::settled(history(period3), 1e-3));
  EXPECT_EQ(ec::model::limit_cycle_period(history(steady), 1e-3), 0);
  EXPECT_TRUE(ec::model::settled(history(steady), 1e-3));
  EXPECT_EQ(ec::model::limit_cycle_period(history(drifting), 1e-3), 0);
  EXPECT_FALSE(ec::model::settled(history(drifting), 1e-3));
  // a quiet run whose plenums still fill has not settled
  auto filling = history(steady);
  for (auto& f : filling) f.mass_balance = -0.01;
  EXPECT_FALSE(ec::model::settled(filling, 1e-3));
  // a slow decay that changes by less than the tolerance per cycle but is
  // still four such changes away from its end has not settled
  std::vector<double> slow;
  for (int i = 0; i < 11; ++i) slow.push_back(13e5 * (1 + 0.02 * std::pow(0.8, i)));
  for (int i = 8; i <= 10; ++i) ASSERT_LT(std::fabs(slow[i] - slow[i - 1]), 1e-3 * slow[i]);
  EXPECT_FALSE(ec::model::settled(history(slow), 1e-3));
}

// The distance a figure still has to go, from its last three changes.
TEST(SettleTest, RemainingShareExtrapolatesTheGeometricDecay) {
  const auto series = [](double a, double r) {
    std::vector<double> x;
    for (int k = 0; k < 4; ++k) x.push_back(1 + a * std::pow(r, k));
    return x;
  };
  struct Case {
    const char* what;
    std::vector<double> x;
    double at_least, at_most;  // bounds of the share
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      // exact geometric decay: the remaining change a r^3 of the value 1 + a r^3
      {"r = 0.8", series(0.01, 0.8), 0.01 * 0.512 / 1.00512 * (1 - 1e-9), 0.01 * 0.512 / 1.00512 * (1 + 1e-9)},
      {"r = 0.3", series(0.01, 0.3), 0.01 * 0.027 / 1.00027 * (1 - 1e-9), 0.01 * 0.027 / 1.00027 * (1 + 1e-9)},
      // alternating: never less than the true remaining change
      {"r = -0.5", series(0.01, -0.5), 0.01 * 0.125 / 0.99875, 0.01},
      // the slower of two ratios counts
      {"slowing", {1.0, 1.01, 1.015, 1.0195}, 0.0045 * 0.9 / 0.1 / 1.0195 * (1 - 1e-9), 0.0045 * 0.9 / 0.1 / 1.0195 * (1 + 1e-9)},
      {"linear drift", {1.0, 1.001, 1.002, 1.003}, inf, inf},
      {"slow drift of a fifth of the tolerance", {1.0, 1.0 + 2e-4, 1.0 + 4e-4, 1.0 + 6e-4}, inf, inf},
      {"drift far below the tolerance", {1.0, 1.0 + 2e-6, 1.0 + 4e-6, 1.0 + 6e-6}, 0, 1e-5},
      // a band as wide as its largest change
      {"wander", {1.0, 1.0 + 2e-4, 1.0 - 1e-4, 1.0 + 1e-4}, 3e-4 / 1.0001 * (1 - 1e-9), 3e-4 / 1.0001 * (1 + 1e-9)},
      {"too few cycles", {1.0, 1.001, 1.0015}, inf, inf},
  };
  for (const Case& c : cases) {
    const double share = ec::model::remaining_share(c.x, 1e-3);
    EXPECT_GE(share, c.at_least) << c.what;
    EXPECT_LE(share, c.at_most) << c.what;
  }
  // The shaft jumps by the change still to come of a geometric decay, and
  // not when its changes do not decay with one ratio.
  const auto shaft = [](std::vector<double> rpm) {
    std::vector<ec::model::CycleFigures> cs(rpm.size());
    for (std::size_t i = 0; i < rpm.size(); ++i) cs[i].turbo_rpm = rpm[i];
    return ec::model::shaft_speed_jump(cs);
  };
  EXPECT_NEAR(shaft({89000, 89300, 89510, 89657}), 343, 1e-6);
  EXPECT_EQ(shaft({90000, 90300, 90000, 90300}), 0);
  EXPECT_EQ(shaft({90000, 90100, 90200, 90300}), 0);
}

// Settled means converged: at three points the settled figures lie within
// 0.05 % of those of a run taken on until its figures change by no more than
// 1e-6 of their value (or repeat in a limit cycle that small).
TEST(Simulate, SettledFiguresLieWithinFiveHundredthsOfAPercentOfTheirEnd) {
  ectest::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> points = {{"1800", "80"}, {"2200", "55"}, {"2600", "20"}};
  for (const auto& [speed, fuel] : points) {
    const std::vector<std::string> point = {"--set", "speed_rpm=" + speed, "--set", "fuel_mass_mg=" + fuel};
    std::vector<std::string> args = point;
    args.insert(args.end(), {"--summary", "settled.json"});
    ASSERT_EQ(simulate(args).status, 0) << speed << " rpm";
    args = point;
    args.insert(args.end(), {"--set", "settle_tolerance=1e-6", "--set", "max_cycles=400", "--summary", "end.json"});
    const ToolRun end_run = simulate(args);
    ASSERT_TRUE(end_run.status == 0 || end_run.status == 4) << end_run.out;
    const auto settled = read_json(dir.path / "settled.json");
    const auto end = read_json(dir.path / "end.json");
    ASSERT_GT(number(end, "cycles"), number(settled, "cycles") + 10) << "the reference runs on";
    for (const char* key : {"imep_bar", "boost_pressure_bar", "turbo_speed_rpm", "lambda"}) {
      EXPECT_NEAR(number(settled, key), number(end, key), 5e-4 * number(end, key)) << speed << " rpm, " << key;
    }
  }
}

// The model's trends: a few pairs of short runs.
TEST(Simulate, TrendsHaveTheRightSign) {
  ectest::TempDir dir;
  const auto run = [](const std::string& name, std::vector<std::string> set) {
    std::vector<std::string> args{"--set", "max_cycles=12"};
    for (const auto& kv : set) args.insert(args.end(), {"--set", kv});
    args.insert(args.end(), {"--summary", name});
    const ToolRun r = simulate(args);
    EXPECT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << name << r.err;
    return read_json(name);
  };
  const auto early = run("early.json", {"turbo_mode=fixed_boost", "boost_pressure=2.2e5", "ca50_target_deg=none",
                                        "injection_start=346"});
  const auto late = run("late.json", {"turbo_mode=fixed_boost", "boost_pressure=2.2e5", "ca50_target_deg=none",
                                      "injection_start=356"});
  EXPECT_GT(number(early, "indicated_efficiency"), number(late, "indicated_efficiency"));
  const auto low_cr = run("cr15.json", {"turbo_mode=fixed_boost", "boost_pressure=2.2e5", "compression_ratio=15"});
  const auto high_cr = run("cr19.json", {"turbo_mode=fixed_boost", "boost_pressure=2.2e5", "compression_ratio=19"});
  EXPECT_GT(number(high_cr, "peak_pressure_bar"), number(low_cr, "peak_pressure_bar"));
  const auto slow = run("slow.json", {"speed_rpm=1400"});
  const auto fast = run("fast.json", {"speed_rpm=2200"});
  const auto burn = [](const auto& s) { return number(s, "ca90_deg") - number(s, "ca10_deg"); };
  EXPECT_GT(burn(fast), burn(slow));
}

// Runs simulate with --set for each of `set`, writing the summary to `name`
// (and, with `out`, the files to that directory); the exit status and the summary.
struct SummaryRun {
  int status = 0;
  std::string out;
  std::map<std::string, std::string> summary;
};

SummaryRun run_with(const std::string& name, const std::vector<std::string>& set, const std::string& out = "") {
  std::vector<std::string> args;
  for (const auto& kv : set) args.insert(args.end(), {"--set", kv});
  args.insert(args.end(), {"--summary", name});
  if (!out.empty()) args.insert(args.end(), {"--out", out});
  const ToolRun r = simulate(args);
  return {r.status, r.out + r.err, read_json(name)};
}

// The CA50 controller settles on its target at points across the map, and
// where the target would pass the peak-pressure limit it holds the limit
// and says so.
TEST(Simulate, Ca50TargetIsReachedWithinThePeakPressureLimit) {
  ectest::TempDir dir;
  struct Case {
    std::vector<std::string> set;
    double target_atdc;
    bool pressure_limited;
  };
  const Case cases[] = {
      {{"ca50_target_deg=6"}, 6, false},
      {{"ca50_target_deg=12", "speed_rpm=2200", "fuel_mass_mg=40"}, 12, false},
      {{"ca50_target_deg=8", "speed_rpm=2000", "fuel_mass_mg=80"}, 8, false},
      // the default point's peak is 134 bar at CA50 9 deg after TDC
      {{"ca50_target_deg=9", "peak_pressure_limit_bar=120"}, 9, true},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& kv : c.set) what += kv + " ";
    const SummaryRun r = run_with("s.json", c.set);
    ASSERT_TRUE(r.status == 0 || r.status == 3) << what << r.out;
    const auto& s = r.summary;
    EXPECT_EQ(s.at("settled"), "true") << what;
    EXPECT_EQ(s.at("injection_timing"), "\"ca50_target\"") << what;
    EXPECT_EQ(s.at("timing_pressure_limited"), c.pressure_limited ? "true" : "false") << what;
    const double ca50 = number(s, "ca50_after_tdc_deg");
    if (c.pressure_limited) {
      EXPECT_LE(number(s, "peak_pressure_bar"), 120 * 1.01) << what;
      EXPECT_GT(ca50, c.target_atdc + 1) << what;
      EXPECT_NE(r.out.find("held back by the peak-pressure limit of 120 bar"), std::string::npos) << what;
    } else {
      EXPECT_NEAR(ca50, c.target_atdc, 0.2) << what;
    }
    // the start moved from injection_start, and the one used is reported
    EXPECT_NE(number(s, "injection_start_deg"), 348) << what;
  }
}

// A start of injection into a charge the heat release cannot light, or
// lights only at its cap on the ignition delay, is invalid and says why.
TEST(Simulate, AStartOfInjectionThatCannotIgniteIsInvalidWithItsReason) {
  ectest::TempDir dir;
  struct Case {
    double soi;
    const char* reason;  // empty: no ignition reason
  };
  const Case cases[] = {
      {316, "no ignition: at the start of injection (316.0 deg)"},
      {330, "reaches the heat-release model's cap of 20 deg"},
      // from 330 to 338 deg a later start burns earlier: CA10 falls as the start moves later
      {334, "shortens faster than the crank turns: a later start would burn earlier"},
      {340, ""},
      {348, ""},
  };
  for (const auto& c : cases) {
    const std::string soi = std::to_string(c.soi);
    const SummaryRun r = run_with("s.json", {"ca50_target_deg=none", "injection_start=" + soi, "max_cycles=20"});
    const auto& s = r.summary;
    EXPECT_NEAR(number(s, "injection_start_deg"), c.soi, 1e-9);
    if (*c.reason) {
      EXPECT_EQ(s.at("valid"), "false") << soi;
      EXPECT_NE(s.at("reasons").find(c.reason), std::string::npos) << soi << ": " << s.at("reasons");
    } else {
      EXPECT_EQ(s.at("reasons").find("ignit"), std::string::npos) << s.at("reasons");
    }
  }
  // the reversed delays are those whose start of combustion comes earlier
  // than that of the start 2 deg later
  const auto ca10 = [](double soi) {
    const std::string name = "ca10_" + std::to_string(soi) + ".json";
    return number(run_with(name, {"ca50_target_deg=none", "injection_start=" + std::to_string(soi), "max_cycles=20"})
                      .summary,
                  "ca10_deg");
  };
  EXPECT_GT(ca10(334), ca10(336));
  EXPECT_LT(ca10(340), ca10(342));
  // without ignition nothing burns
  const SummaryRun cold = run_with("cold.json", {"ca50_target_deg=none", "injection_start=316", "max_cycles=20"});
  EXPECT_LT(number(cold.summary, "imep_bar"), 0.5);
}

// The start of injection from the engine file's timing table.
TEST(Simulate, TimingTableGivesTheStartOfItsPoint) {
  ectest::TempDir dir;
  const SummaryRun r = run_with(
      "s.json", {"ca50_target_deg=none", "speed_rpm=1500", "fuel_mass_mg=70",
                 "injection_timing_table=rpm 1000 2000; mg 60 80; 350 346; 352 344"});
  EXPECT_NEAR(number(r.summary, "injection_start_deg"), 348, 1e-9);  // the middle of the cell
  EXPECT_EQ(r.summary.at("injection_timing"), "\"table\"");
  EXPECT_NE(r.out.find("from the timing table"), std::string::npos) << r.out;
}

// The pressure drops of the gas path sit where they belong, with their
// sign and the size of their law, and the books still close.
TEST(Simulate, GasPathLossesAndWallHeatAreBookedWithTheirSignAndSize) {
  ectest::TempDir dir;
  // turbo_mode=fixed_boost keeps the compressor clear of its map's edges
  const std::vector<std::string> base = {"turbo_mode=fixed_boost", "boost_pressure=2.1e5", "ca50_target_deg=none"};
  const SummaryRun lossy = run_with("lossy.json", base, "lossy");
  std::vector<std::string> free_path = base;
  free_path.insert(free_path.end(), {"air_filter_pressure_drop=0", "cooler_pressure_drop=0",
                                     "aftertreatment_back_pressure=0"});
  const SummaryRun clean = run_with("clean.json", free_path);
  const auto& s = lossy.summary;
  const auto last = read_csv(dir.path / "lossy" / "cycles.csv").back();
  const double p_amb = 1e5;

  // each drop follows dp_ref (mdot / mdot_ref)^2 rho_ref / rho at the cycle's flow
  const double m_air = number(s, "compressor_mass_flow_kg_per_s");
  const double rho_amb = p_amb / (287.1 * 298);
  EXPECT_NEAR(number(s, "air_filter_drop_kPa"), 2.0 * std::pow(m_air / 0.25, 2) * 1.17 / rho_amb,
              0.02 * number(s, "air_filter_drop_kPa"));
  for (const char* key : {"air_filter_drop_kPa", "cooler_drop_kPa", "aftertreatment_drop_kPa"}) {
    EXPECT_GT(number(s, key), 0.3) << key;
    EXPECT_LT(number(s, key), 20) << key;
    EXPECT_EQ(number(clean.summary, key), 0) << key;
  }
  // the compressor works from below ambient to above the plenum; the turbine
  // expands to above ambient
  const double p2_p1 = (number(s, "boost_pressure_bar") + number(s, "cooler_drop_kPa") * 1e-2) /
                       (1 - number(s, "air_filter_drop_kPa") * 1e-2);
  EXPECT_NEAR(number(s, "compressor_pressure_ratio"), p2_p1, 0.01 * p2_p1);
  EXPECT_GT(number(s, "compressor_pressure_ratio"), number(s, "boost_pressure_bar"));
  EXPECT_NEAR(number(s, "turbine_outlet_pressure_bar"), 1 + number(s, "aftertreatment_drop_kPa") * 1e-2, 1e-9);
  EXPECT_NEAR(number(s, "turbine_pressure_ratio"),
              number(s, "exhaust_pressure_bar") / number(s, "turbine_outlet_pressure_bar"), 1e-9);
  EXPECT_NEAR(number(clean.summary, "turbine_outlet_pressure_bar"), 1, 1e-12);
  // the same boost costs more exhaust pressure and more pumping work
  EXPECT_GT(number(s, "exhaust_pressure_bar"), number(clean.summary, "exhaust_pressure_bar"));
  EXPECT_LT(number(s, "brake_efficiency"), number(clean.summary, "brake_efficiency"));

  // the wall heat is the sum over its surfaces, the hottest surface takes
  // the least per unit area, and the balances close
  EXPECT_NEAR(last.at("wall_heat_J"), last.at("wall_heat_piston_J") + last.at("wall_heat_head_J") +
                                         last.at("wall_heat_liner_J"),
              1e-9 * last.at("wall_heat_J"));
  for (const char* key : {"wall_heat_piston_J", "wall_heat_head_J", "wall_heat_liner_J"}) EXPECT_GT(last.at(key), 0);
  EXPECT_LT(last.at("wall_heat_piston_J") / 1.4, last.at("wall_heat_head_J"));
  EXPECT_LT(std::fabs(number(s, "energy_balance")), 0.005);
  EXPECT_LT(std::fabs(number(s, "mass_balance")), 0.005);
}

// The auxiliaries come off the indicated work and touch nothing else: an
// accessory of 10 kW takes exactly 10 kW of brake power and leaves the
// cycle as it is. Below full combustion efficiency the heat released per kg
// of fuel that entered the charge scales with it, the whole fuel still
// enters (the mass balance closes), the energy balance closes against the
// heat released, efficiencies refer to the whole heating value, and the
// burnt-fuel check counts the whole mass: 0.95 is below its 97 % and valid.
TEST(Simulate, AuxiliariesAndUnreleasedFuelAreBookedWhereTheyBelong) {
  ectest::TempDir dir;
  const std::vector<std::string> base = {"turbo_mode=fixed_boost", "boost_pressure=2.1e5", "ca50_target_deg=none"};
  const auto with = [&](const std::string& kv) {
    std::vector<std::string> set = base;
    set.push_back(kv);
    return set;
  };
  const SummaryRun ideal = run_with("ideal.json", with("combustion_efficiency=1"), "ideal");
  const SummaryRun acc = run_with("acc.json", with("accessory_power=10000"));
  const SummaryRun lean = run_with("lean.json", with("combustion_efficiency=0.95"), "lean");
  const SummaryRun dflt = run_with("dflt.json", base);
  for (const SummaryRun* r : {&ideal, &acc, &lean, &dflt}) ASSERT_EQ(r->status, 0) << r->out;

  EXPECT_EQ(number(acc.summary, "imep_bar"), number(dflt.summary, "imep_bar"));
  EXPECT_NEAR(number(dflt.summary, "brake_power_kW") - number(acc.summary, "brake_power_kW"), 10, 1e-9);
  EXPECT_NEAR(number(acc.summary, "amep_accessories_bar") * 1e5 * 5.13e-3 * 1800 / 120, 1e4, 0.01 * 1e4);
  EXPECT_GT(number(dflt.summary, "amep_pumps_bar"), 0);
  EXPECT_GT(number(dflt.summary, "amep_fuel_pump_bar"), 0);

  const auto last_ideal = read_csv(dir.path / "ideal" / "cycles.csv").back();
  const auto last_lean = read_csv(dir.path / "lean" / "cycles.csv").back();
  const double per_kg_ideal = last_ideal.at("fuel_energy_J") / last_ideal.at("m_fuel_kg");
  const double per_kg_lean = last_lean.at("fuel_energy_J") / last_lean.at("m_fuel_kg");
  EXPECT_NEAR(per_kg_lean / per_kg_ideal, 0.95, 1e-9);
  EXPECT_NEAR(last_lean.at("m_fuel_kg"), 4 * 80e-6, 1e-3 * 4 * 80e-6);
  for (const SummaryRun* r : {&ideal, &lean}) {
    EXPECT_LT(std::fabs(number(r->summary, "energy_balance")), 1e-3);
    EXPECT_LT(std::fabs(number(r->summary, "mass_balance")), 0.005);
    EXPECT_EQ(r->summary.at("valid"), "true") << r->summary.at("reasons");
    // brake efficiency and BSFC read the same heating value, eta_b bsfc = 3.6e9 / LHV (the burnt mass of a
    // cycle, which the efficiency reads, and the injected one, which the BSFC reads, differ by 1e-5)
    EXPECT_NEAR(number(r->summary, "brake_efficiency") * number(r->summary, "bsfc_g_per_kWh") * per_kg_ideal, 3.6e9,
                1e-4 * 3.6e9);
  }
  EXPECT_LT(number(lean.summary, "brake_efficiency"), number(ideal.summary, "brake_efficiency"));
}

// The turbine's efficiency weighted over the cycle can be no better than
// the best efficiency of any step, which kvo_turbin caps at its table's
// peak (0.827): time-mean inlet states read above it at low speed.
TEST(Simulate, TurbineEfficiencyIsWeightedOverTheCycle) {
  ectest::TempDir dir;
  for (const std::vector<std::string>& set : {std::vector<std::string>{},
                                              std::vector<std::string>{"speed_rpm=1200", "fuel_mass_mg=60",
                                                                       "turbo_mode=fixed_speed",
                                                                       "turbo_speed_rpm=70000"}}) {
    const SummaryRun r = run_with("s.json", set);
    const double eta = number(r.summary, "turbine_efficiency");
    EXPECT_GT(eta, 0.5) << r.out;
    EXPECT_LE(eta, 0.827) << r.out;
    EXPECT_GT(number(r.summary, "turbine_blade_speed_ratio"), 0.2);
    EXPECT_LT(number(r.summary, "compressor_efficiency"), 1);
  }
}

// The heat release with host-held state follows the operating point too,
// and a held turbocharger speed stays held.
TEST(Simulate, OtherModesRun) {
  ectest::TempDir dir;
  double span[2] = {0, 0};
  const char* speeds[2] = {"speed_rpm=1400", "speed_rpm=2200"};
  for (int i = 0; i < 2; ++i) {
    const std::string out = "rohr2_" + std::to_string(i);
    const ToolRun r = simulate({"--set", "combustion=rohr2", "--set", speeds[i], "--set", "max_cycles=6", "--out", out});
    ASSERT_TRUE(r.status == 3 || r.status == 4) << r.err;  // six cycles do not settle
    const auto s = read_json(dir.path / out / "summary.json");
    span[i] = number(s, "ca90_deg") - number(s, "ca10_deg");
    const auto last = read_csv(dir.path / out / "cycles.csv").back();
    EXPECT_NEAR(last.at("m_fuel_kg"), 4 * 80e-6, 0.01 * 4 * 80e-6) << speeds[i];
  }
  EXPECT_GT(span[1], span[0]) << "the burn lasts longer in crank degrees at the higher speed";

  ASSERT_EQ(simulate({"--set", "turbo_mode=fixed_speed", "--set", "turbo_speed_rpm=85000", "--set", "max_cycles=4",
                      "--out", "held"}).status,
            4);
  for (const auto& row : read_csv(dir.path / "held" / "cycles.csv")) {
    EXPECT_EQ(row.at("turbo_speed_rpm"), 85000);
    EXPECT_EQ(row.at("turbo_speed_max_rpm"), 85000);
  }
}

// An engine file that gives kvo_rohr's c outright (as files from before
// rohr_premixed_span do) runs with that c; d still follows the operating point.
TEST(Simulate, StoredFileWithRohrCRunsWithThatC) {
  ectest::TempDir dir;
  dir.write("stored.ini", "rohr_c = 0.9  # kvo_rohr first correlation variable\nmax_cycles = 3\n");
  ASSERT_EQ(simulate({"stored.ini", "--summary", "stored.json"}).status, 4);
  ASSERT_EQ(simulate({"--set", "max_cycles=3", "--summary", "derived.json"}).status, 4);
  const auto stored = read_json(dir.path / "stored.json");
  const auto derived = read_json(dir.path / "derived.json");
  EXPECT_EQ(number(stored, "rohr_c"), 0.9);
  EXPECT_NEAR(number(derived, "rohr_c"), 0.763, 0.001);
  EXPECT_EQ(number(stored, "rohr_d"), number(derived, "rohr_d"));
  // A larger c lengthens the burn.
  const auto burn = [](const auto& s) { return number(s, "ca90_deg") - number(s, "ca10_deg"); };
  EXPECT_GT(burn(stored), burn(derived) + 1);
}

TEST(Simulate, PlotsAreWellFormedWithTheirSeries) {
  ectest::TempDir dir;
  const ToolRun r = simulate({"--out", "plots"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t n_cycles = read_csv(dir.path / "plots" / "cycles.csv").size();
  const std::size_t n_steps = read_csv(dir.path / "plots" / "trace.csv").size();
  struct Expect {
    const char* file;
    std::vector<std::pair<std::string, std::size_t>> series;  // id, points (0: any number)
    std::vector<std::string> ids;                              // further elements
    std::vector<std::string> labels;                           // axis labels with their units
  };
  const Expect expected[] = {
      {"pressure_hrr.svg", {{"pressure", n_steps}, {"heat release rate", n_steps}},
       {"marker TDC", "marker SOI", "marker IVC", "marker EVO", "marker CA50", "legend heat release rate, zoom"},
       {"crank angle, deg", "pressure, bar", "heat release rate, J/deg"}},
      {"temperature.svg", {{"temperature", n_steps}}, {}, {"crank angle, deg", "temperature, K"}},
      {"burn.svg", {{"burn fraction", 0}}, {"marker CA10", "marker CA50", "marker CA90"},
       {"crank angle, deg", "burn fraction, -"}},
      {"valves.svg",
       {{"intake valve area", n_steps}, {"exhaust valve area", n_steps}, {"intake valve flow", n_steps},
        {"exhaust valve flow", n_steps}},
       {},
       {"area, cm2", "mass flow, kg/s"}},
      {"manifolds.svg", {{"intake manifold", n_steps}, {"exhaust manifold", n_steps}}, {}, {"pressure, bar"}},
      {"logp_logv.svg", {{"cylinder 1", n_steps + 1}}, {}, {"volume, dm3", "pressure, bar"}},  // closed loop
      {"convergence.svg", {{"IMEP", n_cycles}, {"turbocharger speed", n_cycles}, {"boost", n_cycles}}, {},
       {"IMEP, bar", "speed, 1000 rpm", "boost, bar"}},
      {"turbine.svg", {{"operating point per cycle", n_cycles}, {"cycle 1", 1}, {"settled cycle", 1}}, {},
       {"turbine mass flow, kg/s", "pressure ratio p3/p_ambient, -"}},
      {"energy_balance.svg", {},
       {"bar heat released", "bar indicated work", "part brake work", "part friction", "part auxiliaries", "bar wall heat",
        "bar exhaust enthalpy rise"},
       {"energy, J"}},
  };
  for (const auto& e : expected) {
    const std::string doc = slurp(dir.path / "plots" / e.file);
    const XmlCheck x = check_xml(doc);
    ASSERT_TRUE(x.error.empty()) << e.file << ": " << x.error;
    EXPECT_NE(doc.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos) << e.file;
    for (const auto& [id, points] : e.series) {
      ASSERT_TRUE(x.points.count(id)) << e.file << " lacks the series " << id;
      if (points) {
        EXPECT_EQ(point_count(x.points.at(id)), points) << e.file << " " << id;
      } else {
        EXPECT_GT(point_count(x.points.at(id)), 100u) << e.file << " " << id;
      }
    }
    for (const auto& id : e.ids) {
      EXPECT_NE(std::find(x.ids.begin(), x.ids.end(), id), x.ids.end()) << e.file << " lacks " << id;
    }
    for (const auto& label : e.labels) EXPECT_NE(doc.find(">" + label + "<"), std::string::npos) << e.file << " " << label;
  }
  // The compressor map is drawn by gnuplot, when it is installed.
  const fs::path map = dir.path / "plots" / "compressor_map.svg";
  if (!fs::exists(map)) {
    EXPECT_NE(r.out.find("compressor_map.svg not drawn"), std::string::npos);
    GTEST_SKIP() << "gnuplot is not installed: compressor_map.svg not checked";
  }
  const std::string doc = slurp(map);
  const XmlCheck x = check_xml(doc);
  ASSERT_TRUE(x.error.empty()) << x.error;
  for (const char* text : {"speed lines, rev/s", "surge line (measured)", "operating point per cycle", "settled point",
                           "isentropic efficiency, -", "corrected volume flow, m3/s", "pressure ratio p2/p1, -"}) {
    EXPECT_NE(doc.find(text), std::string::npos) << "compressor_map.svg lacks " << text;
  }
}

TEST(Simulate, OverridesAndOutputPlacesAreCheckedBeforeTheRun) {
  ectest::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  dir.write("file", "x");
  const Case cases[] = {
      {{"--set", "bore_mm=0.1"}, "--set: unknown key 'bore_mm'"},
      {{"--set", "speed_rmp=2000"}, "--set: unknown key 'speed_rmp'; did you mean speed_rpm?"},
      {{"--set", "bore=5"}, "bore = 5 is out of range"},
      {{"--set", "speed_rpm"}, "--set speed_rpm: expected KEY=VALUE"},
      {{"--set", "boost_control=wastegate", "--set", "boost_pressure=90000"},
       "boost_pressure: the boost controller's target must exceed ambient_pressure"},
      {{"--set", "initial_intake_pressure=1000"}, "initial_intake_pressure: 1000 lies between 0 (scaled"},
      {{"--set", "turbo_mode=fixed_speed"}, "turbo_speed_rpm: give the held speed"},
      {{"--out", (dir.path / "file" / "sub").string()}, "--out: cannot create"},
      {{"--summary", (dir.path / "missing" / "s.json").string()}, "is not a directory"},
  };
  for (const auto& c : cases) {
    const ToolRun r = simulate(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\ngot: " << r.err;
    EXPECT_EQ(r.out.find("cycle"), std::string::npos) << "ran despite: " << c.message;
  }
  // An override applies like a key in the file.
  dir.write("engine.ini", "speed_rpm = 1500\n");
  ASSERT_NE(simulate({"engine.ini", "--set", "speed_rpm=1600", "--set", "max_cycles=1", "--summary", "s.json"}).status, 1);
  EXPECT_EQ(number(read_json(dir.path / "s.json"), "speed_rpm"), 1600);
}

// Each point starts from plenums and a shaft scaled to its speed and fuel;
// a start key given explicitly is taken as it is, the others still scaled.
TEST(Simulate, StartStateScalesWithThePointAndTakesGivenKeys) {
  ectest::TempDir dir;
  const auto first_cycle = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--set", "max_cycles=1", "--out", "o"});
    EXPECT_EQ(simulate(args).status, 4);
    return read_csv(dir.path / "o" / "cycles.csv").front();
  };
  // the free shaft's boost (the wastegate's target caps both guesses)
  auto low = first_cycle({"--set", "speed_rpm=1400", "--set", "fuel_mass_mg=40", "--set", "boost_control=none"});
  auto high = first_cycle({"--set", "speed_rpm=2400", "--set", "fuel_mass_mg=120", "--set", "boost_control=none"});
  EXPECT_GT(high["boost_bar"], low["boost_bar"] + 1);
  EXPECT_GT(high["turbo_speed_rpm"], low["turbo_speed_rpm"] + 2e4);
  EXPECT_GT(high["T_exhaust_K"], low["T_exhaust_K"] + 100);
  // the start of each settled point's boost lies near where it settles
  auto def = first_cycle({});
  ASSERT_EQ(simulate({"--summary", "settled.json"}).status, 0);
  EXPECT_NEAR(def["boost_bar"], number(read_json(dir.path / "settled.json"), "boost_pressure_bar"), 0.1);
  // a given intake pressure and shaft speed are kept, the exhaust still follows the point
  auto given = first_cycle({"--set", "initial_intake_pressure=150000", "--set", "turbo_speed_rpm=60000"});
  EXPECT_LT(given["boost_bar"], 1.8);
  EXPECT_LT(given["turbo_speed_rpm"], 70000);
}

TEST(XmlCheck, RejectsBrokenDocuments) {
  EXPECT_TRUE(check_xml("<svg><g id=\"a\"/></svg>").error.empty());
  EXPECT_TRUE(check_xml("<svg><g id='a' b=\"x\"/></svg>").error.empty());
  for (const char* bad : {"<svg><g></svg>", "<svg a=1></svg>", "<svg a='1\"></svg>", "<svg>a & b</svg>", "<svg></svg><svg></svg>",
                          "<svg x=\"1\" x=\"2\"/>", "<svg>"}) {
    EXPECT_FALSE(check_xml(bad).error.empty()) << bad;
  }
}

TEST(Simulate, BadDescriptionsAreRejectedNamingTheKey) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"bore_mm = 110\n", "engine.ini:1: unknown key 'bore_mm'"},
      {"speed_rmp = 2000\n", "engine.ini:1: unknown key 'speed_rmp'; did you mean speed_rpm?"},
      {"\nfuel_mas_mg\n", "engine.ini:2: unknown key 'fuel_mas_mg'; did you mean fuel_mass_mg?"},
      {"# comment\nstroke =\n", "engine.ini:2: stroke: missing value"},
      {"bore = 5\n", "bore = 5 is out of range: must lie between 0.03 and 0.5 m"},
      {"speed_rpm = fast\n", "speed_rpm: 'fast' is not a number"},
      {"cylinders = 2.5\n", "cylinders: '2.5' is not a whole number"},
      {"bore = 0.1\nbore = 0.12\n", "engine.ini:2: bore: given twice"},
      {"combustion = petrol\n", "combustion: 'petrol' is not one of rohr, rohr2"},
      {"firing_order = 1 2 2 4\n", "firing_order: must name each cylinder 1 to 4 once"},
      {"crank_step = 0.7\n", "crank_step: 0.7 deg does not divide 720 deg"},
      {"crank_step = 0.25\ncoarse_steps = 7\n", "coarse_steps: 7 steps of 0.25 deg do not divide 720 deg"},
      {"compression_ratio\n", "compression_ratio: missing '= value'"},
      {"stroke = 0.3\ncon_rod = 0.2\n", "con_rod: 0.2 m is too short"},
      {"rohr_c = 0.3\n", "rohr_c: 0.3 lies between 0 (c set from rohr_premixed_span) and the least c of 0.5"},
      {"rohr_c = 2.5\n", "rohr_c = 2.5 is out of range"},
  };
  for (const auto& c : cases) {
    ectest::TempDir dir;
    dir.write("engine.ini", c.text);
    const ToolRun r = simulate({"engine.ini"});
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << "\ngot: " << r.err;
    EXPECT_EQ(r.out.find("cycle"), std::string::npos) << "ran despite: " << c.text;
  }
}

// A held boost the turbine more than drives is valid: a wastegate or a
// variable turbine would bleed the surplus. (One it cannot drive is in the
// table of validity cases above.)
TEST(Simulate, AHeldBoostWithATurbineSurplusIsValid) {
  ectest::TempDir dir;
  const ToolRun r = simulate({"--set", "turbo_mode=fixed_boost", "--set", "boost_pressure=2.0e5", "--summary", "s.json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto s = read_json(dir.path / "s.json");
  EXPECT_EQ(s.at("valid"), "true");
  EXPECT_EQ(s.at("reasons"), "[]");
  // the surplus lies beyond the 3 % a shortfall may have (0.97: the shaft's mechanical efficiency)
  EXPECT_GT(0.97 * number(s, "turbine_power_kW"), 1.03 * number(s, "compressor_power_kW"));
}

// A data file the run would read that is missing or cannot be read is found
// before the run, named with what it holds, the directory and how that was
// chosen; the library's own message is left for a file it cannot parse.
TEST(Simulate, DataFileFaultsAreNamedBeforeTheRun) {
  ectest::TempDir dir;
  const fs::path data = dir.path / "data";
  struct Case {
    const char* what;
    std::vector<const char*> files;  // copied from examples/ into data/
    const char* in_place;            // a directory of this name in data/, or nullptr
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const std::vector<std::string> given = {"simulate", "--dir", "data"};
  const Case cases[] = {
      {"an empty directory", {}, nullptr, given,
       {"enginecycle simulate: komdat.dat (the compressor flow map) is missing from " + data.string() +
        " (the data directory given by --dir); simulate needs it\n"}},
      {"a missing lift scan", {"komdat.dat", "etadat.dat", "ITVSCAN.dat"}, nullptr, given,
       {"EXVSCAN.dat (the exhaust valve lift scan) is missing from " + data.string() + " ("}},
      {"a directory in a file's place", {"komdat.dat", "etadat.dat", "EXVSCAN.dat"}, "ITVSCAN.dat", given,
       {"ITVSCAN.dat (the intake valve lift scan) in " + data.string() + " (the data directory given by --dir) "
        "cannot be read: it is a directory; simulate needs it"}},
      {"the species tables' file", {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat"}, nullptr,
       {"simulate", "--dir", "data", "--set", "gas_mode=1"},
       {"fuelairc.dat (the fuel and oxidiser make-up, for the gas properties of mode 1) is missing from " + data.string()}},
      {"a data_dir key", {}, nullptr, {"simulate", "--set", "data_dir=data"},
       {"komdat.dat (the compressor flow map) is missing from " + data.string() +
        " (the data directory set by data_dir); simulate needs it"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(data);
    fs::create_directory(data);
    for (const char* f : c.files) fs::copy_file(examples() / f, data / f);
    if (c.in_place) fs::create_directory(data / c.in_place);
    const ToolRun r = ectest::run_tool(c.args);
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.what << ": the run started";
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << c.what << ": no '" << s << "' in\n" << r.err;
  }
}

// The model reads the compressor map as the library does: a map written
// with a repeat count and leading plus signs keeps the map's shaft-speed
// limit (a held shaft speed above it is invalid), and a map the library
// would refuse is refused before the run (before the first run of a map),
// naming the file.
TEST(Simulate, CompressorMapReadsAsTheLibraryReadsIt) {
  const std::string measured = slurp(examples() / "komdat.dat");
  std::string written = "1*";  // the line count as a repeat form
  std::istringstream lines(measured);
  for (std::string line; std::getline(lines, line);) {
    written += (!written.ends_with("1*") && !line.empty() && std::isdigit(line[0]) ? "+" : "") + line + "\n";
  }
  const auto run_with = [](const std::string& komdat) {
    fs::remove_all("data");
    fs::create_directory("data");
    for (const char* f : {"etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat"}) {
      fs::copy_file(examples() / f, fs::path("data") / f);
    }
    std::ofstream(fs::path("data") / "komdat.dat", std::ios::binary) << komdat;
    return ectest::run_tool({"simulate", "--dir", "data", "--set", "turbo_mode=fixed_speed", "--set",
                             "turbo_speed_rpm=130000", "--summary", "s.json"});
  };
  ectest::TempDir dir;
  const ToolRun as_measured = run_with(measured);
  ASSERT_EQ(as_measured.status, 3) << as_measured.err;
  const auto limit = read_json("s.json").at("turbo_speed_limit_rpm");
  const ToolRun r = run_with(written);
  ASSERT_EQ(r.status, 3) << r.err;
  const auto s = read_json("s.json");
  EXPECT_EQ(s.at("turbo_speed_limit_rpm"), limit);
  EXPECT_EQ(s.at("valid"), "false");
  EXPECT_NE(s.at("reasons").find("turbocharger speed 130000 rpm above its limit of 117600 rpm"), std::string::npos)
      << s.at("reasons");

  const std::string rest = measured.substr(measured.find('\n'));
  const std::pair<std::string, std::string> refused[] = {
      {"nan" + rest, "input conversion error, unit 10, file "},
      {"3000000000" + rest, "input conversion error, unit 10, file "},
      {measured.substr(0, measured.size() - 20), "end-of-file during read, unit 10, file "},
      {"70" + rest, "more than 69 speed lines, unit 10, file "},
  };
  for (const auto& [komdat, message] : refused) {
    fs::remove("s.json");
    const ToolRun bad = run_with(komdat);
    EXPECT_EQ(bad.status, 1) << message << "\n" << bad.err;
    const std::string file = (fs::current_path() / "data" / "komdat.dat").string();
    EXPECT_NE(bad.err.find(message + file), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out.find("cycle"), std::string::npos) << "ran despite: " << message;
    EXPECT_FALSE(fs::exists("s.json"));
  }
  // The map refuses it before its first run.
  const ToolRun map = ectest::run_tool({"map", "--dir", "data", "--speeds", "1800", "--fuel", "40", "--out", "m"});
  EXPECT_EQ(map.status, 1) << map.err;
  EXPECT_NE(map.err.find("more than 69 speed lines, unit 10, file "), std::string::npos) << map.err;
  EXPECT_FALSE(fs::exists("m/map.csv"));
}

TEST(Simulate, LibraryFatalErrorEndsTheRunWithItsMessage) {
  ectest::TempDir dir;
  for (const char* f : {"komdat.dat", "etadat.dat", "ITVSCAN.dat"}) fs::copy_file(examples() / f, dir.path / f);
  dir.write("EXVSCAN.dat", "abc\n");
  const ToolRun r = ectest::run_tool({"simulate", "--dir", "."});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("input conversion error, unit 20, file EXVSCAN.dat"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Settled"), std::string::npos);
}

}  // namespace

namespace {

// The files in `dir`, by name; a directory's name ends in '/'.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  }
  return names;
}

}  // namespace

// A write that fails is an error naming the file, and the run leaves no
// result behind: neither its own partial files nor an earlier run's.
TEST(Simulate, AFailedWriteIsAnErrorAndLeavesNoResult) {
  ectest::TempDir dir;
  const std::string tool = ectest::tool_file(), data = examples().string();
  // An earlier run's results in o/ and s.json, which a failed run must not
  // leave looking like its own.
  const auto earlier = [&] {
    fs::remove_all("o");
    fs::create_directory("o");
    for (const char* name : {"summary.json", "trace.csv", "cycles.csv", "convergence.svg", "compressor_map.svg"}) {
      dir.write(std::string("o/") + name, "earlier\n");
    }
    dir.write("s.json", "{\"valid\": true}\n");
  };
  struct Case {
    const char* what;
    std::string shell;  // the run, in sh: $0 the tool, $1 the data
    int status;
    std::string message;
    std::set<std::string> left;  // what o/ holds afterwards
  };
  const std::string run = "exec \"$0\" simulate --dir \"$1\" --out o --summary s.json";
  const Case cases[] = {
      {"standard output on a full device", "exec \"$0\" simulate --dir \"$1\" > /dev/full", 1,
       "enginecycle: cannot write to standard output", {"summary.json", "trace.csv", "cycles.csv", "convergence.svg",
                                                        "compressor_map.svg"}},
      {"the summary on a full device", "exec \"$0\" simulate --dir \"$1\" --out o --summary /dev/full", 1,
       "cannot write /dev/full", {}},
      {"a directory in the place of trace.csv", "rm o/trace.csv; mkdir o/trace.csv; " + run, 1,
       "cannot write " + (dir.path / "o" / "trace.csv").string() + ": Is a directory", {"trace.csv/"}},
      {"a directory in the place of summary.json", "rm o/summary.json; mkdir o/summary.json; " + run, 1,
       "cannot write " + (dir.path / "o" / "summary.json").string() + ": Is a directory", {"summary.json/"}},
      // A file-size limit stands in for a full disk: the summary fits, the
      // trace (1440 rows) does not.
      {"a full disk", "trap '' XFSZ; ulimit -f 64; " + run, 1,
       "cannot write " + (dir.path / "o" / "trace.csv").string(), {}},
  };
  for (const Case& c : cases) {
    earlier();
    const ToolRun r = ectest::run_program("/bin/sh", {"-c", c.shell, tool, data});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\ngot: " << r.err;
    EXPECT_EQ(entries("o"), c.left) << c.what;
    if (c.shell.find("s.json") != std::string::npos) {
      EXPECT_FALSE(fs::exists("s.json")) << c.what;
    }
  }
  // A run the library ends (a data file it cannot parse) leaves no earlier result.
  earlier();
  fs::create_directory("data");
  for (const char* f : {"komdat.dat", "etadat.dat", "ITVSCAN.dat"}) fs::copy_file(examples() / f, fs::path("data") / f);
  dir.write("data/EXVSCAN.dat", "abc\n");
  const ToolRun ended = ectest::run_tool({"simulate", "--dir", "data", "--out", "o", "--summary", "s.json"});
  EXPECT_EQ(ended.status, 2) << ended.err;
  EXPECT_EQ(entries("o"), std::set<std::string>{});
  EXPECT_FALSE(fs::exists("s.json"));
  // A good run writes every file whole, leaving no partial one.
  const ToolRun good = simulate({"--out", "o", "--summary", "s.json"});
  ASSERT_EQ(good.status, 0) << good.err;
  for (const std::string& name : entries("o")) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  EXPECT_EQ(entries("o").count("compressor_map.svg"), 1u);
  EXPECT_EQ(read_json("s.json"), read_json("o/summary.json"));
}

// The engine file is a regular file; a directory is refused by name, not
// read as an empty description of the default engine.
TEST(Simulate, AnEngineFileThatIsNotARegularFileIsRefused) {
  ectest::TempDir dir;
  fs::create_directory("engine.d");
  for (const char* file : {"engine.d", "/dev/zero"}) {
    const ToolRun r = simulate({file});
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_NE(r.err.find("not an engine description file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// With gas_mode = 1 the library's species tables take the fuel and air of
// fuelairc.dat: one that describes another fuel or air than the engine
// description is refused before the run, one that agrees runs.
TEST(Simulate, FuelDataThatContradictsTheDescriptionIsRefusedInGasMode1) {
  ectest::TempDir dir;
  fs::create_directory("data");
  for (const auto& e : fs::directory_iterator(examples())) fs::copy_file(e.path(), "data" / e.path().filename());
  struct Case {
    const char* fuelairc;  // empty: the data set's own
    std::vector<std::string> sets;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"", {}, 4, ""},
      {"", {"--set", "fuel_C=1", "--set", "fuel_H=1.8"}, 1, "stoichiometric burnt gas (fuel_C, fuel_H, fuel_O, fuel_N)"},
      {"1.0 1.8 0.0 0.0\n3.7274 0.0444 0 0 0 0\n", {"--set", "fuel_C=1", "--set", "fuel_H=1.8"}, 4, ""},
      {"12 23 0 0\n3.76 0 0 0 0 0\n", {}, 1, "gas constant of air (air_N2_per_O2, air_Ar_per_O2) is 288.19 J/(kg K)"},
      {"12 23 0 0\n3.7274 0.0444 0 0 0.1 0\n", {}, 1, "gas constant of air"},  // recirculated water
  };
  const std::string own = slurp(examples() / "fuelairc.dat");
  for (const Case& c : cases) {
    dir.write("data/fuelairc.dat", *c.fuelairc ? c.fuelairc : own);
    std::vector<std::string> args = {"simulate", "--dir", "data", "--set", "gas_mode=1", "--set", "max_cycles=1"};
    args.insert(args.end(), c.sets.begin(), c.sets.end());
    const ToolRun r = ectest::run_tool(args);
    EXPECT_EQ(r.status, c.status) << c.fuelairc << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.status == 1) {
      EXPECT_EQ(r.out.find("cycle"), std::string::npos) << r.out;
    }
  }
}
