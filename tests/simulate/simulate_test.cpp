// `enginecycle simulate` end to end: the tool is run as a user runs it, on
// the built library and the example data, and its output files are read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path examples() { return fs::path(ENGINECYCLE_SOURCE_DIR) / "examples"; }

// Runs the tool with `args` (already quoted) from the current directory.
ToolRun tool(const std::string& args) {
  const fs::path o = fs::current_path() / "stdout.txt", e = fs::current_path() / "stderr.txt";
  const std::string cmd = std::string("\"") + ENGINECYCLE_TOOL + "\" " + args + " >\"" + o.string() + "\" 2>\"" +
                          e.string() + "\" </dev/null";
  const int raw = std::system(cmd.c_str());
  ToolRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(o);
  r.err = slurp(e);
  return r;
}

ToolRun simulate(const std::string& extra) {
  return tool("simulate --dir \"" + examples().string() + "\" " + extra);
}

// A CSV file as rows of named columns.
std::vector<std::map<std::string, double>> read_csv(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::vector<std::string> names;
  std::vector<std::map<std::string, double>> rows;
  if (std::getline(in, line)) {
    std::stringstream s(line);
    for (std::string n; std::getline(s, n, ',');) names.push_back(n);
  }
  while (std::getline(in, line)) {
    std::stringstream s(line);
    std::map<std::string, double> row;
    std::size_t i = 0;
    for (std::string v; std::getline(s, v, ',') && i < names.size(); ++i) row[names[i]] = std::stod(v);
    rows.push_back(row);
  }
  return rows;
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
      if (k >= rest.size() || rest[k] != '"') break;
      const std::size_t close = rest.find('"', k + 1);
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

TEST(Simulate, DefaultEngineSettlesAtAPlausibleBalancedPoint) {
  ectest::TempDir dir;
  const ToolRun r = simulate("--out out");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t settled = r.out.find("Settled after ");
  ASSERT_NE(settled, std::string::npos) << r.out;
  const int settled_cycles = std::stoi(r.out.substr(settled + 14));
  EXPECT_LT(settled_cycles, 100);  // the default cycle limit
  EXPECT_NE(r.out.find("inside the map"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("real-time factor"), std::string::npos);

  const auto cycles = read_csv(dir.path / "out" / "cycles.csv");
  ASSERT_EQ(cycles.size(), static_cast<std::size_t>(settled_cycles));
  auto last = cycles.back();
  EXPECT_GT(last["imep_Pa"], 12e5);
  EXPECT_LT(last["imep_Pa"], 25e5);
  EXPECT_GT(last["p_max_Pa"], 100e5);
  EXPECT_LT(last["p_max_Pa"], 200e5);
  EXPECT_GT(last["p_max_angle_deg"], 355);
  EXPECT_LT(last["p_max_angle_deg"], 390);
  EXPECT_GT(last["lambda"], 1.2);
  EXPECT_LT(last["lambda"], 4);

  // The air that the compressor delivers leaves through the turbine; with
  // the burnt fuel it makes up all the turbine flow.
  EXPECT_NEAR(last["m_turbine_air_kg"], last["m_compressor_kg"], 0.005 * last["m_compressor_kg"]);
  const double mass_in = last["m_compressor_kg"] + last["m_fuel_kg"];
  EXPECT_NEAR(last["m_turbine_kg"], mass_in, 0.005 * mass_in);
  // Every flow leaves one volume and enters the next: the mass held changes
  // exactly by the net inflow, in every cycle.
  for (const auto& c : cycles) {
    EXPECT_LT(std::fabs(c.at("mass_residual_kg")), 1e-12 * mass_in) << "cycle " << c.at("cycle");
  }
  // The fuel burnt is the fuel injected (4 cylinders, 80 mg).
  EXPECT_NEAR(last["m_fuel_kg"], 4 * 80e-6, 0.01 * 4 * 80e-6);
  // Fuel energy = indicated work + wall heat + exhaust enthalpy rise.
  const double out = last["work_J"] + last["wall_heat_J"] + last["exhaust_enthalpy_rise_J"];
  EXPECT_NEAR(out, last["fuel_energy_J"], 0.03 * last["fuel_energy_J"]);
  EXPECT_GT(last["wall_heat_J"], 0);
  // IMEP from kvo_mip is the work of the cycle over the displacement.
  const double vd = 3.141592653589793 / 4 * 0.11 * 0.11 * 0.135;
  EXPECT_NEAR(last["imep_Pa"], last["work_J"] / (4 * vd), 1e-6 * last["imep_Pa"]);

  // The peak trackers agree with the trace of the last cycle.
  const auto trace = read_csv(dir.path / "out" / "trace.csv");
  ASSERT_EQ(trace.size(), 1440u);  // 0.5 deg steps
  EXPECT_EQ(trace.front().at("angle_deg"), 0.0);
  EXPECT_EQ(trace.back().at("angle_deg"), 719.5);
  double p_peak = 0;
  for (const auto& row : trace) p_peak = std::max(p_peak, row.at("p_cyl1_Pa"));
  EXPECT_NEAR(p_peak, last["p_max_Pa"], 0.01 * p_peak);
}

TEST(Simulate, PlotsAreWellFormedSvgWithTheirSeries) {
  ectest::TempDir dir;
  const ToolRun r = simulate("--out plots");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t n_cycles = read_csv(dir.path / "plots" / "cycles.csv").size();
  struct Expect {
    const char* file;
    std::vector<std::pair<std::string, std::size_t>> series;  // id, points
  };
  const Expect expected[] = {
      {"pressure_hrr.svg", {{"pressure", 1440}, {"heat release rate", 1440}}},
      {"logp_logv.svg", {{"cylinder 1", 1441}}},  // closed loop
      {"convergence.svg", {{"IMEP", n_cycles}, {"turbocharger speed", n_cycles}}},
  };
  for (const auto& e : expected) {
    const std::string doc = slurp(dir.path / "plots" / e.file);
    const XmlCheck x = check_xml(doc);
    ASSERT_TRUE(x.error.empty()) << e.file << ": " << x.error;
    EXPECT_NE(doc.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos) << e.file;
    for (const auto& [id, points] : e.series) {
      ASSERT_TRUE(x.points.count(id)) << e.file << " lacks the series " << id;
      EXPECT_EQ(point_count(x.points.at(id)), points) << e.file << " " << id;
    }
  }
}

TEST(XmlCheck, RejectsBrokenDocuments) {
  EXPECT_TRUE(check_xml("<svg><g id=\"a\"/></svg>").error.empty());
  for (const char* bad : {"<svg><g></svg>", "<svg a=1></svg>", "<svg>a & b</svg>", "<svg></svg><svg></svg>",
                          "<svg x=\"1\" x=\"2\"/>", "<svg>"}) {
    EXPECT_FALSE(check_xml(bad).error.empty()) << bad;
  }
}

// Short runs of the other modes: the heat release with host-held state and
// the turbocharger held at a boost pressure or a speed.
TEST(Simulate, ShortRunsOfTheOtherModes) {
  struct Case {
    const char* description;
    const char* check;
  };
  const Case cases[] = {
      {"combustion = rohr2\nrohr2_set = 3\nmax_cycles = 4\n", "rohr2"},
      {"turbo_mode = fixed_boost\nboost_pressure = 2.0e5\nmax_cycles = 6\n", "boost"},
      {"turbo_mode = fixed_speed\nturbo_speed_rpm = 85000\nmax_cycles = 4\n", "speed"},
  };
  for (const auto& c : cases) {
    ectest::TempDir dir;
    dir.write("engine.ini", c.description);
    const ToolRun r = simulate("engine.ini --out out");
    ASSERT_EQ(r.status, 0) << c.check << ": " << r.err;
    const auto cycles = read_csv(dir.path / "out" / "cycles.csv");
    ASSERT_FALSE(cycles.empty()) << c.check;
    auto last = cycles.back();
    // every cylinder burns its fuel and does work
    EXPECT_NEAR(last["m_fuel_kg"], 4 * 80e-6, 0.02 * 4 * 80e-6) << c.check;
    EXPECT_GT(last["imep_Pa"], 8e5) << c.check;
    EXPECT_LT(last["imep_Pa"], 25e5) << c.check;
    if (std::string(c.check) == "boost") {
      EXPECT_NEAR(last["boost_Pa"], 2.0e5, 0.02 * 2.0e5);
    }
    if (std::string(c.check) == "speed") {
      for (const auto& row : cycles) EXPECT_NEAR(row.at("turbo_speed_rpm"), 85000, 1e-6);
    }
  }
}

TEST(Simulate, BadDescriptionsAreRejectedNamingTheKey) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"bore_mm = 110\n", "engine.ini:1: unknown key 'bore_mm'"},
      {"# comment\nstroke =\n", "engine.ini:2: stroke: missing value"},
      {"bore = 5\n", "bore = 5 is out of range: must lie between 0.03 and 0.5 m"},
      {"speed_rpm = fast\n", "speed_rpm: 'fast' is not a number"},
      {"cylinders = 2.5\n", "cylinders: '2.5' is not a whole number"},
      {"bore = 0.1\nbore = 0.12\n", "engine.ini:2: bore: given twice"},
      {"combustion = petrol\n", "combustion: 'petrol' is not one of rohr, rohr2"},
      {"firing_order = 1 2 2 4\n", "firing_order: must name each cylinder 1 to 4 once"},
      {"crank_step = 0.7\n", "crank_step: 0.7 deg does not divide 720 deg"},
      {"compression_ratio\n", "compression_ratio: missing '= value'"},
      {"stroke = 0.3\ncon_rod = 0.2\n", "con_rod: 0.2 m is too short"},
  };
  for (const auto& c : cases) {
    ectest::TempDir dir;
    dir.write("engine.ini", c.text);
    const ToolRun r = simulate("engine.ini");
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << "\ngot: " << r.err;
    EXPECT_EQ(r.out.find("cycle"), std::string::npos) << "ran despite: " << c.text;
  }
}

TEST(Simulate, LibraryFatalErrorEndsTheRunWithItsMessage) {
  ectest::TempDir dir;
  for (const char* f : {"komdat.dat", "etadat.dat", "ITVSCAN.dat"}) fs::copy_file(examples() / f, dir.path / f);
  const ToolRun r = tool("simulate --dir .");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("file not found, unit 20, file EXVSCAN.dat"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Settled"), std::string::npos);
}

}  // namespace
