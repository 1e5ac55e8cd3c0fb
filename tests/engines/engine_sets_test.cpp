// Engine data sets: folders of an engine's description and data files,
// found by name, listed by `enginecycle engines`, refused when incomplete.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

const fs::path source_engines = fs::path(ENGINECYCLE_SOURCE_DIR) / "engines";

// A copy of the default data set under ./engines/NAME.
fs::path copy_default(const std::string& name) {
  const fs::path to = fs::current_path() / "engines" / name;
  fs::create_directories(to.parent_path());
  fs::copy(source_engines / "default", to, fs::copy_options::recursive);
  return to;
}

TEST(EngineSets, EnginesListsTheDataSetsByNameWithTheWorkingDirectoryFirst) {
  const ectest::TempDir dir;
  const ectest::ToolRun listed = ectest::run_tool({"engines"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* name : {"default", "truck-i6"}) {
    EXPECT_NE(listed.out.find(std::string(name) + " "), std::string::npos) << name << " in\n" << listed.out;
    EXPECT_NE(listed.out.find((source_engines / name).lexically_normal().string()), std::string::npos) << name;
  }
  // A copy of its own under ./engines shadows the one of the same name and is
  // run by that name.
  const fs::path mine = copy_default("default");
  const ectest::ToolRun shadowed = ectest::run_tool({"engines"});
  EXPECT_NE(shadowed.out.find(mine.lexically_normal().string()), std::string::npos) << shadowed.out;
  EXPECT_EQ(shadowed.out.find((source_engines / "default").lexically_normal().string()), std::string::npos)
      << shadowed.out;
}

TEST(EngineSets, ADataSetRunsByNameOrFolderAndOneLackingAFileIsRefusedNamingIt) {
  const ectest::TempDir dir;
  const fs::path mine = copy_default("mine");
  for (const std::string& engine : {std::string("mine"), mine.string()}) {
    const ectest::ToolRun r = ectest::run_tool({"simulate", engine, "--set", "max_cycles=1"});
    EXPECT_EQ(r.status, 4) << engine << ": " << r.err;  // one cycle: not settled, but run
  }
  // (a name without a dot: one with an extension is taken as a file)
  const std::vector<std::string> files = {"engine.ini", "komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat",
                                          "fuelairc.dat"};
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string set = "lacking-" + std::to_string(k);
    const fs::path lacking = copy_default(set);
    fs::remove(lacking / files[k]);
    for (const std::string command : {"simulate", "map"}) {
      std::vector<std::string> args = {command, set};
      if (command == "map") args.insert(args.end(), {"--speeds", "1800", "--fuel", "40"});
      const ectest::ToolRun r = ectest::run_tool(args);
      EXPECT_EQ(r.status, 1) << command << " " << files[k];
      EXPECT_NE(r.err.find("engine data set " + lacking.lexically_normal().string() + " lacks " + files[k]),
                std::string::npos)
          << command << ": " << r.err;
    }
  }
  const ectest::ToolRun unknown = ectest::run_tool({"simulate", "no-such-engine"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no engine file or data set named no-such-engine"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("truck-i6"), std::string::npos) << "the known ones are named: " << unknown.err;
}

}  // namespace
