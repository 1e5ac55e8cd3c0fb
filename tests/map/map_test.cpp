// `enginecycle map` run as a user runs it, on the built tool and the example
// data: its rows against single simulate runs, failures that do not stop it,
// the full-load search, resume, and the parallel runs giving the same map.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "map/inputs.h"
#include "support/tempdir.h"
#include "support/units.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using ectest::slurp;

std::string examples() { return (fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default").string(); }

ectest::ToolRun map(Args args) {
  args.insert(args.begin(), {"map", "--dir", examples()});
  return ectest::run_tool(args);
}

// A CSV file as rows of named fields (quoted fields allowed).
using CsvRow = std::map<std::string, std::string>;
std::vector<CsvRow> read_csv(const fs::path& p) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(slurp(p));
  for (std::string line; std::getline(text, line);) {
    const auto fields = ec::map::csv_fields(line);
    EXPECT_TRUE(fields) << "unclosed quotes in " << p << ": " << line;
    lines.push_back(fields.value_or(std::vector<std::string>{}));
  }
  std::vector<CsvRow> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), lines[0].size()) << "line " << i + 1 << " of " << p;
    CsvRow row;
    for (std::size_t k = 0; k < lines[0].size() && k < lines[i].size(); ++k) row[lines[0][k]] = lines[i][k];
    rows.push_back(row);
  }
  return rows;
}

// The top-level members of a JSON object, each as its text (strings
// unquoted, null as "", arrays and objects as written).
std::map<std::string, std::string> json_members(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t i = text.find('{') + 1;
  const auto skip_blank = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  const auto string_at = [&] {
    std::string s;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
      s += text[i];
    }
    ++i;
    return s;
  };
  for (;;) {
    skip_blank();
    if (i >= text.size() || text[i] != '"') break;
    const std::string key = string_at();
    skip_blank();
    ++i;  // ':'
    skip_blank();
    std::string value;
    if (text[i] == '"') {
      value = string_at();
    } else {
      int depth = 0;
      const std::size_t start = i;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') {
          if (depth == 0) break;
          --depth;
        }
        if (c == ',' && depth == 0) break;
      }
      value = text.substr(start, i - start);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      if (value == "null") value.clear();
    }
    out[key] = value;
    skip_blank();
    if (i < text.size() && text[i] == ',') ++i;
  }
  return out;
}

// A single simulate run of one point, as its summary's members.
std::map<std::string, std::string> simulate_point(const std::string& speed, const std::string& fuel, Args extra = {}) {
  Args args = {"simulate", "--dir", examples(), "--set", "speed_rpm=" + speed, "--set", "fuel_mass_mg=" + fuel,
               "--summary", "single.json"};
  args.insert(args.end(), extra.begin(), extra.end());
  const ectest::ToolRun run = ectest::run_tool(args);
  EXPECT_TRUE(run.exited) << run.err;
  return json_members(slurp("single.json"));
}

// Columns of map.csv that are not figures of simulate's summary.
bool map_column(const std::string& name) {
  static const char* const own[] = {"point",   "kind",    "speed_rpm", "fuel_mass_mg", "target_bmep_bar", "outcome",
                                    "exit_status", "valid", "reasons", "beyond_limits", "limiting"};
  for (const char* c : own) {
    if (name == c) return true;
  }
  return false;
}

// Expects every figure of a row of map.csv to equal the single simulate run
// of its speed, fuel and `keys` (--set KEY=VALUE each); the number of
// figures compared.
std::size_t expect_single_run(const CsvRow& row, const std::vector<std::string>& keys = {}) {
  Args extra;
  for (const std::string& k : keys) extra.insert(extra.end(), {"--set", k});
  const auto single = simulate_point(row.at("speed_rpm"), row.at("fuel_mass_mg"), extra);
  std::size_t compared = 0;
  for (const auto& [column, value] : row) {
    if (map_column(column)) continue;
    if (!single.count(column)) continue;  // a varied key or point-list column
    // Shortest round-trip text: equal text is an equal double.
    EXPECT_EQ(value, single.at(column)) << column << " at " << row.at("speed_rpm") << " rpm, " << row.at("fuel_mass_mg")
                                        << " mg";
    ++compared;
  }
  EXPECT_EQ(row.at("valid"), single.at("valid"));
  return compared;
}

