// The map's cache of runs: what a record must be to be trusted, what is
// run again, what the key holds, and one map at a time in an --out.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "map/record.h"
#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using ec::map::Outcome;

using ectest::slurp;

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string examples() { return (fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default").string(); }

ectest::ToolRun map(Args args) {
  args.insert(args.begin(), {"map", "--dir", examples()});
  return ectest::run_tool(args);
}

const std::string summary_of_a_valid_run = "{\n  \"settled\": true,\n  \"valid\": true,\n  \"reasons\": [],\n  \"bmep_bar\": 9.5\n}\n";

// A record kept the way the map keeps one: the child's summary and log in
// the partial files, then keep().
ec::map::PointFiles kept(const std::string& key, const std::string& summary, int code) {
  const ec::map::PointFiles files = ec::map::point_files(".", key);
  const ec::map::PointFiles partial = ec::map::partial_files(files);
  write(partial.summary, summary);
  write(partial.log, "");
  ec::tool::ChildEnd end;
  end.kind = ec::tool::ChildEnd::exited;
  end.code = code;
  const ec::map::RunRecord r = ec::map::record_of(end, ec::map::read_summary(partial.summary), "", 60);
  EXPECT_TRUE(ec::map::keep(files, partial, key, r));
  return files;
}

}  // namespace

TEST(MapCache, ARecordIsTrustedOnlyWhenWholeAndConsistent) {
  ectest::TempDir dir;
  const std::string key = "inputs\narguments\n--set\nfuel_mass_mg=60\n";
  const ec::map::PointFiles files = kept(key, summary_of_a_valid_run, 0);
  const std::optional<ec::map::RunRecord> whole = ec::map::read_record(files, key);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->outcome, Outcome::valid);
  EXPECT_EQ(ec::map::number(*whole->summary, "bmep_bar"), 9.5);
  EXPECT_FALSE(ec::map::read_record(files, key + "x")) << "kept for other inputs";

  // Cut short anywhere, the run file is no record.
  const std::string run = slurp(files.run);
  for (std::size_t n = 0; n < run.size(); ++n) {
    write(files.run, run.substr(0, n));
    ASSERT_FALSE(ec::map::read_record(files, key)) << "cut at byte " << n << " of " << run.size();
  }
  // Nor is one edited, or with its figures swapped for nothing.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"a figure edited", [&] {
         std::string r = run;
         r.replace(r.find("9.5"), 3, "1.5");
         return r;
       }()},
      {"the check line dropped", run.substr(0, run.rfind("check "))},
      {"an empty object", "{}"},
      {"a line added after the check", run + "outcome valid\n"},
  };
  for (const auto& [what, text] : damaged) {
    write(files.run, text);
    EXPECT_FALSE(ec::map::read_record(files, key)) << what;
  }
  // The NAME.json beside it is a copy to read: the record does not depend on it.
  write(files.run, run);
  write(files.summary, "{}");
  ASSERT_TRUE(ec::map::read_record(files, key));
  EXPECT_EQ(ec::map::number(*ec::map::read_record(files, key)->summary, "bmep_bar"), 9.5);
}

TEST(MapCache, ASummaryThatDisagreesWithItsExitStatusIsNoResult) {
  ectest::TempDir dir;
  const std::string invalid = "{\"settled\": true, \"valid\": false, \"reasons\": [\"lambda below 1\"]}";
  const std::string unsettled = "{\"settled\": false, \"valid\": false, \"reasons\": []}";
  const struct {
    std::string summary;
    int code;
    Outcome outcome;
  } cases[] = {
      {summary_of_a_valid_run, 0, Outcome::valid},
      {invalid, 3, Outcome::invalid},
      {unsettled, 4, Outcome::unsettled},
      {"{}", 0, Outcome::failed},
      {"{\"settled\": true}", 0, Outcome::failed},
      {invalid, 0, Outcome::failed},
      {summary_of_a_valid_run, 3, Outcome::failed},
      {summary_of_a_valid_run, 4, Outcome::failed},
      {"{\"settled\": true, \"valid\": tru", 0, Outcome::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary + " with status " + std::to_string(c.code));
    const std::string key = "key " + c.summary + std::to_string(c.code);
    const ec::map::PointFiles files = kept(key, c.summary, c.code);
    const std::optional<ec::map::RunRecord> r = ec::map::read_record(files, key);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, c.outcome);
    // A failed run that exited as if with a summary is run again.
    EXPECT_EQ(ec::map::reusable(*r), c.outcome != Outcome::failed);
  }
}

