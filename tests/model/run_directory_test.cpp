// The working directory of a run: the prepared maps beside the measured
// ones, the other data files copied, and nothing left behind. (POSIX: the
// tests point TMPDIR at a folder of their own.)
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/compressor_map.h"
#include "model/run_directory.h"
#include "support/tempdir.h"

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ec::model;

using ectest::slurp;

// TMPDIR pointed at a folder of the test while it runs.
struct TempRoot {
  fs::path root;
  std::string saved;
  bool had = false;
  explicit TempRoot(const fs::path& r) : root(r) {
    fs::create_directories(root);
    if (const char* t = std::getenv("TMPDIR")) {
      had = true;
      saved = t;
    }
    setenv("TMPDIR", root.c_str(), 1);
  }
  ~TempRoot() {
    if (had) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
};

const fs::path engine = fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default";

TEST(RunDirectory, HoldsThePreparedMapsBesideTheMeasuredOnesAndGoesAway) {
  const ectest::TempDir dir;
  const TempRoot tmp(dir.path / "tmp");
  fs::path made;
  {
    const auto run = RunDirectory::make(engine);
    ASSERT_TRUE(run);
    made = run->path();
    EXPECT_EQ(made.parent_path(), tmp.root);
    EXPECT_TRUE(run->note().empty()) << run->note();
    for (const char* name : {"ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat"}) {
      EXPECT_EQ(slurp(made / name), slurp(engine / name)) << name;
    }
    EXPECT_EQ(slurp(made / measured_flow_map_file), slurp(engine / "komdat.dat"));
    EXPECT_EQ(slurp(made / measured_efficiency_map_file), slurp(engine / "etadat.dat"));
    const CompressorMap measured = read_compressor_map((engine / "komdat.dat").string());
    const CompressorMap prepared = read_compressor_map((made / "komdat.dat").string());
    EXPECT_GT(prepared.speeds.size(), measured.speeds.size());
    // The model, in that directory, sees the prepared lines with the measured surge ends.
    const fs::path back = fs::current_path();
    fs::current_path(made);
    const CompressorMap seen = working_directory_compressor_map();
    fs::current_path(back);
    EXPECT_TRUE(seen.prepared);
    EXPECT_EQ(seen.speeds, prepared.speeds);
    EXPECT_EQ(seen.measured_speed_min, measured.speeds.front());
    EXPECT_EQ(seen.measured_speed_max, measured.speeds.back());
  }
  EXPECT_FALSE(fs::exists(made)) << "removed when the run ends";
}

TEST(RunDirectory, LeavesMissingFilesMissingAndHandsOverMapsItCannotPrepare) {
  const ectest::TempDir dir;
  const TempRoot tmp(dir.path / "tmp");
  fs::create_directory(dir.path / "data");
  // a line whose flow rises with the pressure ratio, and no EXVSCAN.dat
  const std::string flow = "1\n500 2\n1.2 0.05\n1.3 0.06\n", eta = "1\n500 2\n1.2 0.7\n1.3 0.7\n";
  dir.write("data/komdat.dat", flow);
  dir.write("data/etadat.dat", eta);
  dir.write("data/ITVSCAN.dat", slurp(engine / "ITVSCAN.dat"));
  const auto run = RunDirectory::make(dir.path / "data");
  ASSERT_TRUE(run);
  EXPECT_NE(run->note().find("as they are"), std::string::npos) << run->note();
  EXPECT_EQ(slurp(run->path() / "komdat.dat"), flow);
  EXPECT_EQ(slurp(run->path() / "etadat.dat"), eta);
  EXPECT_FALSE(fs::exists(run->path() / "EXVSCAN.dat"));
  EXPECT_FALSE(fs::exists(run->path() / measured_flow_map_file));
}

TEST(RunDirectory, RemovesThoseOfRunsThatNoLongerExist) {
  const ectest::TempDir dir;
  const TempRoot tmp(dir.path / "tmp");
  // A process id beyond any the system hands out, and this process's own.
  const fs::path orphan = tmp.root / "enginecycle-run-2147483646-abcdef";
  const fs::path alive = tmp.root / ("enginecycle-run-" + std::to_string(::getpid()) + "-abcdef");
  const fs::path other = tmp.root / "enginecycle-run-notapid";
  for (const fs::path& d : {orphan, alive, other}) fs::create_directory(d);
  const auto run = RunDirectory::make(engine);
  ASSERT_TRUE(run);
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
#endif