TEST(Map, RowsEqualSingleSimulateRunsAndDoNotDependOnTheJobs) {
  ectest::TempDir dir;
  const Args grid = {"--speeds", "1200,1800", "--fuel", "40,80", "--quiet"};
  Args four = grid, one = grid;
  four.insert(four.end(), {"-j", "4", "--out", "j4"});
  one.insert(one.end(), {"-j1", "--out", "j1"});
  const ectest::ToolRun run = map(four);
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.out, "");  // --quiet
  EXPECT_EQ(run.err, "");  // no terminal: no progress line
  const std::vector<CsvRow> rows = read_csv("j4/map.csv");
  ASSERT_EQ(rows.size(), 4u);
  // every column names its unit, as simulate's files do
  std::istringstream text(slurp("j4/map.csv"));
  std::string header;
  std::getline(text, header);
  EXPECT_EQ(ectest::names_without_unit(ec::map::csv_fields(header).value()), std::vector<std::string>{});
  const std::vector<std::pair<std::string, std::string>> points = {
      {"1200", "40"}, {"1200", "80"}, {"1800", "40"}, {"1800", "80"}};
  std::size_t compared = 0;
  bool all_valid = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("speed_rpm"), points[i].first);
    EXPECT_EQ(rows[i].at("fuel_mass_mg"), points[i].second);
    compared += expect_single_run(rows[i]);
    all_valid = all_valid && rows[i].at("valid") == "true";
  }
  EXPECT_GT(compared, 4u * 25);
  EXPECT_EQ(run.status, all_valid ? 0 : 3);

  const ectest::ToolRun serial = map(one);
  ASSERT_TRUE(serial.exited) << serial.err;
  EXPECT_EQ(serial.status, run.status);
  EXPECT_EQ(slurp("j1/map.csv"), slurp("j4/map.csv"));
}

TEST(Map, VariedKeysAndPointListsGiveTheRowsOfSingleRuns) {
  ectest::TempDir dir;
  const ectest::ToolRun varied = map({"--speeds", "1800", "--fuel", "80", "--vary", "injection_start=344,348",
                                      "--vary", "wall_temperature=430:460:30", "--out", "v", "--quiet"});
  ASSERT_TRUE(varied.exited) << varied.err;
  const std::vector<CsvRow> rows = read_csv("v/map.csv");
  ASSERT_EQ(rows.size(), 4u);
  // The full product, the first --vary outermost.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"344", "430"}, {"344", "460"}, {"348", "430"}, {"348", "460"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("injection_start"), expected[i].first);
    EXPECT_EQ(rows[i].at("wall_temperature"), expected[i].second);
    EXPECT_GT(expect_single_run(rows[i], {"injection_start=" + expected[i].first,
                                          "wall_temperature=" + expected[i].second}), 25u);
  }
  EXPECT_NE(rows[0].at("imep_bar"), rows[2].at("imep_bar"));  // the key reaches the run

  // A point list, a run per line; a missing fuel_mass_mg column is the engine's.
  dir.write("points.csv", "speed_rpm, injection_start ,turbo_mode\n1400,346,free\n\n2000,350,\"free\"\n");
  const ectest::ToolRun listed = map({"--points", "points.csv", "--out", "p", "--quiet"});
  ASSERT_TRUE(listed.exited) << listed.err;
  const std::vector<CsvRow> points = read_csv("p/map.csv");
  ASSERT_EQ(points.size(), 2u);
  const std::vector<std::pair<std::string, std::string>> lines = {{"1400", "346"}, {"2000", "350"}};
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].at("speed_rpm"), lines[i].first);
    EXPECT_EQ(points[i].at("fuel_mass_mg"), "80");
    EXPECT_EQ(points[i].at("injection_start"), lines[i].second);
    EXPECT_EQ(points[i].at("turbo_mode"), "free");
    EXPECT_GT(expect_single_run(points[i], {"injection_start=" + lines[i].second, "turbo_mode=free"}), 25u);
  }
}