TEST(MapCache, RunsThatEndedByOtherThanTheirInputsRunAgain) {
  const struct {
    Outcome outcome;
    int exit_status;
    bool reusable;
  } cases[] = {
      {Outcome::valid, 0, true},       {Outcome::invalid, 3, true},    {Outcome::unsettled, 4, true},
      {Outcome::failed, 1, true},      {Outcome::failed, 0, false},    {Outcome::failed, 3, false},
      {Outcome::failed, 4, false},     {Outcome::crashed, SIGKILL, false}, {Outcome::crashed, SIGSEGV, false},
      {Outcome::timed_out, 0, false},  {Outcome::not_started, -1, false},
  };
  for (const auto& c : cases) {
    ec::map::RunRecord r;
    r.outcome = c.outcome;
    r.exit_status = c.exit_status;
    EXPECT_EQ(ec::map::reusable(r), c.reusable) << ec::map::outcome_name(c.outcome) << " " << c.exit_status;
  }

  // End to end: a run killed by a signal the map did not send (SIGKILL
  // from outside) is recorded as crashed, and the next map runs it again.
  ectest::TempDir dir;
  const std::string script =
      "\"$0\" map --library \"$1\" --dir \"$2\" --speeds 1800 --fuel 80 --out m & map=$!; "
      "until child=$(grep -ls \"^PPid:[[:space:]]*$map$\" /proc/[0-9]*/status | cut -d/ -f3 | grep .); "
      "do kill -0 $map 2>/dev/null || break; sleep 0.02; done; kill -KILL $child 2>/dev/null; wait $map; echo \"status $?\"";
  const Args args = {"-c", script, ectest::tool_file(), ENGINECYCLE_SPINNING_LIBRARY, examples()};
  const ectest::ToolRun killed = ectest::run_program("/bin/sh", args);
  EXPECT_NE(killed.out.find("status 3\n"), std::string::npos) << killed.out << killed.err;
  EXPECT_NE(slurp("m/map.csv").find("crashed"), std::string::npos) << slurp("m/map.csv");
  const ectest::ToolRun again = ectest::run_program("/bin/sh", args);
  EXPECT_NE(again.out.find(" 1 runs in"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find(" 0 runs reused"), std::string::npos) << again.out;
}

TEST(MapCache, TheKeyHoldsTheLibraryActuallyLoaded) {
  ectest::TempDir dir;
  // Two copies of the library, alike in size and time; a link names one.
  const fs::path built = fs::canonical(fs::path(ectest::tool_file()).parent_path() / "libenginecycle.so.0");
  for (const char* copy : {"a.so", "b.so"}) {
    fs::copy_file(built, copy);
    fs::last_write_time(copy, fs::last_write_time(built));
  }
  fs::create_symlink("a.so", "lib.so");
  const Args grid = {"--library", "lib.so", "--speeds", "1800", "--fuel", "60", "--out", "m"};
  EXPECT_NE(map(grid).out.find(" 1 runs in"), std::string::npos);
  EXPECT_NE(map(grid).out.find(" 0 runs in"), std::string::npos);
  fs::remove("lib.so");
  fs::create_symlink("b.so", "lib.so");
  EXPECT_NE(map(grid).out.find(" 1 runs in"), std::string::npos) << "the other file behind the same name";

  // Without --library: the file the tool's default name resolves to, by
  // its identity, never a name only.
  EXPECT_EQ(map({"--speeds", "1800", "--fuel", "60", "--out", "d"}).status, 0);
  for (const auto& e : fs::directory_iterator("d/points")) {
    if (e.path().extension() != ".key") continue;
    const std::string key = slurp(e.path());
    EXPECT_NE(key.find(built.string() + " size " + std::to_string(fs::file_size(built))), std::string::npos) << key;
    // and the tool's own: a record an earlier build of the tool kept (with
    // its summary's names of then) is run again, never read as this one's
    const fs::path tool = fs::canonical(ectest::tool_file());
    EXPECT_NE(key.find(tool.string() + " size " + std::to_string(fs::file_size(tool))), std::string::npos) << key;
    EXPECT_EQ(key.find("missing"), std::string::npos) << key;
  }
}

TEST(MapCache, OneMapAtATimeWritesIntoAnOutDirectory) {
  ectest::TempDir dir;
  // While the lock is held, a map waits, says so, and writes nothing.
  fs::create_directories("m/points");
  const int held = ::open("m/map.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    dup2(out, 1);
    const std::string tool = ectest::tool_file(), data = examples();
    execl(tool.c_str(), tool.c_str(), "map", "--dir", data.c_str(), "--speeds", "1800", "--fuel", "60", "--out", "m",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  while (slurp("err.txt").find("waiting") == std::string::npos && !ended) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(ended) << "ended without waiting for the lock: " << slurp("err.txt");
  EXPECT_NE(slurp("err.txt").find("another map is writing into " + fs::absolute("m").string()), std::string::npos);
  EXPECT_FALSE(fs::exists("m/plan.txt"));
  EXPECT_TRUE(fs::is_empty("m/points"));
  ::close(held);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp("err.txt");
  EXPECT_NE(slurp("out.txt").find("1 points, 1 valid"), std::string::npos) << slurp("out.txt");

  // Three maps at once into one --out: each gives every valid point as valid.
  const ectest::ToolRun three = ectest::run_program(
      "/bin/sh", {"-c",
                  "for i in 1 2 3; do \"$0\" map --dir \"$1\" --speeds 1800,2000 --fuel 60,80 -j 2 --out t "
                  "> out$i.txt 2>&1 & done; wait",
                  ectest::tool_file(), examples()});
  ASSERT_TRUE(three.exited);
  for (const char* out : {"out1.txt", "out2.txt", "out3.txt"}) {
    EXPECT_NE(slurp(out).find("map: 4 points, 4 valid, 0 not valid"), std::string::npos) << out << ": " << slurp(out);
  }
  EXPECT_EQ(slurp("t/map.csv").find("failed"), std::string::npos) << slurp("t/map.csv");
}
