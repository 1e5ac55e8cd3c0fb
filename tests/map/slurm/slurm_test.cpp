// `enginecycle map --scheduler slurm` on the private one-node cluster
// (SLURM_CONF from the SlurmCluster fixture): the same map.csv as the local
// pool, a task cancelled mid-chunk and the map that completes it, failing
// and invalid points in a task that succeeds, --no-wait and a later map, a
// pending task cancelled, a submission sbatch refuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using ectest::slurp;

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

std::string examples() { return (fs::path(ENGINECYCLE_SOURCE_DIR) / "examples").string(); }

// A coarse engine (2° crank steps, at most 12 cycles): runs of about 20 ms.
const char* const fast_engine = "crank_step = 2\nmax_cycles = 12\n";

ectest::ToolRun map(Args args) {
  args.insert(args.begin(), {"map", "fast.ini", "--dir", examples()});
  return ectest::run_tool(args);
}

Args slurm(Args args) {
  args.insert(args.end(), {"--scheduler", "slurm"});
  return args;
}

std::string shell(const std::string& command) {
  const ectest::ToolRun r = ectest::run_program("/bin/sh", {"-c", command});
  EXPECT_TRUE(r.exited && r.status == 0) << command << ": " << r.err;
  return r.out;
}

// The fields of map.csv's rows by column name (quoted fields allowed).
std::vector<std::map<std::string, std::string>> csv_rows(const fs::path& p) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (const char c : slurp(p)) {
    if (c == '"') quoted = !quoted;  // a doubled quote inside a field toggles twice
    else if (c == ',' && !quoted) fields.emplace_back();
    else if (c == '\n' && !quoted) lines.push_back(std::exchange(fields, std::vector<std::string>(1)));
    else fields.back() += c;
  }
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < lines[0].size() && k < lines[i].size(); ++k) row[lines[0][k]] = lines[i][k];
    rows.push_back(row);
  }
  return rows;
}

std::size_t records_in(const fs::path& points) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(points, ec)) n += e.path().extension() == ".run";
  return n;
}