TEST(Map, LoadRowsAreSharesOfTheFullLoadFuelMass) {
  ectest::TempDir dir;
  const ectest::ToolRun run = map({"--speeds", "2200", "--load", "50,100", "--full-load", "--out", "l"});
  ASSERT_TRUE(run.exited) << run.err;
  const std::vector<CsvRow> rows = read_csv("l/map.csv");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("kind"), "load");
  EXPECT_EQ(rows[0].at("load_percent"), "50");
  EXPECT_EQ(rows[1].at("load_percent"), "100");
  EXPECT_EQ(rows[2].at("kind"), "full_load");
  EXPECT_EQ(rows[2].at("load_percent"), "");
  ASSERT_EQ(rows[2].at("valid"), "true") << rows[2].at("reasons");
  const double full = std::stod(rows[2].at("fuel_mass_mg"));
  EXPECT_EQ(rows[1].at("fuel_mass_mg"), rows[2].at("fuel_mass_mg"));
  EXPECT_EQ(std::stod(rows[0].at("fuel_mass_mg")), std::round(full * 500) / 1000);
  expect_single_run(rows[0]);
}

TEST(Map, MapCsvIsTheSameForAnyJobsAndForArrayTasks) {
  ectest::TempDir dir;
  const Args grid = {"--speeds", "2200", "--load", "50", "--full-load", "--vary", "wall_temperature=430,460"};
  const auto with = [&](Args more) {
    Args a = grid;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const ectest::ToolRun one = map(with({"-j", "1", "--out", "j1", "--quiet"}));
  ASSERT_TRUE(one.exited) << one.err;
  const ectest::ToolRun five = map(with({"-j", "5", "--out", "j5", "--quiet"}));
  ASSERT_TRUE(five.exited) << five.err;
  EXPECT_EQ(slurp("j1/map.csv"), slurp("j5/map.csv"));
  EXPECT_EQ(read_csv("j1/map.csv").size(), 4u);

  // The plan run by three array tasks into a fresh directory: the map then
  // finds every run it needs among their records.
  fs::create_directories("t");
  fs::copy_file("j1/plan.txt", "t/plan.txt");
  for (const char* index : {"0", "1", "2"}) {
    const ectest::ToolRun task = ectest::run_tool({"map", "--out", "t", "--task-index", index, "--task-count", "3", "-j2"});
    EXPECT_TRUE(task.exited && task.status == 0) << task.err;
  }
  const ectest::ToolRun collected = map(with({"--out", "t"}));
  EXPECT_NE(collected.out.find(" 0 runs in"), std::string::npos) << collected.out;
  EXPECT_EQ(slurp("t/map.csv"), slurp("j1/map.csv"));
}

TEST(Map, FailedAndTimedOutPointsAreRecordedAndTheMapGoesOn) {
  ectest::TempDir dir;
  // 300 mg overloads the engine far beyond full load (an invalid point);
  // with gas_mode = 1 the run fails, the data set's fuelairc.dat describing
  // another fuel than the engine's.
  fs::create_directory("data");
  for (const auto& e : fs::directory_iterator(examples())) fs::copy_file(e.path(), "data" / e.path().filename());
  dir.write("data/fuelairc.dat", "1.0 1.8 0.0 0.0\n3.7274 0.0444 0 0 0 0\n");
  const ectest::ToolRun run = ectest::run_tool({"map", "--dir", "data", "--speeds", "1800", "--fuel", "80,300", "--vary",
                                                "gas_mode=0,1", "-j", "2", "--out", "m"});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.status, 3);
  std::vector<CsvRow> rows = read_csv("m/map.csv");
  ASSERT_EQ(rows.size(), 4u);
  // rows: gas_mode 0 at 80 and 300 mg, gas_mode 1 at 80 and 300 mg
  EXPECT_EQ(rows[3].at("outcome"), "failed");
  EXPECT_EQ(rows[3].at("exit_status"), "1");
  rows.erase(rows.begin() + 2);
  std::swap(rows[1], rows[2]);
  EXPECT_EQ(rows[2].at("outcome"), "invalid");
  EXPECT_EQ(rows[2].at("exit_status"), "3");
  EXPECT_EQ(rows[2].at("valid"), "false");
  EXPECT_NE(rows[2].at("reasons"), "");
  EXPECT_NE(rows[2].at("imep_bar"), "");
  EXPECT_EQ(rows[0].at("exit_status"), rows[0].at("outcome") == "valid" ? "0" : rows[0].at("outcome") == "invalid" ? "3" : "4");
  EXPECT_NE(rows[0].at("imep_bar"), "");
  EXPECT_EQ(rows[1].at("outcome"), "failed");
  EXPECT_EQ(rows[1].at("exit_status"), "1");
  EXPECT_EQ(rows[1].at("valid"), "false");
  EXPECT_NE(rows[1].at("reasons").find("fuelairc.dat describes another fuel"), std::string::npos) << rows[1].at("reasons");
  EXPECT_EQ(rows[1].at("imep_bar"), "");
  EXPECT_NE(run.out.find("point 2"), std::string::npos) << run.out;

  // A run that cannot end by itself (every entry of the library it loads
  // computes forever) is killed at its time limit and recorded.
  const std::string spinning = ENGINECYCLE_SPINNING_LIBRARY;
  const Args endless = {"--library", spinning, "--speeds", "1800", "--fuel", "80"};
  Args slow_run = endless;
  slow_run.insert(slow_run.end(), {"--timeout", "0.3", "--out", "s"});
  const ectest::ToolRun slow = map(slow_run);
  ASSERT_TRUE(slow.exited) << slow.err;
  EXPECT_EQ(slow.status, 3);
  const std::vector<CsvRow> timed = read_csv("s/map.csv");
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].at("outcome"), "timed_out");
  EXPECT_NE(timed[0].at("reasons").find("time limit of 0.3 s"), std::string::npos) << timed[0].at("reasons");
  EXPECT_EQ(timed[0].at("exit_status"), "");  // killed: it did not exit
  // A run that crashes: the processor-time limit, which every run inherits,
  // ends it with SIGXCPU.
  const ectest::ToolRun crash = ectest::run_program(
      "/bin/sh", {"-c", "ulimit -S -t 1; exec \"$0\" map --library \"$2\" --dir \"$1\" --speeds 1800 --fuel 80 --out c",
                  ectest::tool_file(), examples(), spinning});
  ASSERT_TRUE(crash.exited) << crash.err;
  EXPECT_EQ(crash.status, 3);
  const std::vector<CsvRow> crashed = read_csv("c/map.csv");
  ASSERT_EQ(crashed.size(), 1u);
  EXPECT_EQ(crashed[0].at("outcome"), "crashed");
  EXPECT_EQ(crashed[0].at("exit_status"), "");
  EXPECT_NE(crashed[0].at("reasons").find("ended by signal " + std::to_string(SIGXCPU)), std::string::npos)
      << crashed[0].at("reasons");

  // A run cut short by its time limit is not kept: the next map runs it again.
  const ectest::ToolRun again = map(slow_run);
  EXPECT_NE(again.out.find(" 1 runs in"), std::string::npos) << again.out;
}

