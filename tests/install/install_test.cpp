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

  for (const char* header : {"enginecycle/enginecycle.h", "enginecycle/catalogue.hpp"}) {
    EXPECT_EQ(text_of(prefix / ENGINECYCLE_INSTALL_INCLUDEDIR / header),
              text_of(fs::path(ENGINECYCLE_SOURCE_DIR) / "include" / header))
        << header;
  }
  EXPECT_TRUE(fs::is_regular_file(prefix / ENGINECYCLE_INSTALL_BINDIR / "enginecycle"));
  for (const char* name : {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat"}) {
    EXPECT_EQ(text_of(prefix / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/examples" / name),
              ectest::example_file(name))
        << name;
  }
  for (const char* engine : {"default", "truck-i6"}) {
    for (const char* name : {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat", "engine.ini"}) {
      EXPECT_EQ(text_of(prefix / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/engines" / engine / name),
                text_of(fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / engine / name))
          << engine << "/" << name;
    }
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
  // The installed data sets, listed by engines and found by name.
  const auto listed = sh("cd " + shell_quoted(empty.string()) + " && " +
                         shell_quoted((prefix / ENGINECYCLE_INSTALL_BINDIR / "enginecycle").string()) + " engines");
  EXPECT_EQ(listed.status, 0) << listed.err;
  for (const char* engine : {"default", "truck-i6"}) {
    const fs::path set = prefix / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/engines" / engine;
    EXPECT_NE(listed.out.find(set.lexically_normal().string()), std::string::npos) << engine << ":\n" << listed.out;
  }
  EXPECT_TRUE(fs::is_empty(empty));
}

// The pkg-config and CMake recipe of the README, pasted as one block into a
// shell in a scratch directory that has the build as build/ (as at the top
// of a checkout), with HOME in the scratch directory: it installs, builds
// both hosts and runs them.
TEST(Install, ReadmeHostRecipeRunsPastedAsOneBlock) {
  const ectest::TempDir tmp;
  std::ifstream readme(fs::path(ENGINECYCLE_SOURCE_DIR) / "README.md");
  std::string line, block, found;
  bool in_sh = false;
  while (std::getline(readme, line)) {
    if (!in_sh && line == "```sh") {
      in_sh = true;
      block.clear();
    } else if (in_sh && line == "```") {
      in_sh = false;
      if (block.find("pkg-config --cflags") != std::string::npos) found = block;
    } else if (in_sh) {
      block += line + "\n";
    }
  }
  ASSERT_FALSE(found.empty()) << "README.md has no sh block with the pkg-config recipe";
  EXPECT_EQ(found.find("\ncd "), std::string::npos) << "a cd moves the shell for the lines after it:\n" << found;

  fs::create_directory(tmp.path / "home");
  fs::create_directory_symlink(ENGINECYCLE_BINARY_DIR, tmp.path / "build");
  tmp.write("recipe.sh", found);
  const auto run = sh("HOME=" + shell_quoted((tmp.path / "home").string()) + " /bin/bash -e recipe.sh");
  ASSERT_EQ(run.status, 0) << found << run.out << run.err;
  // Both hosts ran their calls: the same lines twice, among the messages
  // of cmake and the compiler.
  std::string call_lines;
  for (const std::string& l : ectest::lines_of(run.out)) {
    if (l.find(") -> ") != std::string::npos) call_lines += l + "\n";
  }
  const auto calls = ectest::parse_host_output(call_lines);
  const auto th_pt = std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.entry == "th_PT"; });
  EXPECT_GE(th_pt, 2) << run.out;
  EXPECT_EQ(th_pt % 2, 0) << run.out;
  EXPECT_TRUE(fs::is_regular_file(tmp.path / "cycle_host"));
}

// The state scripts/run.sh leaves, the library and the tool built and
// nothing else, in a build tree of its own: an install before anything is
// built installs nothing; after the tool's target it installs what was
// built and names what it left out, and the build tree's Python package
// says how to build its module.
TEST(Install, AfterTheMainJobAloneInstallsWhatWasBuilt) {
  const ectest::TempDir tmp;
  const std::string cmake = shell_quoted(ENGINECYCLE_CMAKE);
  const std::string build = (tmp.path / "build").string(), prefix = (tmp.path / "prefix").string();
  // Compiles that the suite's own build tree made with the same command
  // lines are copied from it rather than made again.
  const std::string launcher = "/usr/bin/python3;" ENGINECYCLE_SOURCE_DIR "/tests/install/reuse_objects.py;" +
                               std::string(ENGINECYCLE_BINARY_DIR) + ";" + build;
  const auto configure = sh(cmake + " -S " + shell_quoted(ENGINECYCLE_SOURCE_DIR) + " -B " + shell_quoted(build) +
                            " -DENGINECYCLE_TESTS=OFF -DCMAKE_CXX_COMPILER=" ENGINECYCLE_CXX_COMPILER
                            " -DCMAKE_CXX_COMPILER_LAUNCHER=" + shell_quoted(launcher));
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  const std::string install = cmake + " --install " + shell_quoted(build) + " --prefix " + shell_quoted(prefix);

  // CMake wraps its messages: compared with single spaces.
  const auto words = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      const bool space = c == ' ' || c == '\n';
      if (!space || (!out.empty() && out.back() != ' ')) out += space ? ' ' : c;
    }
    return out;
  };
  const auto before = sh(install);
  EXPECT_NE(before.status, 0);
  for (const char* phrase : {"is not built: build the library and the tool first", "nothing was installed"}) {
    EXPECT_NE(words(before.err).find(phrase), std::string::npos) << before.err;
  }
  EXPECT_FALSE(fs::exists(prefix)) << "a failed install left files in the prefix";

  // The target scripts/run.sh builds.
  const auto main_job = sh(cmake + " --build " + shell_quoted(build) + " --target enginecycle_tool -j 2");
  ASSERT_EQ(main_job.status, 0) << main_job.out << main_job.err;
  const auto after = sh(install);
  ASSERT_EQ(after.status, 0) << after.out << after.err;
  const fs::path root(prefix);
  EXPECT_TRUE(fs::is_regular_file(root / ENGINECYCLE_INSTALL_BINDIR / "enginecycle"));
  EXPECT_TRUE(fs::exists(root / ENGINECYCLE_INSTALL_LIBDIR / "libenginecycle.so"));
  EXPECT_TRUE(fs::is_regular_file(root / ENGINECYCLE_INSTALL_LIBDIR / "pkgconfig/enginecycle.pc"));
  const fs::path examples = root / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/examples";
  for (const char* name : {"komdat.dat", "host/cycle_host.c", "host/CMakeLists.txt", "python/gas_and_heat_release.py"}) {
    EXPECT_TRUE(fs::is_regular_file(examples / name)) << name;
  }

  const bool has_python = fs::is_regular_file(tmp.path / "build/python/enginecycle/__init__.py");
  if (has_python) {
    EXPECT_NE(words(after.out).find("Left out: the Python package"), std::string::npos) << after.out;
    EXPECT_NE(words(after.out).find("--target enginecycle_python"), std::string::npos) << after.out;
    EXPECT_FALSE(fs::exists(root / "lib/python3")) << "part of the Python package was installed";
    const auto imported = sh("cd " + shell_quoted(tmp.path.string()) + " && PYTHONPATH=build/python /usr/bin/python3 -c "
                             "'import enginecycle' 2>&1");
    EXPECT_NE(imported.status, 0);
    for (const char* words : {"enginecycle._native is not built", "--target enginecycle_python"}) {
      EXPECT_NE(imported.out.find(words), std::string::npos) << imported.out;
    }
  }
  const auto version = ectest::run_program((root / ENGINECYCLE_INSTALL_BINDIR / "enginecycle").string(), {"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.out.find("\nlibrary " ENGINECYCLE_VERSION ": "), std::string::npos) << version.out;
}

}  // namespace
