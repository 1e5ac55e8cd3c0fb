// Agreement of the Linux library and the Windows DLL: every session of the
// fixed vector table runs through the Linux build's driver and through the
// Windows build's driver under Wine, in a fresh working directory holding
// the data files it needs, and the outputs are compared as 64-bit patterns.
// The two C runtimes may round exp, log and pow differently in the last
// place, so a difference is allowed up to a relative bound per entry.
//
//   enginecycle_agreement --windows-driver=EXE --windows-library=DLL
//                         [--emulator=COMMAND] [--show-differences] [gtest flags]
//
// DLL is the library path as the Windows program sees it (under Wine the
// build machine's files are on drive Z:). COMMAND runs a Windows program
// (default: scripts/wine-run.sh).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agreement/vectors.h"
#include "enginecycle/catalogue.hpp"
#include "support/entry_names.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::string linux_driver = ENGINECYCLE_DRIVER;
  std::string linux_library = ENGINECYCLE_LIBRARY;
  std::string windows_driver;
  std::string windows_library;
  std::string emulator = std::string(ENGINECYCLE_SOURCE_DIR) + "/scripts/wine-run.sh";
  bool show_differences = false;  // print every output that is not bit-identical
};
Options options;

// Largest relative difference allowed between the two builds' outputs.
double bound(const std::string& entry) {
  // Single-precision steps and an exact-zero convergence test amplify a
  // last-place difference of the math library.
  if (entry == "kvo_eq") return 3e-5;
  return 1e-13;
}

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
double value_of(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One call as a driver reported it.
struct Reply {
  bool missing = false;
  int result = 0;
  std::vector<std::uint64_t> out;
};

struct Run {
  std::vector<Reply> replies;
  int status = -1;  // exit status of the driver (124: timed out)
  std::string errors;
};

Run parse_run(const fs::path& dir, const std::string& side) {
  Run run;
  std::ifstream in(dir / (side + ".out"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    Reply r;
    if (name == "missing") {
      r.missing = true;
    } else {
      fields >> r.result;
      for (std::string hex; fields >> hex;) r.out.push_back(std::strtoull(hex.c_str(), nullptr, 16));
    }
    run.replies.push_back(r);
  }
  std::ifstream status(dir / (side + ".status"));
  status >> run.status;
  // The Windows program ends its lines with CR LF.
  for (char c : read_file(dir / (side + ".err")))
    if (c != '\r') run.errors += c;
  return run;
}

// A fresh working directory for one session, removed afterwards.
struct SessionDir {
  fs::path path;
  SessionDir() {
    std::string pattern = (fs::temp_directory_path() / "enginecycle-agreement-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path = pattern;
  }
  ~SessionDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The data file from examples/ when there is one, else our own fixture.
std::string place_data_file(const fs::path& dir, const std::string& name) {
  const fs::path example = fs::path(ENGINECYCLE_SOURCE_DIR) / "examples" / name;
  if (fs::exists(example)) {
    fs::copy_file(example, dir / name);
    return "examples/" + name;
  }
  std::ofstream(dir / name, std::ios::binary) << agreement::fixture(name);
  return "fixture " + name;
}

// Runs the session through both drivers at once, each in the same fresh
// working directory.
std::pair<Run, Run> run_session(const agreement::Session& s, std::string& data_sources) {
  SessionDir dir;
  for (const std::string& f : s.files) {
    data_sources += (data_sources.empty() ? "" : ", ") + place_data_file(dir.path, f);
  }
  {
    std::ofstream requests(dir.path / "requests.txt");
    char hex[20];
    for (const auto& call : s.calls) {
      requests << s.entry;
      for (double v : call) {
        std::snprintf(hex, sizeof hex, "%016" PRIx64, bits_of(v));
        requests << ' ' << hex;
      }
      requests << '\n';
    }
  }
  const std::string linux_cmd = "timeout 600 " + shell_quoted(options.linux_driver) + " " + shell_quoted(options.linux_library) +
                                " requests.txt > linux.out 2> linux.err; echo $? > linux.status";
  const std::string windows_cmd = "timeout 600 " + options.emulator + " " + shell_quoted(options.windows_driver) + " " +
                                  shell_quoted(options.windows_library) +
                                  " requests.txt > windows.out 2> windows.err < /dev/null; echo $? > windows.status";
  const std::string cmd = "cd " + shell_quoted(dir.path.string()) + " && { (" + linux_cmd + ") & (" + windows_cmd +
                          ") & wait; }";
  const int rc = std::system(cmd.c_str());
  if (rc != 0) ADD_FAILURE() << "could not run the drivers: " << cmd;
  return {parse_run(dir.path, "linux"), parse_run(dir.path, "windows")};
}

// What one entry's comparison found, for the closing table.
struct Tally {
  std::size_t sessions = 0, calls = 0, outputs = 0, identical = 0, nan_both = 0;
  double largest = 0;
  std::string where;  // the output with the largest difference
  std::string note;
  std::string data;   // where the data files came from
};
std::map<std::string, Tally> tallies;

std::string describe(double v, std::uint64_t b) {
  std::ostringstream s;
  s << std::setprecision(17) << v << " (0x" << std::hex << std::setw(16) << std::setfill('0') << b << ")";
  return s.str();
}

// Relative difference of two outputs; 0 when they are equal as numbers or
// both NaN, infinite when only one is finite or only one is NaN.
double relative_difference(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0.0 : INFINITY;
  if (a == b) return 0.0;
  if (!std::isfinite(a) || !std::isfinite(b)) return INFINITY;
  return std::abs(a - b) / std::max(std::abs(a), std::abs(b));
}

class Agreement : public testing::TestWithParam<std::string> {};

TEST_P(Agreement, OutputsOfBothBuildsAgree) {
  const std::string entry = GetParam();
  const ec::catalogue::Entry* info = ec::catalogue::find(entry);
  ASSERT_NE(info, nullptr);
  Tally& tally = tallies[entry];
  for (const agreement::Session& s : agreement::sessions()) {
    if (s.entry != entry) continue;
    for (const auto& call : s.calls) ASSERT_EQ(call.size(), info->inputs.size()) << entry << ": " << s.what;
    std::string data;
    const auto [lin, win] = run_session(s, data);
    const std::string label = entry + " [" + s.what + (data.empty() ? "" : "; " + data) + "]";

    const bool lin_missing = !lin.replies.empty() && lin.replies[0].missing;
    const bool win_missing = !win.replies.empty() && win.replies[0].missing;
    EXPECT_FALSE(lin_missing && win_missing) << label << ": exported by neither build";
    if (lin_missing && win_missing) continue;
    EXPECT_FALSE(lin_missing) << label << ": exported by the DLL but not by the Linux library";
    EXPECT_FALSE(win_missing) << label << ": exported by the Linux library but not by the DLL";
    if (lin_missing || win_missing) continue;

    ++tally.sessions;
    if (!data.empty() && tally.data.find(data) == std::string::npos) tally.data += (tally.data.empty() ? "" : "; ") + data;
    EXPECT_EQ(lin.replies.size(), win.replies.size())
        << label << ": the Linux driver answered " << lin.replies.size() << " and the Windows driver "
        << win.replies.size() << " of " << s.calls.size() << " calls\nLinux: " << lin.errors
        << "\nWindows: " << win.errors;
    EXPECT_EQ(lin.status, win.status) << label << ": exit status " << lin.status << " on Linux, " << win.status
                                      << " on Windows\nLinux: " << lin.errors << "\nWindows: " << win.errors;
    EXPECT_NE(lin.status, 124) << label << ": timed out";
    EXPECT_EQ(lin.errors, win.errors) << label << ": the two builds wrote different messages";
    if (lin.replies.size() < s.calls.size() && lin.replies.size() == win.replies.size() && lin.status == win.status) {
      tally.note += "process ended after " + std::to_string(lin.replies.size()) + " of " +
                    std::to_string(s.calls.size()) + " calls with status " + std::to_string(lin.status) +
                    " on both (" + s.what + "). ";
    }
    const std::size_t n = std::min(lin.replies.size(), win.replies.size());
    for (std::size_t c = 0; c < n; ++c) {
      const Reply& a = lin.replies[c];
      const Reply& b = win.replies[c];
      ++tally.calls;
      EXPECT_EQ(a.result, 0) << label << " call " << c;
      EXPECT_EQ(a.result, b.result) << label << " call " << c;
      ASSERT_EQ(a.out.size(), info->outputs.size()) << label << " call " << c;
      ASSERT_EQ(b.out.size(), info->outputs.size()) << label << " call " << c;
      for (std::size_t k = 0; k < a.out.size(); ++k) {
        ++tally.outputs;
        if (a.out[k] == b.out[k]) {
          ++tally.identical;
          continue;
        }
        const double x = value_of(a.out[k]), y = value_of(b.out[k]);
        if (std::isnan(x) && std::isnan(y)) ++tally.nan_both;
        const double d = relative_difference(x, y);
        std::ostringstream where;
        where << s.what << ", call " << c << ", out[" << k << "] " << info->outputs[k].name << ": Linux "
              << describe(x, a.out[k]) << ", Windows " << describe(y, b.out[k]);
        if (options.show_differences) std::cout << "    differs: " << where.str() << "\n";
        if (d > tally.largest || tally.where.empty()) {
          tally.largest = std::max(tally.largest, d);
          tally.where = where.str();
        }
        EXPECT_LE(d, bound(entry)) << label << ": " << where.str();
      }
    }
  }
  std::cout << "[agreement] " << entry << ": " << tally.identical << " of " << tally.outputs
            << " outputs bit-identical over " << tally.calls << " calls in " << tally.sessions
            << " sessions; largest relative difference " << tally.largest << " (bound " << bound(entry) << ")"
            << (tally.data.empty() ? "" : "\n    data files: " + tally.data)
            << (tally.where.empty() ? "" : "\n    at " + tally.where) << (tally.note.empty() ? "" : "\n    " + tally.note)
            << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Entries, Agreement, testing::ValuesIn(ectest::entry_names()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(AgreementTable, HoldsVectorsForEveryCatalogueEntry) {
  for (const auto& e : ec::catalogue::entries) {
    std::size_t calls = 0;
    for (const auto& s : agreement::sessions())
      if (s.entry == e.name) calls += s.calls.size();
    EXPECT_GT(calls, 0u) << e.name;
  }
  for (const auto& s : agreement::sessions()) EXPECT_NE(ec::catalogue::find(s.entry), nullptr) << s.entry;
}

// The closing table: one line per entry.
class Summary : public testing::Environment {
 public:
  void TearDown() override {
    std::cout << "\nAgreement of the Linux and Windows builds, per entry:\n";
    for (const auto& e : ec::catalogue::entries) {
      const std::string name(e.name);
      const auto it = tallies.find(name);
      std::cout << "  " << std::left << std::setw(11) << name << std::right;
      if (it == tallies.end() || it->second.sessions == 0) {
        std::cout << " not exported\n";
        continue;
      }
      const Tally& t = it->second;
      std::cout << std::setw(7) << t.identical << " of " << std::setw(7) << std::left << t.outputs << std::right
                << " bit-identical, largest relative difference " << std::setprecision(3) << t.largest
                << (t.nan_both ? " (" + std::to_string(t.nan_both) + " NaN on both with other payloads)" : "")
                << "\n";
    }
  }
};

bool take(const std::string& arg, const char* flag, std::string& value) {
  const std::string prefix = std::string(flag) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show-differences") {
      options.show_differences = true;
      continue;
    }
    if (!take(arg, "--windows-driver", options.windows_driver) &&
        !take(arg, "--windows-library", options.windows_library) && !take(arg, "--emulator", options.emulator)) {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }
  if (options.windows_driver.empty() || options.windows_library.empty()) {
    std::cerr << "usage: enginecycle_agreement --windows-driver=EXE --windows-library=DLL [--emulator=COMMAND]"
                 " [--show-differences]\n";
    return 2;
  }
  testing::AddGlobalTestEnvironment(new Summary);
  return RUN_ALL_TESTS();
}