TEST(Map, FullLoadFuelSitsOnItsReportedLimit) {
  ectest::TempDir dir;
  const ectest::ToolRun run = map({"--full-load", "--speeds", "1800,2200", "--out", "f"});
  ASSERT_TRUE(run.exited) << run.err;
  const std::vector<CsvRow> rows = read_csv("f/map.csv");
  ASSERT_EQ(rows.size(), 2u);
  for (const CsvRow& row : rows) {
    SCOPED_TRACE(row.at("speed_rpm") + " rpm");
    EXPECT_EQ(row.at("kind"), "full_load");
    ASSERT_EQ(row.at("valid"), "true") << row.at("reasons");
    const double fuel = std::stod(row.at("fuel_mass_mg"));
    EXPECT_EQ(fuel, std::round(fuel));  // on the 1 mg grid
    const std::string more = std::to_string(static_cast<int>(fuel) + 1);
    const std::string& limiting = row.at("limiting");
    EXPECT_NE(limiting.find("at " + more + " mg"), std::string::npos) << limiting;

    // The default limits, checked here on single runs.
    const auto broken = [](const std::map<std::string, std::string>& s) {
      std::vector<std::string> why;
      // The first of simulate's reasons, out of its JSON array.
      if (s.at("valid") != "true") why.push_back(s.at("reasons").substr(2, s.at("reasons").find('"', 2) - 2));
      if (std::stod(s.at("lambda")) < 1.3) why.push_back("lambda");
      if (std::stod(s.at("peak_pressure_bar")) > 180) why.push_back("peak pressure");
      if (std::stod(s.at("turbine_inlet_temperature_K")) > 1023) why.push_back("turbine inlet temperature");
      return why;
    };
    const auto at = simulate_point(row.at("speed_rpm"), row.at("fuel_mass_mg"));
    EXPECT_TRUE(broken(at).empty()) << broken(at).front();
    const auto above = simulate_point(row.at("speed_rpm"), more);
    const std::vector<std::string> why = broken(above);
    ASSERT_FALSE(why.empty()) << "one mg more keeps every limit";
    EXPECT_NE(limiting.find(why.front().substr(0, 12)), std::string::npos) << limiting << " / " << why.front();
  }
}

