// The Windows build as a MinGW host gets it: installed into a prefix, the
// C example cross-compiled against the installed header and import library
// with nothing but what pkg-config says and as the CMake consumer with
// find_package, run under Wine beside the DLL, and its values checked
// against the Linux tool on the same inputs.
//   enginecycle_windows_install_check --windows-build=DIR --compiler=CC
//       --toolchain=FILE --mingw-arch=ARCH --emulator=COMMAND [gtest flags]
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "install/host_output.h"
#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using ectest::shell_quoted;

// Drives the whole check from one program: main fills the shared options from the command line,
// and the single test then reads them. The test works as a chain in which each step uses what the
// one before left in a temporary prefix: install, compile the example through pkg-config, run it,
// build and run the same example through CMake, compare. A step that the later ones need is an
// ASSERT, so a failure stops there and prints that command's output.
struct Options {
  std::string windows_build, compiler, toolchain, mingw_arch, emulator;
};
Options options;

// The command goes through a shell, so callers must wrap each path in shell_quoted.
ectest::ToolRun sh(const std::string& command) { return ectest::run_program("/bin/sh", {"-c", command}); }

TEST(WindowsInstall, CrossBuiltHostAgreesWithLinux) {
  const ectest::TempDir tmp;
  const fs::path prefix = tmp.path / "prefix";
  const auto install = sh(shell_quoted(ENGINECYCLE_CMAKE) + " --install " + shell_quoted(options.windows_build) +
                          " --prefix " + shell_quoted(prefix.string()));
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  // The install directories must be relative: joining an absolute path with / would drop the
  // prefix, and the check would look outside the temporary tree.
  const fs::path bin = prefix / ENGINECYCLE_INSTALL_BINDIR, lib = prefix / ENGINECYCLE_INSTALL_LIBDIR;
  for (const fs::path& f : {bin / "enginecycle.dll", bin / "enginecycle.exe", lib / "libenginecycle.dll.a",
                            prefix / ENGINECYCLE_INSTALL_INCLUDEDIR / "enginecycle/enginecycle.h",
                            lib / "cmake/enginecycle/enginecycleConfig.cmake", lib / "pkgconfig/enginecycle.pc"}) {
    // EXPECT rather than ASSERT, so that one run lists every file the install lacks.
    EXPECT_TRUE(fs::is_regular_file(f)) << f;
  }

  // Built into bin/, where Windows finds the DLL beside the program.
  const fs::path host = bin / "cycle_host.exe";
  // The variable is exported in a statement of its own because the shell expands $(pkg-config ...)
  // before it applies an assignment placed in front of the compiler. The substitution stays
  // unquoted so that its flags split into separate arguments.
  const auto build = sh("export PKG_CONFIG_PATH=" + shell_quoted((lib / "pkgconfig").string()) + "; " +
                        shell_quoted(options.compiler) + " -std=c99 -Wall -Wextra -Werror -pedantic -o " +
                        shell_quoted(host.string()) + " " +
                        shell_quoted(std::string(ENGINECYCLE_SOURCE_DIR) + "/examples/host/cycle_host.c") +
                        " $(pkg-config --cflags --libs enginecycle)");
  ASSERT_EQ(build.status, 0) << build.out << build.err;

  const fs::path data = prefix / ENGINECYCLE_INSTALL_DATADIR / "enginecycle/examples";
  // The emulator is left unquoted so that it may be a command with arguments of its own.
  const auto run = sh("cd " + shell_quoted(data.string()) + " && " + options.emulator + " " +
                      shell_quoted(host.string()));
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // The CMake consumer, built with the same toolchain into bin/ as well.
  const std::string cmake = shell_quoted(ENGINECYCLE_CMAKE);
  const fs::path consumer = tmp.path / "host-build";
  // enginecycle_DIR leads find_package straight to the package file in the prefix, so a copy
  // installed on the host cannot be picked up instead.
  const auto configure = sh(cmake + " -S " + shell_quoted(std::string(ENGINECYCLE_SOURCE_DIR) + "/examples/host") +
                            " -B " + shell_quoted(consumer.string()) + " -DCMAKE_TOOLCHAIN_FILE=" +
                            shell_quoted(options.toolchain) + " -DMINGW_ARCH=" + options.mingw_arch +
                            " -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=" + shell_quoted((bin / "consumer").string()) +
                            " -Denginecycle_DIR=" + shell_quoted((lib / "cmake/enginecycle").string()));
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  const auto build_consumer = sh(cmake + " --build " + shell_quoted(consumer.string()));
  ASSERT_EQ(build_consumer.status, 0) << build_consumer.out << build_consumer.err;
  // This program lies one level below bin/ and runs from the data directory, so it needs its own
  // copy of the DLL beside it.
  fs::copy_file(bin / "enginecycle.dll", bin / "consumer/enginecycle.dll");
  const auto run_consumer = sh("cd " + shell_quoted(data.string()) + " && " + options.emulator + " " +
                               shell_quoted((bin / "consumer/cycle_host.exe").string()));
  ASSERT_EQ(run_consumer.status, 0) << run_consumer.out << run_consumer.err;
  EXPECT_EQ(run_consumer.out, run.out);

  const auto calls = ectest::parse_host_output(run.out);
  // Without a minimum, output that parsed to no calls would give the comparison nothing to fault.
  EXPECT_GE(calls.size(), 3u);
  for (const std::string& fault : ectest::compare_with_tool(calls, ENGINECYCLE_TOOL, data.string())) {
    ADD_FAILURE() << fault;
  }
}

// Matches only at the start and only with the equals sign: "--compiler=gcc" with the name
// "--compiler" gives "gcc", while a bare "--compiler" is refused and value stays as it was.
bool take(const std::string& arg, const std::string& name, std::string& value) {
  if (arg.rfind(name + "=", 0) != 0) return false;
  value = arg.substr(name.size() + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the loop: it removes the gtest flags from argv, which would otherwise be
  // refused as unknown.
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!take(arg, "--windows-build", options.windows_build) && !take(arg, "--compiler", options.compiler) &&
        !take(arg, "--toolchain", options.toolchain) && !take(arg, "--mingw-arch", options.mingw_arch) &&
        !take(arg, "--emulator", options.emulator)) {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }
  // An option given with an empty value counts as absent.
  if (options.windows_build.empty() || options.compiler.empty() || options.toolchain.empty() ||
      options.mingw_arch.empty() || options.emulator.empty()) {
    std::cerr << "usage: enginecycle_windows_install_check --windows-build=DIR --compiler=CC --toolchain=FILE"
                 " --mingw-arch=ARCH --emulator=COMMAND\n";
    return 2;
  }
  return RUN_ALL_TESTS();
}
