// The library as a host gets it: installed into a prefix, which is then
// moved (the installed tree must not depend on where it was installed),
// and used from outside the source tree by the C example built with
// pkg-config alone and by the CMake consumer with find_package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "install/host_output.h"
#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using ectest::shell_quoted;

ectest::ToolRun sh(const std::string& command) { return ectest::run_program("/bin/sh", {"-c", command}); }

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Installs the build tree into a fresh prefix inside `dir`, then moves the
// prefix elsewhere in `dir` and returns where it is now.
fs::path install_and_move(const fs::path& dir) {
  const fs::path staged = dir / "staged", moved = dir / "moved";
  const auto run = sh(shell_quoted(ENGINECYCLE_CMAKE) + " --install " + shell_quoted(ENGINECYCLE_BINARY_DIR) +
                      " --prefix " + shell_quoted(staged.string()));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  fs::rename(staged, moved);
  return moved;
}

TEST(Install, LaysOutVersionedLibraryHeaderPackageAndData) {
  const ectest::TempDir tmp;
  const fs::path prefix = install_and_move(tmp.path);
  const fs::path lib = prefix / ENGINECYCLE_INSTALL_LIBDIR;
  const std::string major = std::to_string(ENGINECYCLE_VERSION_MAJOR);

  // libenginecycle.so -> .so.MAJOR -> .so.MAJOR.MINOR.PATCH, SONAME .so.MAJOR
  EXPECT_EQ(fs::read_symlink(lib / "libenginecycle.so"), "libenginecycle.so." + major);
  EXPECT_EQ(fs::read_symlink(lib / ("libenginecycle.so." + major)), "libenginecycle.so." ENGINECYCLE_VERSION);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lib / "libenginecycle.so." ENGINECYCLE_VERSION)));
  const auto dynamic = sh("readelf -d " + shell_quoted((lib / "libenginecycle.so").string()));
  EXPECT_NE(dynamic.out.find("Library soname: [libenginecycle.so." + major + "]"), std::string::npos) << dynamic.out;

  EXPECT_EQ(text_of(prefix / ENGINECYCLE_INSTALL_INCLUDEDIR / "enginecycle/enginecycle.h"),
            text_of(fs::path(ENGINECYCLE_SOURCE_DIR) / "include/enginecycle/enginecycle.h"));
  EXPECT_TRUE(fs::is_regular_file(prefix / ENGINECYCLE_INSTALL_BINDIR / "enginecycle"));
  for (const char* name : {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat"}) {
    EXPECT_EQ(text_of(prefix / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/examples" / name),
              ectest::example_file(name))
        << name;
  }
  for (const char* name : {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat", "engine.ini"}) {
    EXPECT_EQ(text_of(prefix / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/engines/default" / name),
              text_of(fs::path(ENGINECYCLE_SOURCE_DIR) / "engines/default" / name))
        << name;
  }

  // No path of the build: neither the build nor the source tree nor the
  // prefix it was installed into appears in the package files.
  const fs::path package = lib / "cmake/enginecycle";
  for (const char* name : {"enginecycleConfig.cmake", "enginecycleConfigVersion.cmake", "enginecycleTargets.cmake"}) {
    EXPECT_TRUE(fs::is_regular_file(package / name)) << name;
  }
  int files = 0;
  for (const fs::path& dir : {package, lib / "pkgconfig"}) {
    for (const auto& f : fs::directory_iterator(dir)) {
      const std::string text = text_of(f.path());
      for (const std::string& path : {std::string(ENGINECYCLE_BINARY_DIR), std::string(ENGINECYCLE_SOURCE_DIR),
                                     (tmp.path / "staged").string()}) {
        EXPECT_EQ(text.find(path), std::string::npos) << f.path() << " holds " << path;
      }
      ++files;
    }
  }
  EXPECT_GE(files, 5);
}

TEST(Install, PkgConfigAndCMakeHostsAgreeWithTheTool) {
  const ectest::TempDir tmp;
  const fs::path prefix = install_and_move(tmp.path);
  const fs::path data = prefix / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/examples";
  const fs::path source = tmp.path / "host";
  fs::copy(fs::path(ENGINECYCLE_SOURCE_DIR) / "examples/host", source);
  const std::string libdir = (prefix / ENGINECYCLE_INSTALL_LIBDIR).string();

  // The C example with nothing but what pkg-config says.
  const auto pc = sh("export PKG_CONFIG_PATH=" + shell_quoted(libdir + "/pkgconfig") + "; " ENGINECYCLE_C_COMPILER
                     " -std=c99 -Wall -Wextra -Werror -pedantic -o host_pc host/cycle_host.c"
                     " $(pkg-config --cflags --libs enginecycle)");
  ASSERT_EQ(pc.status, 0) << pc.out << pc.err;

  // The CMake consumer, finding the package through CMAKE_PREFIX_PATH.
  const std::string cmake = shell_quoted(ENGINECYCLE_CMAKE);
  const auto configure = sh(cmake + " -S host -B host-build -DCMAKE_C_COMPILER=" ENGINECYCLE_C_COMPILER
                            " -DCMAKE_PREFIX_PATH=" + shell_quoted(prefix.string()));
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  const auto build = sh(cmake + " --build host-build");
  ASSERT_EQ(build.status, 0) << build.out << build.err;

  // Both run where the data files are; the pkg-config build finds the
  // library through the loader's path, the CMake build through its RPATH.
  const std::string in_data = "cd " + shell_quoted(data.string()) + " && ";
  const auto from_pc = sh(in_data + "LD_LIBRARY_PATH=" + shell_quoted(libdir) + " " +
                          shell_quoted((tmp.path / "host_pc").string()));
  const auto from_cmake = sh(in_data + shell_quoted((tmp.path / "host-build/cycle_host").string()));
  ASSERT_EQ(from_pc.status, 0) << from_pc.err;
  ASSERT_EQ(from_cmake.status, 0) << from_cmake.err;
  EXPECT_EQ(from_pc.out, from_cmake.out);

  const auto calls = ectest::parse_host_output(from_pc.out);
  for (const std::string name : {"th_PT", "kvo_valai", "kvo_rohr"}) {
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const auto& c) { return c.entry == name; })) << name;
  }
  const std::string tool = (prefix / ENGINECYCLE_INSTALL_BINDIR / "enginecycle").string();
  for (const std::string& fault : ectest::compare_with_tool(calls, tool, data.string())) ADD_FAILURE() << fault;
}

TEST(Install, ToolSimulatesFromAnEmptyDirectoryWithTheInstalledData) {
  const ectest::TempDir tmp;
  const fs::path prefix = install_and_move(tmp.path);
  const fs::path empty = tmp.path / "empty";
  fs::create_directory(empty);
  const auto run = sh("cd " + shell_quoted(empty.string()) + " && " +
                      shell_quoted((prefix / ENGINECYCLE_INSTALL_BINDIR / "enginecycle").string()) + " simulate");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Settled after"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::is_empty(empty));
}

}  // namespace