TEST(Map, PlotsAreDrawnByGnuplotWhenItIsInstalled) {
  ectest::TempDir dir;
  // Without gnuplot the map still writes its rows and says why there are no plots.
  const std::string path = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  const ectest::ToolRun bare = map({"--speeds", "1800", "--fuel", "40", "--out", "bare"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_NE(bare.out.find("No plots: gnuplot is not installed"), std::string::npos) << bare.out;
  EXPECT_EQ(read_csv("bare/map.csv").size(), 1u);

  // scripts/test.sh installs gnuplot; a bare build may lack it.
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "gnuplot is not installed";
  const ectest::ToolRun run = map({"--speeds", "1800,2200", "--fuel", "40,60", "--out", "m"});
  ASSERT_TRUE(run.exited) << run.err;
  for (const char* plot : {"bsfc_map.svg", "lambda_map.svg", "exhaust_temperature_map.svg", "compressor_map.svg"}) {
    const std::string svg = slurp(fs::path("m") / plot);
    EXPECT_NE(svg.find("<svg"), std::string::npos) << plot;
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << plot;
  }
  EXPECT_FALSE(fs::exists("m/full_load.svg"));  // no --full-load
  // Every settled point is placed on the compressor map, beside its 8 measured speed lines.
  std::size_t settled = 0;
  for (const CsvRow& row : read_csv("m/map.csv")) settled += row.at("settled") == "true";
  EXPECT_EQ(ectest::lines_of(slurp("m/plots/compressor_points.dat")).size(), 1 + settled);
  std::size_t blocks = 0;
  for (const std::string& line : ectest::lines_of(slurp("m/plots/speed_lines.dat"))) blocks += line.empty();
  EXPECT_EQ(blocks, 8u);
  // contour lines over the 2 x 2 mesh: one cell, at least one level across it
  EXPECT_GT(ectest::lines_of(slurp("m/plots/bsfc_map_contours.dat")).size(), 2u);
}

TEST(Map, BmepTargetsAreReachedByAdjustingTheFuelMass) {
  ectest::TempDir dir;
  const ectest::ToolRun run = map({"--speeds", "2200", "--bmep", "5,9", "--out", "b"});
  ASSERT_TRUE(run.exited) << run.err;
  const std::vector<CsvRow> rows = read_csv("b/map.csv");
  ASSERT_EQ(rows.size(), 2u);
  for (const CsvRow& row : rows) {
    EXPECT_EQ(row.at("kind"), "bmep");
    ASSERT_NE(row.at("bmep_bar"), "") << row.at("reasons");
    EXPECT_NEAR(std::stod(row.at("bmep_bar")), std::stod(row.at("target_bmep_bar")), 0.01);
    // The row is the run at the fuel mass it names.
    EXPECT_EQ(simulate_point("2200", row.at("fuel_mass_mg")).at("bmep_bar"), row.at("bmep_bar"));
  }
  EXPECT_LT(std::stod(rows[0].at("fuel_mass_mg")), std::stod(rows[1].at("fuel_mass_mg")));
}

TEST(Map, ResumeReusesRunsWithTheSameInputsOnly) {
  ectest::TempDir dir;
  const Args grid = {"--speeds", "1800", "--fuel", "60,80", "--out", "m"};
  const ectest::ToolRun first_run = map(grid);
  ASSERT_TRUE(first_run.status == 0 || first_run.status == 3) << first_run.err;
  const std::string first = slurp("m/map.csv");

  // The rerun reuses every kept run and gives the same rows.
  const ectest::ToolRun again = map(grid);
  EXPECT_EQ(again.status, first_run.status);
  EXPECT_NE(again.out.find(" 0 runs in"), std::string::npos) << again.out;
  EXPECT_EQ(slurp("m/map.csv"), first);

  // Another engine description is another input: every point runs again.
  dir.write("engine.ini", "wall_temperature = 460\n");
  Args changed = grid;
  changed.insert(changed.begin(), "engine.ini");
  const ectest::ToolRun other = map(changed);
  EXPECT_NE(other.out.find(" 2 runs in"), std::string::npos) << other.out;
  // A new load runs, the kept ones are reused.
  const ectest::ToolRun more = map({"--speeds", "1800", "--fuel", "60,80,100", "--out", "m"});
  EXPECT_NE(more.out.find(" 1 runs in"), std::string::npos) << more.out;

  // An edited data file is another input too.
  fs::copy(examples(), "data");
  const Args own_data = {"map", "--dir", "data", "--speeds", "1800", "--fuel", "60", "--out", "d"};
  EXPECT_NE(ectest::run_tool(own_data).out.find(" 1 runs in"), std::string::npos);
  EXPECT_NE(ectest::run_tool(own_data).out.find(" 0 runs in"), std::string::npos);
  std::ofstream("data/etadat.dat", std::ios::app) << "\n";
  EXPECT_NE(ectest::run_tool(own_data).out.find(" 1 runs in"), std::string::npos);
}

// Everything the tool writes on a terminal (a pseudo-terminal here).
std::string on_terminal(const Args& args) {
  std::vector<std::string> all = {ectest::tool_file(), "map", "--dir", examples()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // EIO: the tool has ended
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

TEST(Map, ProgressLineOnATerminalUnlessQuiet) {
  ectest::TempDir dir;
  const std::string shown = on_terminal({"--speeds", "1800", "--fuel", "60,80", "--out", "m"});
  EXPECT_NE(shown.find("\r\033[Kmap: 0 of 2 points done, 0 not valid, 2 remaining (2 running)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("map: 2 of 2 points done, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" 0 remaining (0 running)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("elapsed"), std::string::npos);
  EXPECT_EQ(on_terminal({"--speeds", "1800", "--fuel", "60,80", "--out", "q", "--quiet"}), "");
}

TEST(Map, BadCommandLinesAreRefusedBeforeAnyRun) {
  ectest::TempDir dir;
  dir.write("bad.ini", "cylinders = 9\n");
  fs::create_directory("engine.d");
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--speeds", "1000:900:100"}, "--speeds"},
      {{"--speeds", "1000:2000:0"}, "step"},
      {{"--speeds", "1000,fast"}, "not a number"},
      {{"--speeds", "1000,1000"}, "twice"},
      {{"--speeds", "100,1800"}, "--speeds: speed_rpm = 100 is out of range: must lie between 300 and 5000 rpm"},
      {{"--fuel", "80,500"}, "--fuel: fuel_mass_mg = 500 is out of range"},
      {{"--set", "crank_step=0.7"}, "crank_step: 0.7 deg does not divide 720 deg (crank_step from --set)"},
      {{"engine.d"}, "engine.d is a directory, not an engine description file"},
      {{"--fuel", "40", "--bmep", "10"}, "--bmep"},
      {{"-j", "0"}, "--jobs"},
      {{"-j", "2.5"}, "--jobs"},
      {{"--timeout", "0"}, "--timeout"},
      {{"--timeout", "1e300"}, "1e6 s"},
      {{"--limit", "smoke=1.2"}, "unknown key smoke"},
      {{"--limit", "lambda_min"}, "KEY=VALUE"},
      {{"--set", "speed_rpm=1500"}, "at every point"},
      {{"--set", "bore=9"}, "bore"},
      {{"bad.ini"}, "cylinders"},
      {{"a.ini", "b.ini"}, "at most one"},
      {{"--vary", "turbo_mode=1"}, "numbers"},
      {{"--vary", "bore=0.01"}, "out of range"},
      {{"--vary", "speed_rpm=1000,1200"}, "own axes"},
      {{"--vary", "boost=1"}, "unknown key 'boost'"},
      {{"--vary", "bore=0.1", "--vary", "bore=0.12"}, "twice"},
      {{"--vary", "crank_step=0.5,0.7"}, "crank_step=0.7: crank_step"},
      {{"--vary", "bore=0.1", "--set", "bore=0.11"}, "--set too"},
      {{"--load", "0,50"}, "--load: 0"},
      {{"--load", "50", "--fuel", "40"}, "give one"},
      {{"--points", "missing.csv"}, "cannot read"},
      {{"--points", "bad.ini", "--speeds", "1000"}, "do not apply"},
      {{"--scheduler", "pbs"}, "--scheduler"},
      {{"--partition", "short"}, "need --scheduler slurm"},
      {{"--task-index", "0"}, "come together"},
  };
  for (const auto& [extra, message] : cases) {
    Args args = extra;
    args.insert(args.end(), {"--out", "m"});
    const ectest::ToolRun run = map(args);
    EXPECT_EQ(run.status, 1) << extra.front();
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists("m")) << extra.front();
  }
}

// Every run of a map reads the same data files: one that is missing is said
// once, naming the file and the directory, before any run.
TEST(Map, AMissingDataFileIsSaidOnceBeforeAnyRun) {
  ectest::TempDir dir;
  fs::create_directory("data");
  for (const char* f : {"komdat.dat", "etadat.dat", "ITVSCAN.dat"}) fs::copy_file(fs::path(examples()) / f, fs::path("data") / f);
  const ectest::ToolRun run =
      ectest::run_tool({"map", "--dir", "data", "--speeds", "1400", "--fuel", "60", "--out", "m"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "enginecycle: EXVSCAN.dat (the exhaust valve lift scan) is missing from " +
                         (dir.path / "data").string() + " (the data directory given by --dir); map needs it\n");
  EXPECT_FALSE(fs::exists("m"));
}

TEST(Map, AStoppedMapEndsItsRunsAndKeepsNoHalfRecord) {
  ectest::TempDir dir;
  // Runs that never end (their library computes forever); SIGTERM to the
  // map and its runs once both have started, as a scheduler cancels a task
  // (the map in a process group of its own, by setsid).
  const ectest::ToolRun run = ectest::run_program(
      "/bin/sh", {"-c",
                  "setsid \"$0\" map --library \"$1\" --dir \"$2\" --speeds 1800 --fuel 80,90 -j 2 --out m --quiet & "
                  "pid=$!; until [ \"$(ls m/points 2>/dev/null | grep -c part)\" = 2 ]; do sleep 0.05; done; "
                  "kill -TERM -$pid; wait $pid; echo \"status $?\"",
                  ectest::tool_file(), ENGINECYCLE_SPINNING_LIBRARY, examples()});
  EXPECT_EQ(run.out, "status 1\n");
  EXPECT_NE(run.err.find("stopped by signal 15"), std::string::npos) << run.err;
  for (const auto& e : fs::directory_iterator("m/points")) ADD_FAILURE() << "left behind: " << e.path();
  EXPECT_FALSE(fs::exists("m/map.csv"));
}

TEST(Map, BadPointListsAreRefusedWithFileAndLineBeforeAnyRun) {
  ectest::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"speed_rpm,fuel_mass_mg,boost\n1800,80,2\n", "pts.csv:1: unknown key 'boost'"},
      {"speed_rpm,speed_rpm\n1800,1800\n", "pts.csv:1: speed_rpm is given twice"},
      {"speed_rpm,data_dir\n1800,/tmp\n", "pts.csv:1: data_dir"},
      {"speed_rpm,fuel_mass_mg\n1800,80\n\n1800,900\n", "pts.csv:4: fuel_mass_mg = 900 is out of range"},
      {"speed_rpm,fuel_mass_mg\n1800,80\n1800\n", "pts.csv:3: 1 fields where the header names 2"},
      {"speed_rpm,injection_start\n1800,early\n", "pts.csv:2: injection_start: 'early' is not a number"},
      {"speed_rpm,turbo_mode\n1800,stuck\n", "pts.csv:2: turbo_mode"},
      {"speed_rpm,crank_step\n1800,0.7\n", "pts.csv:2: crank_step: 0.7 deg does not divide 720 deg"},
      {"speed_rpm,fuel_mass_mg\n1800,\"80\n", "pts.csv:2: a quote that does not close"},
      {"speed_rpm,fuel_mass_mg\n", "lists no point"},
  };
  for (const auto& [text, message] : cases) {
    dir.write("pts.csv", text);
    const ectest::ToolRun run = map({"--points", "pts.csv", "--out", "m"});
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists("m")) << text;
  }
}

}  // namespace

namespace {

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  names.erase("map.lock");  // the map's lock, not a result
  return names;
}

}  // namespace