// The processes whose command line has `word` and `dir` in it.
std::vector<pid_t> processes_with(const std::string& word, const fs::path& dir) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = slurp(e.path() / "cmdline");
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find(word) != std::string::npos && cmdline.find(dir.string()) != std::string::npos) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// Polls `done` every `step`; false after `limit` (a safety net against a
// hang, far above what the step takes).
template <class F>
bool eventually(F done, std::chrono::milliseconds step = std::chrono::milliseconds(50),
                std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

TEST(MapSlurm, GridAndFullLoadGiveTheLocalMap) {
  ectest::TempDir dir;
  dir.write("fast.ini", fast_engine);
  const Args grid = {"--speeds", "1000:2200:400", "--fuel", "20:140:10", "--full-load"};
  Args local = grid, batch = slurm(grid);
  local.insert(local.end(), {"-j", "2", "--out", "local", "--quiet"});
  batch.insert(batch.end(), {"--out", "slurm", "--max-tasks", "3"});
  const ectest::ToolRun l = map(local);
  ASSERT_TRUE(l.exited) << l.err;
  const ectest::ToolRun s = map(batch);
  ASSERT_TRUE(s.exited) << s.err;
  EXPECT_EQ(s.status, l.status) << s.out << s.err;
  EXPECT_EQ(slurp("slurm/map.csv"), slurp("local/map.csv"));
  ASSERT_EQ(csv_rows("slurm/map.csv").size(), 56u);
  // 52 grid points and four full-load searches of about 12 runs: two tasks
  // of 50 runs or more; both completed.
  EXPECT_NE(s.out.find(", 2 tasks of 1 CPU, 1 run at once in each"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("2 completed, 0 failed; 0 units without their records"), std::string::npos) << s.out;
  // The tasks ran every run: none reused, none left for the map.
  EXPECT_NE(s.out.find(" 0 runs reused"), std::string::npos) << s.out;
  EXPECT_EQ(records_in("slurm/points"), records_in("local/points"));
}

TEST(MapSlurm, TaskCancelledMidChunkLeavesNoHalfRecordAndTheNextMapRunsTheRest) {
  ectest::TempDir dir;
  dir.write("fast.ini", fast_engine);
  const Args args = slurm({"--speeds", "1000:2000:25", "--fuel", "60", "--max-tasks", "1", "--out", "m"});
  constexpr std::size_t points = 41;
  auto watching = std::async(std::launch::async, [&] { return map(args); });

  // Once the task has kept a record, stop it where it is (so its chunk
  // cannot finish, whatever the machine's speed), then cancel it: the
  // scheduler continues it and signals it and its runs.
  const fs::path array = dir.path / "m" / "slurm" / "array-1";
  ASSERT_TRUE(eventually([&] { return records_in("m/points") > 0; }, std::chrono::milliseconds(1)));
  // (A child the task is starting shows the task's command line until it
  // runs simulate: it is stopped too.)
  const std::vector<pid_t> task = processes_with("--task-index", array);
  ASSERT_FALSE(task.empty());
  for (const pid_t pid : task) kill(pid, SIGSTOP);
  const std::string job = trimmed(slurp(array / "job"));
  shell("scancel " + job);
  const ectest::ToolRun first = watching.get();
  ASSERT_TRUE(first.exited) << first.err;
  EXPECT_EQ(first.status, 3) << first.out << first.err;

  // The task ended its runs, and kept no record of a run cut short: every
  // record is a verdict of simulate itself.
  EXPECT_TRUE(eventually([&] { return processes_with(" simulate ", array).empty(); }));
  for (const auto& e : fs::directory_iterator("m/points")) {
    if (e.path().extension() != ".run") continue;
    const std::string record = slurp(e.path());
    const bool verdict = record.rfind("outcome valid\n", 0) == 0 || record.rfind("outcome invalid\n", 0) == 0 ||
                         record.rfind("outcome unsettled\n", 0) == 0;
    EXPECT_TRUE(verdict) << e.path() << ":\n" << record;
  }
  const std::size_t kept = records_in("m/points");
  EXPECT_GE(kept, 1u);
  EXPECT_LT(kept, points);

  // The points without a record say why, with the task's state.
  std::size_t missing = 0;
  for (const auto& row : csv_rows("m/map.csv")) {
    if (row.at("reasons").find("no record after job " + job) == std::string::npos) continue;
    ++missing;
    EXPECT_NE(row.at("reasons").find("task " + job + "_0 CANCELLED"), std::string::npos) << row.at("reasons");
  }
  EXPECT_EQ(missing, points - kept) << slurp("m/map.csv");

  // The next map runs only those, and gives the local map.
  const ectest::ToolRun second = map(args);
  ASSERT_TRUE(second.exited) << second.err;
  EXPECT_NE(second.out.find(" " + std::to_string(points - kept) + " runs in"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find(" " + std::to_string(kept) + " runs reused"), std::string::npos) << second.out;
  const ectest::ToolRun local = map({"--speeds", "1000:2000:25", "--fuel", "60", "--out", "l", "--quiet"});
  ASSERT_TRUE(local.exited) << local.err;
  EXPECT_EQ(second.status, local.status);
  EXPECT_EQ(slurp("m/map.csv"), slurp("l/map.csv"));
}

TEST(MapSlurm, FailedAndInvalidPointsAreVerdictsOfATaskThatSucceeds) {
  ectest::TempDir dir;
  // The built-in engine: 250 mg overloads it (an invalid point); with
  // gas_mode = 1 a fuel other than that of fuelairc.dat is refused (a run
  // that fails).
  dir.write("fast.ini", "");
  dir.write("points.csv", "speed_rpm,fuel_mass_mg,gas_mode,fuel_H\n1800,80,0,23\n1800,80,1,30\n1800,250,0,23\n");
  const Args args = slurm({"--points", "points.csv", "--out", "m"});
  Args no_wait = args;
  no_wait.insert(no_wait.end(), {"--no-wait", "--sbatch-arg", "--hold"});
  const ectest::ToolRun submitted = map(no_wait);
  ASSERT_TRUE(submitted.exited) << submitted.err;
  EXPECT_EQ(submitted.status, 0) << submitted.err;
  EXPECT_FALSE(fs::exists("m/map.csv"));
  const std::string job = trimmed(slurp("m/slurm/array-1/job"));
  EXPECT_NE(submitted.out.find("job " + job), std::string::npos) << submitted.out;
  EXPECT_EQ(shell("squeue -h -j " + job + " -o %r"), "JobHeldUser\n");  // --sbatch-arg reached sbatch

  // The same map later watches the array (released meanwhile) and writes
  // map.csv; it submits nothing more.
  auto collecting = std::async(std::launch::async, [&] { return map(args); });
  shell("scontrol release " + job);
  const ectest::ToolRun collected = collecting.get();
  ASSERT_TRUE(collected.exited) << collected.err;
  EXPECT_EQ(collected.status, 3);
  EXPECT_FALSE(fs::exists("m/slurm/array-2"));
  const auto rows = csv_rows("m/map.csv");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].at("outcome"), "failed");
  EXPECT_EQ(rows[2].at("outcome"), "invalid");
  const std::string task = shell("scontrol show job -o " + job);
  EXPECT_NE(task.find("JobState=COMPLETED"), std::string::npos) << task;
  EXPECT_NE(task.find("ExitCode=0:0"), std::string::npos) << task;
}

TEST(MapSlurm, APendingTaskCancelledIsReportedAndRunsOnTheNextMap) {
  ectest::TempDir dir;
  dir.write("fast.ini", fast_engine);
  const Args args = slurm({"--speeds", "1800", "--fuel", "80", "--out", "m"});
  Args held = args;
  held.insert(held.end(), {"--no-wait", "--sbatch-arg=--hold", "--quiet"});
  ASSERT_EQ(map(held).status, 0);
  const std::string job = trimmed(slurp("m/slurm/array-1/job"));
  shell("scancel " + job);  // a pending task vanishes from squeue and scontrol

  // The next map reports on that array and submits nothing.
  const ectest::ToolRun reported = map(args);
  ASSERT_TRUE(reported.exited) << reported.err;
  EXPECT_EQ(reported.status, 3) << reported.out << reported.err;
  EXPECT_FALSE(fs::exists("m/slurm/array-2"));
  const auto rows = csv_rows("m/map.csv");
  ASSERT_EQ(rows.size(), 1u);
  // Cancelled while held: Slurm may still list the task, or not.
  const std::string& why = rows[0].at("reasons");
  EXPECT_TRUE(why.find("task " + job + "_0 CANCELLED") != std::string::npos ||
              why.find("task " + job + "_0 no longer known to the scheduler") != std::string::npos)
      << why;

  // The map after it runs the point.
  const ectest::ToolRun again = map(args);
  ASSERT_TRUE(again.exited) << again.err;
  EXPECT_TRUE(fs::exists("m/slurm/array-2"));
  EXPECT_NE(again.out.find(" 1 runs in"), std::string::npos) << again.out;
  const ectest::ToolRun local = map({"--speeds", "1800", "--fuel", "80", "--out", "l", "--quiet"});
  EXPECT_EQ(again.status, local.status);
  EXPECT_EQ(slurp("m/map.csv"), slurp("l/map.csv"));
}

TEST(MapSlurm, ASubmissionSlurmRefusesFailsTheMap) {
  ectest::TempDir dir;
  dir.write("fast.ini", fast_engine);
  const ectest::ToolRun r = map(slurm({"--speeds", "1800", "--fuel", "80", "--partition", "nosuch", "--out", "m"}));
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sbatch did not take the map's array"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("partition"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists("m/map.csv"));
}

}  // namespace
