// The sweep against a library that commits one fault per entry: each fault
// must be reported against its entry, the defined compressor stop must be
// accepted, and unexported entries skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct SweepRun {
  int status = -1;
  std::map<std::string, std::string> report;  // entry -> its row and messages
  std::string text;
};

SweepRun run_sweep(const std::string& args) {
  SweepRun r;
  const std::string cmd = std::string(ENGINECYCLE_SWEEP) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.text.append(buf, n);
  r.status = pclose(p);
  std::istringstream lines(r.text);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.rfind("sweep:", 0) == 0 || line.rfind("entry ", 0) == 0) {
      current.clear();
      continue;
    }
    if (line[0] != ' ') current = line.substr(0, line.find(' '));
    if (!current.empty()) r.report[current] += line + "\n";
  }
  return r;
}

TEST(SweepSelfTest, ReportsEveryKindOfFaultAgainstItsEntry) {
  const SweepRun r = run_sweep(std::string("--library ") + ENGINECYCLE_FAULTY_LIBRARY +
                               " --set typical --vectors 3000 --timeout 2 --jobs 4");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.text;
  EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.text;

  struct Expect {
    const char* entry;
    std::vector<const char*> any_of;  // the report names the fault in one of these ways
  };
  // Under AddressSanitizer the poisoned guards turn a stray write into a
  // sanitizer report before the guard check sees it.
  const Expect expected[] = {
      {"th_PT", {"wrote beyond its output count", "AddressSanitizer"}},
      {"th_mEV", {"wrote into its input vector"}},
      {"Thdyp", {"returned non-zero"}},
      {"kvo_ffmax", {"signal 11", "AddressSanitizer"}},
      {"kvo_eq", {"signal 6 (Aborted), during a call"}},
      {"kvo_tfimax", {"no return within 2 s"}},
      {"kvo_pfimax", {"the two runs differ"}},
      {"kvo_turbin", {"the two runs differ (the second passes every 8th vector in its output array)"}},
      {"kvo_mip", {"| warning: zero angle"}},
      {"kvo_valve", {"exit status 0, during a call"}},
  };
  for (const Expect& e : expected) {
    const auto it = r.report.find(e.entry);
    ASSERT_NE(it, r.report.end()) << e.entry << " missing from\n" << r.text;
    EXPECT_NE(it->second.find("FAILED"), std::string::npos) << it->second;
    bool named = false;
    for (const char* what : e.any_of) named |= it->second.find(what) != std::string::npos;
    EXPECT_TRUE(named) << e.entry << ":\n" << it->second;
    // The failing vector is shown so that the case can be replayed.
    if (std::string(e.entry) != "kvo_pfimax" && std::string(e.entry) != "kvo_turbin") {
      EXPECT_NE(it->second.find("in = ["), std::string::npos) << it->second;
    }
  }
  // The compressor may stop the process above its map: stops, not a failure.
  ASSERT_TRUE(r.report.count("kvo_comres")) << r.text;
  EXPECT_NE(r.report.at("kvo_comres").find(" ok"), std::string::npos) << r.report.at("kvo_comres");
  std::istringstream row(r.report.at("kvo_comres"));
  std::string entry, set, vectors, stops;
  row >> entry >> set >> vectors >> stops;
  EXPECT_GT(std::stoi(stops), 0) << "no stop seen: " << r.report.at("kvo_comres");
  ASSERT_TRUE(r.report.count("kvo_rohr")) << r.text;
  EXPECT_NE(r.report.at("kvo_rohr").find("SKIPPED: not exported"), std::string::npos);
}

}  // namespace