// A map.csv or plot that cannot be written is an error naming it, and the
// map leaves no map.csv or plot behind, neither partial nor an earlier map's.
TEST(Map, AFailedWriteIsAnErrorAndLeavesNoResult) {
  ectest::TempDir dir;
  // 28 rows: map.csv is about 16 kB, every record and plan.txt below 4 kB.
  const std::string map_args = "map --dir \"$1\" --speeds 1000:2200:200 --fuel 40:100:20 --out m --quiet";
  const ectest::ToolRun first = map({"--speeds", "1000:2200:200", "--fuel", "40:100:20", "--out", "m", "--quiet"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::set<std::string> kept = {"plan.txt", "plots", "points"};
  struct Case {
    const char* what;
    std::string shell;  // $0 the tool, $1 the data
    std::string message;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"a directory in the place of map.csv", "rm m/map.csv; mkdir m/map.csv; exec \"$0\" " + map_args,
       "cannot write " + (dir.path / "m" / "map.csv").string() + ": Is a directory",
       {"plan.txt", "plots", "points", "map.csv"}},
      // A file-size limit stands in for a full disk; every run is reused.
      {"a full disk", "trap '' XFSZ; ulimit -f 8; exec \"$0\" " + map_args,
       "cannot write " + (dir.path / "m" / "map.csv").string(), kept},
      {"a file in the place of the plots' directory", "rm -r m/plots; echo > m/plots; exec \"$0\" " + map_args,
       "cannot write " + (dir.path / "m" / "plots" / "full_load.dat").string(), kept},
      {"a directory in the place of a plot", "rm m/bsfc_map.svg; mkdir m/bsfc_map.svg; exec \"$0\" " + map_args,
       "cannot write " + (dir.path / "m" / "bsfc_map.svg").string() + ": Is a directory",
       {"plan.txt", "plots", "points", "bsfc_map.svg"}},
  };
  for (const Case& c : cases) {
    // The earlier map's results in place.
    const ectest::ToolRun again = map({"--speeds", "1000:2200:200", "--fuel", "40:100:20", "--out", "m", "--quiet"});
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_TRUE(fs::exists("m/map.csv"));
    const ectest::ToolRun r = ectest::run_program("/bin/sh", {"-c", c.shell, ectest::tool_file(), examples()});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\ngot: " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(entries("m"), c.left) << c.what;
    for (const auto& e : fs::recursive_directory_iterator("m")) {
      EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << c.what << ": " << e.path();
    }
    fs::remove_all("m/map.csv");
    fs::remove_all("m/bsfc_map.svg");
    if (fs::is_regular_file("m/plots")) fs::remove("m/plots");
  }
}
