// The enginecycle tool run as a process, as a user runs it: every
// subcommand on real entries, exactness of the printed values, kept state
// across the rows of a sweep, and each kind of bad input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "model/config.h"
#include "support/library.h"
#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using ectest::lines_of;
using ectest::run_tool;
using Args = std::vector<std::string>;

// Fuel CH1.8 burnt in air.
const char* const fuelairc = "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n";

// Turns the texts given to the tool into the doubles for the direct library call. strtod keeps the
// sign of "-0" and rounds "800.0000000000001" to the nearest double, so both sides start from the
// same bits.
std::vector<double> numbers(const Args& texts) {
  std::vector<double> v;
  for (const std::string& t : texts) v.push_back(std::strtod(t.c_str(), nullptr));
  return v;
}

// Equal to the last bit; any NaN equals any NaN.
::testing::AssertionResult same_double(double printed, double expected) {
  // Comparing bits tells -0 from 0, which == does not. NaNs are matched separately because the
  // printed text does not carry their sign and payload reliably.
  if ((std::isnan(printed) && std::isnan(expected)) ||
      std::bit_cast<std::uint64_t>(printed) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  // Hexadecimal floats show a difference in the last bit that a rounded decimal print would hide.
  return ::testing::AssertionFailure() << std::hexfloat << printed << " != " << expected;
}

// th_PT's outputs as sweep's header names them: each with its unit, "/" as
// "_per_", none for a unitless output.
const std::string th_PT_outputs =
    "rho_kg_per_m3,cp_J_per_kg_K,cv_J_per_kg_K,u_J_per_kg,h_J_per_kg,s_J_per_kg_K,R_J_per_kg_K,kappa,"
    "du_dp_J_per_kg_Pa,du_dT_J_per_kg_K,du_dx_J_per_kg,dR_dp_J_per_kg_K_Pa,dR_dT_J_per_kg_K2,dR_dx_J_per_kg_K";

// One line "out[k]  name  value  unit" of `call`.
struct OutputLine {
  // The value stays text so that the JSON test can compare the printed digits themselves; tests
  // that need the number convert it with strtod.
  std::string index, name, value, unit;
};

std::vector<OutputLine> output_lines(const std::string& text) {
  std::vector<OutputLine> result;
  for (const std::string& line : lines_of(text)) {
    std::istringstream fields(line);
    OutputLine o;
    // std::ws eats the padding before the unit, and getline then takes the rest of the line, so a
    // unit that contains spaces stays whole.
    fields >> o.index >> o.name >> o.value >> std::ws;
    std::getline(fields, o.unit);
    result.push_back(o);
  }
  return result;
}

// The shared C library: loadable, and exporting none of the entry points.
std::string c_library_file() {
  Dl_info info{};
  // dladdr reports which loaded object contains an address; asking for puts gives the path of the
  // C library in use on this system, with no fixed path in the test.
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&std::puts), &info), 0);
  return info.dli_fname ? info.dli_fname : "";
}

// Each test gets a new fixture and so a new, empty working directory. The tool's process inherits
// it, which is why the tests can pass plain names such as rows.csv, and why a test that changes
// the directory goes back before it uses such names again.
class Tool : public ::testing::Test {
 protected:
  ectest::TempDir dir;
};

TEST_F(Tool, ListShowsEveryEntryWithItsCountsAndWhetherItIsExported) {
  const ectest::ToolRun run = run_tool({"list"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = lines_of(run.out);
  // ASSERT rather than EXPECT, because the loop uses the line number as an index into the
  // catalogue: the lines must come in catalogue order, one for each entry.
  ASSERT_EQ(lines.size(), ec::catalogue::entry_count);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ec::catalogue::Entry& e = ec::catalogue::entries[i];
    std::istringstream fields(lines[i]);
    std::string name, arrow;
    std::size_t in = 0, out = 0;
    // A line starts with the name, the input count, an arrow and the output count, so for th_PT
    // the counts read are 4 and 14. The arrow is read just to get past it.
    fields >> name >> in >> arrow >> out;
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(in, e.inputs.size()) << e.name;
    EXPECT_EQ(out, e.outputs.size()) << e.name;
    EXPECT_NE(lines[i].find(e.summary), std::string::npos) << lines[i];
    const bool exported = ectest::library().find(std::string(e.name)) != nullptr;
    // Compares two truth values, so the mark is required on an entry the library lacks and
    // forbidden on one it exports.
    EXPECT_EQ(lines[i].ends_with("[not exported]"), !exported) << lines[i];
  }
}

TEST_F(Tool, DescribeShowsEveryElementOfEveryEntry) {
  for (const ec::catalogue::Entry& e : ec::catalogue::entries) {
    const ectest::ToolRun run = run_tool({"describe", std::string(e.name)});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    // The 3 are the summary line and the two titles: th_PT with 4 inputs and 14 outputs gives 21
    // lines. An empty side still has its title line, so the sum holds for Initialize too, and the
    // reads through `at` below stay inside the vector.
    ASSERT_EQ(lines.size(), 3 + e.inputs.size() + e.outputs.size()) << run.out;
    EXPECT_EQ(lines[0], std::string(e.name) + ": " + std::string(e.summary));
    std::size_t at = 1;
    for (const auto& [title, prefix, elements] :
         {std::tuple{"inputs", "in", e.inputs}, std::tuple{"outputs", "out", e.outputs}}) {
      // A side without elements reads "inputs: none"; otherwise the title carries the count, as in
      // "inputs (4):".
      EXPECT_EQ(lines[at++], elements.empty() ? std::string(title) + ": none"
                                              : std::string(title) + " (" + std::to_string(elements.size()) + "):");
      for (std::size_t k = 0; k < elements.size(); ++k) {
        const std::string& line = lines[at++];
        const ec::catalogue::Element& el = elements[k];
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        EXPECT_EQ(index, std::string(prefix) + "[" + std::to_string(k) + "]") << line;
        EXPECT_EQ(name, el.name) << line;
        // Then the unit and, after the padding, the meaning.
        const std::string unit = "  " + std::string(el.unit) + " ";
        // The search starts behind the index, two spaces and the length of the name, so that a
        // short unit is not found inside the text before it. The two spaces in front and the one
        // behind make it match as a whole column.
        const std::size_t at_unit = line.find(unit, line.find(index) + index.size() + 2 + name.size());
        ASSERT_NE(at_unit, std::string::npos) << line;
        const std::string rest = line.substr(line.find_first_not_of(' ', at_unit + unit.size()));
        EXPECT_TRUE(rest.starts_with(el.meaning)) << line;
        // The word must appear when the element is flagged as an integer and be absent otherwise,
        // unless the meaning itself contains it.
        EXPECT_EQ(line.find("integer") != std::string::npos, el.integer || el.meaning.find("integer") != std::string_view::npos)
            << line;
      }
    }
  }
}

// Each case: entry and input texts. Outputs must equal, bit for bit, what
// the same call returns in a freshly loaded library.
TEST_F(Tool, CallPrintsEveryOutputWithItsExactValue) {
  // Mode 1 reads this file from the working directory. The tool's process and the library loaded
  // in this process share that directory, so both compute with the same fuel.
  dir.write("fuelairc.dat", fuelairc);
  const std::vector<std::pair<std::string, Args>> cases = {
      {"th_PT", {"1e5", "300", "0", "0"}},
      {"th_PT", {"2e6", "800", "1", "0"}},
      {"th_PT", {"+2e6", "800.0000000000001", "0.1", "0.9"}},  // mode 0.9 runs mode 0
      {"th_PT", {"50", "7000", "1.5", "-0.5"}},                 // clamped p, T, x
      {"th_PT", {"2e6", "1800", "0.7", "1.7"}},                 // mode 1.7 runs mode 1
      {"th_PT", {"-0", "300", "0", "0"}},
      {"Initialize", {}},
      {"th_mEV", {"1e-3", "3e-5", "600", "1e-4", "0", "0.0683"}},
      {"th_mEV", {"1e-3", "3e-5", "600", "1e-4", "1", "0.0683"}},
  };
  for (const auto& [name, inputs] : cases) {
    const ec::catalogue::Entry& entry = *ec::catalogue::find(name);
    Args args{"call", name};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ectest::ToolRun run = run_tool(args);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A new copy for each case matches the tool, whose process also starts with no kept state.
    // With one shared library, the second th_mEV case, in mode 1, would use the energy table built
    // by the first one in mode 0.
    const std::vector<double> expected = ectest::fresh_library().call(name, numbers(inputs));
    const std::vector<OutputLine> lines = output_lines(run.out);
    ASSERT_EQ(lines.size(), entry.outputs.size()) << run.out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].index, "out[" + std::to_string(k) + "]");
      EXPECT_EQ(lines[k].name, entry.outputs[k].name);
      EXPECT_EQ(lines[k].unit, entry.outputs[k].unit);
      // Converting the printed text back must give the very same double, so the tool has to print
      // enough digits for a round trip.
      EXPECT_TRUE(same_double(std::strtod(lines[k].value.c_str(), nullptr), expected[k]))
          << name << " " << inputs[1] << " out[" << k << "] printed as " << lines[k].value;
    }
  }
}

TEST_F(Tool, CallJsonHoldsTheSameOutputs) {
  // The text and JSON forms of the same call are compared with each other, so this test needs no
  // reference values; whether the numbers are right is checked by the test of the text form.
  for (const Args& inputs : {Args{"2e6", "800", "1", "0"}, Args{"1e5", "nan", "0", "0"}}) {
    Args text_args{"call", "th_PT"}, json_args{"call", "--json", "th_PT"};
    text_args.insert(text_args.end(), inputs.begin(), inputs.end());
    json_args.insert(json_args.end(), inputs.begin(), inputs.end());
    const ectest::ToolRun text = run_tool(text_args);
    const ectest::ToolRun json = run_tool(json_args);
    ASSERT_TRUE(json.exited);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<OutputLine> lines = output_lines(text.out);
    const std::vector<std::string> json_lines = lines_of(json.out);
    ASSERT_EQ(json_lines.size(), lines.size() + 5) << json.out;
    EXPECT_EQ(json_lines[0], "{");
    EXPECT_EQ(json_lines[1], "  \"entry\": \"th_PT\",");
    EXPECT_EQ(json_lines[2], "  \"outputs\": [");
    EXPECT_EQ(json_lines[json_lines.size() - 2], "  ]");
    EXPECT_EQ(json_lines.back(), "}");
    for (std::size_t k = 0; k < lines.size(); ++k) {
      // JSON has no NaN or infinity: those are strings.
      const double v = std::strtod(lines[k].value.c_str(), nullptr);
      // A finite value must have the same digits in both forms. A NaN is written as "nan" whatever
      // sign the text form shows, and an infinity keeps its text inside quotes.
      const std::string value =
          std::isfinite(v) ? lines[k].value : "\"" + std::string(std::isnan(v) ? "nan" : lines[k].value) + "\"";
      // The comma is left off after the last element, since JSON allows no trailing comma.
      const std::string expected = "    {\"index\": " + std::to_string(k) + ", \"name\": \"" + lines[k].name +
                                   "\", \"value\": " + value + ", \"unit\": \"" + lines[k].unit + "\"}" +
                                   (k + 1 < lines.size() ? "," : "");
      EXPECT_EQ(json_lines[3 + k], expected);
    }
  }
}

TEST_F(Tool, DirIsWhereTheLibraryFindsItsDataFiles) {
  fs::create_directory(dir.path / "data");
  dir.write("data/fuelairc.dat", fuelairc);
  const Args inputs{"2e6", "1800", "0.7", "1"};
  // The option stands between the entry and its values, so this also shows that options need not
  // come first.
  const ectest::ToolRun run = run_tool({"call", "th_PT", "--dir", "data", "2e6", "1800", "0.7", "1"});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.status, 0) << run.err;
  // The library loaded in this process looks in the current directory, so the test enters data/
  // for the direct call. It must return afterwards, because the runs below name copy.so and data
  // relative to the fixture's directory.
  fs::current_path(dir.path / "data");
  const std::vector<double> expected = ectest::fresh_library().call("th_PT", numbers(inputs));
  fs::current_path(dir.path);
  const std::vector<OutputLine> lines = output_lines(run.out);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_TRUE(same_double(std::strtod(lines[k].value.c_str(), nullptr), expected[k])) << k;
  }

  // A library named by a relative path is found before the change of
  // directory.
  fs::copy_file(ectest::library_file(), dir.path / "copy.so");
  // copy.so lies beside data/, not in it, so a tool that changed directory before resolving the
  // name would fail to load it.
  const ectest::ToolRun copy = run_tool({"call", "--library", "copy.so", "--dir", "data", "th_PT", "2e6", "1800", "0.7", "1"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out, run.out);

  // Without --dir the call finds its data as simulate does: the working
  // directory holds no fuelairc.dat, so the default engine's is read.
  const ectest::ToolRun found = run_tool({"call", "th_PT", "2e6", "1800", "0.7", "1"});
  // Naming the default engine's directory outright gives the output that the search without --dir
  // has to reproduce.
  const ectest::ToolRun engine = run_tool({"call", "th_PT", "--dir", std::string(ENGINECYCLE_SOURCE_DIR) + "/engines/default",
                                           "2e6", "1800", "0.7", "1"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, engine.out);
  // The two data sets give different results; without this the equality above could hold even if
  // the wrong file had been read.
  EXPECT_NE(found.out, run.out) << "read the fuelairc.dat of data/";
}

// A data file the calls would read that is missing or unreadable is found
// before the first call and named with what it holds, the directory and the
// command; a call that reads no file runs whatever --dir holds.
TEST_F(Tool, CallAndSweepNameAMissingOrUnreadableDataFileBeforeTheFirstCall) {
  const fs::path data = dir.path / "data";
  // The two files differ by one row in mode 1, the mode that reads fuelairc.dat: rows.csv needs
  // the file and air.csv does not.
  dir.write("rows.csv", "p,T,x,mode\n1e5,300,0,0\n1e5,300,0,1\n");
  dir.write("air.csv", "p,T,x,mode\n1e5,300,0,0\n");
  struct Case {
    const char* what;
    const char* in_place;  // a directory of this name in data/, or nullptr
    Args args;
    int status;
    std::string said;  // on standard error
  };
  // Each case gives the directory to place in data/, the command, the exit status and a piece of
  // the message. Status 2 marks a data-file problem, where wrong arguments give 1 in the tests
  // below.
  const Case cases[] = {
      {"an empty directory", nullptr, {"call", "kvo_valai", "100", "--dir", "data"}, 2,
       "enginecycle: ITVSCAN.dat (the intake valve lift scan) is missing from " + data.string() +
           " (the data directory given by --dir); call kvo_valai needs it\n"},
      {"a directory in the file's place", "ITVSCAN.dat", {"call", "kvo_valai", "100", "--dir", "data"}, 2,
       "ITVSCAN.dat (the intake valve lift scan) in " + data.string() +
           " (the data directory given by --dir) cannot be read: it is a directory; call kvo_valai needs it"},
      {"a sweep row in mode 1", nullptr, {"sweep", "th_PT", "rows.csv", "--dir", "data"}, 2,
       "fuelairc.dat (the fuel and oxidiser make-up, for the gas properties of mode 1) is missing from " + data.string() + " (the data directory given by "
           "--dir); sweep th_PT needs it"},
      {"a varied input", nullptr, {"sweep", "kvo_valae", "--dir", "data", "--vary", "phi=0:100:50"}, 2,
       "EXVSCAN.dat (the exhaust valve lift scan) is missing from " + data.string()},
      {"no file read", nullptr, {"sweep", "th_PT", "air.csv", "--dir", "data"}, 0, ""},
  };
  for (const Case& c : cases) {
    // Builds data/ anew so that a directory placed by one case does not stay behind for the next.
    fs::remove_all(data);
    fs::create_directory(data);
    // A directory under the file's name exists but cannot be read as a file, which must be
    // reported differently from a missing one.
    if (c.in_place) fs::create_directory(data / c.in_place);
    const ectest::ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << c.what;
      continue;
    }
    // The first row of rows.csv is in mode 0 and could have run without the file. Empty output,
    // without even the header, shows that the whole sweep is checked before any row is called.
    EXPECT_EQ(run.out, "") << c.what << ": a call ran";
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": no '" << c.said << "' in\n" << run.err;
  }

  // A tool with no data set beside it, run from an empty directory, names
  // every place it searched.
  fs::create_directories(dir.path / "alone" / "bin");
  fs::create_directory(dir.path / "empty");
  // The tool is copied alone, so neither a library nor a data set lies near it. The library is
  // therefore named by its path below, leaving the data file as the one thing that cannot be
  // found.
  fs::copy_file(ectest::tool_file(), dir.path / "alone" / "bin" / "enginecycle");
  // The child inherits this empty directory, so the working directory, the first place named in
  // the message, holds no data file either.
  fs::current_path(dir.path / "empty");
  const ectest::ToolRun alone = ectest::run_program((dir.path / "alone" / "bin" / "enginecycle").string(),
                                                    {"call", "--library", ectest::library_file(), "kvo_valai", "100"});
  fs::current_path(dir.path);
  EXPECT_EQ(alone.status, 2) << alone.err;
  // Three pieces of one message: the working directory at the head of the list, the share
  // directory next to the copied tool's bin directory, and the closing advice. Places named in
  // between are not checked here.
  for (const std::string& s : {"ITVSCAN.dat (the intake valve lift scan) is in none of the places searched for the "
                               "data files (" + (dir.path / "empty").string() + ", ",
                               (dir.path / "alone" / "share" / "enginecycle" / "engines" / "default").string(),
                               std::string("); call kvo_valai needs it: give --dir DIR")}) {
    EXPECT_NE(alone.err.find(s), std::string::npos) << "no '" << s << "' in\n" << alone.err;
  }
}

// A data-file error ends the process with the library's message and
// status, whatever the tool was doing.
TEST_F(Tool, DataFileErrorsEndTheProcessWithTheLibrarysMessage) {
  // Both files exist and can be opened, so the check before the first call lets them through and
  // the library fails while reading. The first has a word where a number belongs; the second ends
  // after six of the ten values that a complete file holds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.0 abc 0.0 0.0\n3.76 0 0 0 0 0\n", "input conversion error, unit 91, file fuelairc.dat"},
      {"1.0 1.8 0.0 0.0\n3.76 0\n", "end-of-file during read, unit 91, file fuelairc.dat"},
  };
  for (const auto& [content, message] : cases) {
    fs::remove(dir.path / "fuelairc.dat");
    if (!content.empty()) dir.write("fuelairc.dat", content);
    // The last value selects mode 1, which makes th_PT read fuelairc.dat; in mode 0 the bad file
    // would go unnoticed.
    const ectest::ToolRun run = run_tool({"call", "th_PT", "1e5", "300", "0", "1"});
    ASSERT_TRUE(run.exited) << message;
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_EQ(run.out, "");
    // The library's message has to come first and fill its own line; the tool may add a note after
    // it.
    EXPECT_TRUE(run.err.starts_with(message + "\n")) << run.err;
  }

  // In a sweep, the rows before the failing one have been printed; the note
  // after the library's message says which row it was.
  dir.write("fuelairc.dat", "1.0 abc 0.0 0.0\n3.76 0 0 0 0 0\n");
  // Rows 1 and 3 are in mode 0 and need no file, while row 2 is in mode 1 and fails. The output is
  // therefore the header and row 1, and row 3 is not reached because the library has ended the
  // process.
  dir.write("rows.csv", "p,T,x,mode\n1e5,300,0,0\n1e5,300,0,1\n1e5,300,0,0\n");
  const ectest::ToolRun run = run_tool({"sweep", "th_PT", "rows.csv"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0], th_PT_outputs);
  EXPECT_EQ(run.err,
            "input conversion error, unit 91, file fuelairc.dat\n"
            "enginecycle: the library ended the process during row 2 (line 3 of rows.csv)\n");
}

TEST_F(Tool, SweepCallsEveryRowAndPrintsCsv) {
  const std::vector<Args> rows = {{"1e5", "300", "0", "0"}, {"2e6", "800", "1", "0"}, {"50", "7000", "1.5", "0.9"}};
  // The text mixes a blank line, a comment line, spaces around a number and one line ending in a
  // carriage return; none of them may change the three rows read.
  const std::string csv = "p,T,x,mode\n\n# air, then burnt gas\n1e5,300,0,0\n2e6, 800 ,1,0\r\n50,7000,1.5,0.9\n";
  dir.write("rows.csv", csv);
  const ectest::ToolRun from_file = run_tool({"sweep", "th_PT", "rows.csv"});
  ASSERT_TRUE(from_file.exited);
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  const std::vector<std::string> lines = lines_of(from_file.out);
  ASSERT_EQ(lines.size(), rows.size() + 1) << from_file.out;
  EXPECT_EQ(lines[0], th_PT_outputs);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<double> printed = ectest::csv_numbers(lines[i + 1]);
    // The shared library will do here, although other tests may have used it before: these rows
    // run in mode 0, the last one because 0.9 counts as 0.
    const std::vector<double> expected = ectest::library().call("th_PT", numbers(rows[i]));
    ASSERT_EQ(printed.size(), expected.size());
    for (std::size_t k = 0; k < printed.size(); ++k) EXPECT_TRUE(same_double(printed[k], expected[k])) << i << "," << k;
  }

  // Standard input, and a header with quoted names, give the same.
  const ectest::ToolRun from_stdin = run_tool({"sweep", "th_PT", "-"}, csv);
  EXPECT_EQ(from_stdin.out, from_file.out);
  // Replaces the header and keeps everything from its line end on, so the rows are the same bytes
  // as in the file.
  const std::string quoted = "\"p\",\"T\",\"x\",\"mode\"" + csv.substr(csv.find('\n'));
  EXPECT_EQ(run_tool({"sweep", "th_PT", "-"}, quoted).out, from_file.out);
  // The three bytes in front are the UTF-8 byte order mark that some editors and spreadsheets
  // write; it must not become part of the first column's name.
  EXPECT_EQ(run_tool({"sweep", "th_PT", "-"}, "\xEF\xBB\xBF" + csv).out, from_file.out);
  const std::string headless = csv.substr(csv.find('\n') + 1);
  // Without the header the text begins with the blank line and the comment, and the first row of
  // numbers has to be taken as data rather than skipped as a header.
  EXPECT_EQ(run_tool({"sweep", "th_PT", "-"}, headless).out, from_file.out);
  // A header may name the inputs with their units, as sweep's own header does.
  EXPECT_EQ(run_tool({"sweep", "th_PT", "-"}, "p_Pa,T_K,x,mode\n" + headless).out, from_file.out);
}

// th_mEV builds its energy table on its first call, in that call's mode,
// and keeps it: later rows in another mode still use it.
TEST_F(Tool, SweepKeepsTheLibrarysStateFromRowToRow) {
  dir.write("fuelairc.dat", fuelairc);
  // The fifth value is the mode, so the rows run in modes 0, 1 and 1. The first call decides which
  // mode the table is built in.
  const std::vector<Args> rows = {
      {"1e-3", "3e-5", "600", "1e-4", "0", "0.0683"},
      {"1e-3", "3e-5", "900", "1e-4", "1", "0.0683"},
      {"1e-3", "1e-5", "300", "2e-4", "1", "0.0683"},
  };
  for (const bool reversed : {false, true}) {
    std::vector<Args> order = rows;
    // Exchanging the first and last rows gives the modes 1, 1 and 0, so the table is then built in
    // mode 1 and the row in mode 0 is the one that has to use it.
    if (reversed) std::swap(order.front(), order.back());
    std::string csv;
    for (const Args& row : order) {
      // Writes the rows without a header; the first row consists of numbers and is therefore read
      // as data.
      for (std::size_t k = 0; k < row.size(); ++k) csv += (k ? "," : "") + row[k];
      csv += "\n";
    }
    dir.write("rows.csv", csv);
    const ectest::ToolRun run = run_tool({"sweep", "th_mEV", "rows.csv"});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), order.size() + 1);
    EXPECT_EQ(lines[0], "p_Pa,T_K,x");

    // The same sequence in one fresh library, as a host would call it.
    const ectest::Library host = ectest::fresh_library();
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::vector<double> expected = host.call("th_mEV", numbers(order[i]));
      const std::vector<double> printed = ectest::csv_numbers(lines[i + 1]);
      ASSERT_EQ(printed.size(), 3u);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(same_double(printed[k], expected[k])) << i << "," << k;
      // Rows after the first differ from the same row called first, in its own mode.
      if (i > 0 && order[i][4] != order[0][4]) {
        // Index 1 is the temperature. The row called alone builds the table in its own mode and
        // gets another temperature, so a tool that reloaded the library for each row would fail
        // here. In the first order this applies to rows 2 and 3, in the second to the last row.
        EXPECT_NE(printed[1], ectest::fresh_library().call("th_mEV", numbers(order[i]))[1]) << i;
      }
    }
  }
}

TEST_F(Tool, SweepVariesInputsOverABaseVector) {
  // Runs the tool and returns its output lines. It uses EXPECT because gtest's ASSERT macros
  // return without a value and cannot stand in a function that returns one; callers check the line
  // count before they index.
  const auto table = [](const Args& args) {
    const ectest::ToolRun run = run_tool(args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    return lines_of(run.out);
  };
  const std::string outputs = th_PT_outputs;

  // The base vector holds the inputs not varied, or all of them.
  const std::vector<std::string> by_name = table({"sweep", "th_PT", "--vary", "T=300:1500:300", "2e6", "1", "0"});
  // in1 is the second input, T, as the count starts at 0. All four base values are given here, and
  // the 999 in the place of T must be overwritten, so the table equals the one with three base
  // values, header included.
  EXPECT_EQ(table({"sweep", "th_PT", "--vary=in1=300:1500:300", "2e6", "999", "1", "0"}), by_name);
  // The header and the rows for 300, 600, 900, 1200 and 1500: the end value belongs to the range.
  ASSERT_EQ(by_name.size(), 6u);
  EXPECT_EQ(by_name[0], "T_K," + outputs);
  for (std::size_t i = 0; i < 5; ++i) {
    const double T = 300.0 * static_cast<double>(i + 1);
    const std::vector<double> printed = ectest::csv_numbers(by_name[i + 1]);
    const std::vector<double> expected = ectest::library().call("th_PT", {2e6, T, 1, 0});
    // The varied input is printed in front of the outputs, hence the extra column and the shift by
    // one in the comparison below.
    ASSERT_EQ(printed.size(), expected.size() + 1);
    EXPECT_EQ(printed[0], T);
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_TRUE(same_double(printed[k + 1], expected[k])) << i;
  }

  // A grid: the first --vary varies slowest.
  const std::vector<std::string> grid =
      table({"sweep", "th_PT", "--vary", "x=0:1:0.5", "--vary", "T=400:300:-100", "1e5", "0"});
  // Three values of x times two of T make 6 rows, and the header is the seventh line. T runs
  // downwards, from 400 to 300, with a negative step.
  ASSERT_EQ(grid.size(), 7u);
  EXPECT_EQ(grid[0], "x,T_K," + outputs);
  const double expected_grid[6][2] = {{0, 400}, {0, 300}, {0.5, 400}, {0.5, 300}, {1, 400}, {1, 300}};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::vector<double> printed = ectest::csv_numbers(grid[i + 1]);
    EXPECT_EQ(printed[0], expected_grid[i][0]);
    EXPECT_EQ(printed[1], expected_grid[i][1]);
    // The base values 1e5 and 0 fill the inputs that are not varied, p and mode. The direct call
    // needs them in the entry's order p, T, x, mode, although the grid lists x before T. Column 2
    // is rho, the first output behind the two varied columns.
    EXPECT_TRUE(same_double(printed[2], ectest::library().call("th_PT", {1e5, expected_grid[i][1], expected_grid[i][0], 0})[0]));
  }

  // Values are start + k step, the end value itself when the steps reach it.
  const std::vector<std::string> fine = table({"sweep", "th_PT", "--vary", "x=0:1:0.1", "1e5", "300", "0"});
  // The steps k = 0 to 10 give 11 rows below the header.
  ASSERT_EQ(fine.size(), 12u);
  EXPECT_TRUE(fine[4].starts_with("0.30000000000000004,")) << fine[4];
  EXPECT_TRUE(fine[11].starts_with("1,")) << fine[11];
}

TEST_F(Tool, EntryMissingFromTheLibraryIsNamed) {
  // The C library loads without trouble but has no th_PT, so the run gets past loading and fails
  // at the lookup of the entry point, which is the message wanted here.
  const std::string libc = c_library_file();
  ectest::ToolRun run = run_tool({"call", "--library", libc, "th_PT", "1e5", "300", "0", "0"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "enginecycle: entry point th_PT is not exported by " + libc + "\n");

  // Every catalogue entry the built library lacks so far.
  for (const ec::catalogue::Entry& e : ec::catalogue::entries) {
    // Entries that the library exports are skipped, so the loop checks nothing once the library
    // exports the whole catalogue.
    if (ectest::library().find(std::string(e.name))) continue;
    Args args{"call", std::string(e.name)};
    // Fills up with zeros behind "call" and the name, so the number of inputs is right and the run
    // is not refused for a wrong count before the library is searched.
    args.resize(2 + e.inputs.size(), "0");
    run = run_tool(args);
    EXPECT_EQ(run.status, 1) << e.name;
    EXPECT_NE(run.err.find("entry point " + std::string(e.name) + " is not exported by "), std::string::npos) << run.err;
  }

  // By default the tool loads the library beside itself, wherever it lies.
  // (The stand-in is a copy of the C library, which a process under
  // AddressSanitizer cannot load a second time.)
#if !defined(__SANITIZE_ADDRESS__)
  fs::create_directory(dir.path / "bin");
  fs::copy_file(ectest::tool_file(), dir.path / "bin" / "enginecycle");
  // The C library takes the name under which the tool looks for its own library. The path in the
  // message then proves that the copied tool loaded the file beside itself and not the one in the
  // build directory.
  fs::copy_file(libc, dir.path / "bin" / ENGINECYCLE_LIBRARY_RUNTIME_NAME);
  // th_mEV has six inputs: U is varied and the five values given are the others, so the command
  // line is valid and the missing entry point is the first thing to fail.
  run = ectest::run_program((dir.path / "bin" / "enginecycle").string(), {"sweep", "th_mEV", "--vary", "U=1:2:1", "1", "0", "1", "0", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "enginecycle: entry point th_mEV is not exported by " +
                         (dir.path / "bin" / ENGINECYCLE_LIBRARY_RUNTIME_NAME).string() + "\n");
#endif
}

// Bad input: a message on standard error, status 1, and nothing on standard
// output, not even the rows before a bad one.
TEST_F(Tool, BadInputIsRefusedWithAClearMessage) {
  struct Case {
    Args args;
    std::string rows;  // written to rows.csv when not empty
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"call", "th_pt", "1e5", "300", "0", "0"}, "", "unknown entry point \"th_pt\"; did you mean th_PT?"},
      {{"describe", "kvo_rhor"}, "", "did you mean kvo_rohr?"},
      {{"call", "th_PT", "1e5", "300", "0"}, "", "th_PT takes 4 input values (p, T, x, mode), got 3"},
      {{"call", "th_PT", "1e5", "300", "0", "0", "0"}, "", "th_PT takes 4 input values (p, T, x, mode), got 5"},
      {{"call", "Initialize", "0"}, "", "Initialize takes 0 input values, got 1"},
      {{"call", "th_PT", "1e5", "abc", "0", "0"}, "", "in[1] (T): \"abc\" is not a number"},
      {{"call", "th_PT", "1e5", "300K", "0", "0"}, "", "in[1] (T): \"300K\" is not a number"},
      {{"call", "th_PT", "1e5", "1e999", "0", "0"}, "", "in[1] (T): \"1e999\" is out of range"},
      {{"call", "th_PT", "1e5", "300", "", "0"}, "", "in[2] (x): \"\" is not a number"},
      {{"call", "th_PT", "0x10", "300", "0", "0"}, "", "in[0] (p): \"0x10\" is not a number"},
      {{"call", "--library", "nowhere/libenginecycle.so", "th_PT", "1e5", "300", "0", "0"}, "",
       "cannot load library "},
      {{"call", "th_PT", "1e5", "300", "0", "0", "--dir", "nowhere"}, "",
       "cannot use nowhere as the working directory"},
      {{"sweep", "th_PT", "rows.csv"}, "p,T,y,mode\n1,2,3,4\n",
       "rows.csv:1: header column 3 is \"y\", th_PT expects \"x\" there (inputs: p, T, x, mode)"},
      {{"sweep", "th_PT", "rows.csv"}, "p,T_C,x,mode\n1,2,3,4\n",
       "rows.csv:1: header column 2 is \"T_C\", th_PT expects \"T\" or \"T_K\" there (inputs: p, T, x, mode)"},
      {{"sweep", "th_PT", "rows.csv"}, "p,T\n1,2\n",
       "rows.csv:1: the header names 2 columns; th_PT takes 4 input values (p, T, x, mode)"},
      {{"sweep", "th_PT", "rows.csv"}, "1e5,300,0,0\n1e5,300,0\n",
       "rows.csv:2: th_PT takes 4 input values (p, T, x, mode), got 3"},
      {{"sweep", "th_PT", "rows.csv"}, "1e5,300,0,0\n\n1e5,300,x,0\n", "rows.csv:3: in[2] (x): \"x\" is not a number"},
      {{"sweep", "th_PT", "rows.csv"}, "# nothing\n\n", "rows.csv holds no input rows"},
      {{"sweep", "th_PT", "-"}, "", "<stdin> holds no input rows"},
      {{"sweep", "th_PT", "missing.csv"}, "", "cannot read missing.csv"},
      {{"sweep", "th_PT", "a.csv", "b.csv"}, "", "sweep takes ENTRY and one FILE"},
      {{"sweep", "th_PT", "--vary", "T=300:3000", "1e5", "0", "0"}, "", "expected NAME=START:STOP:STEP"},
      {{"sweep", "th_PT", "--vary", "y=1:2:1", "1e5", "0", "0"}, "",
       "th_PT has no input \"y\"; its inputs are p, T, x, mode (or in0 to in3)"},
      {{"sweep", "th_PT", "--vary", "in4=1:2:1", "1e5", "0", "0"}, "", "th_PT has no input \"in4\""},
      {{"sweep", "th_PT", "--vary", "T=300:3000:0", "1e5", "0", "0"}, "", "STEP must not be 0"},
      {{"sweep", "th_PT", "--vary", "T=3000:300:100", "1e5", "0", "0"}, "", "STEP leads away from STOP"},
      {{"sweep", "th_PT", "--vary", "T=300:inf:1", "1e5", "0", "0"}, "", "must be finite"},
      {{"sweep", "th_PT", "--vary", "T=300:a:1", "1e5", "0", "0"}, "", "STOP: \"a\" is not a number"},
      {{"sweep", "th_PT", "--vary", "T=1:2:1", "--vary", "in1=1:2:1", "1e5", "0", "0"}, "", "T is varied twice"},
      {{"sweep", "th_PT", "--vary", "T=1:2:1", "1e5", "0"}, "",
       "give all 4 or the 3 that are not varied (p, x, mode), got 2"},
      {{"simulat"}, "", "unknown command \"simulat\"; did you mean simulate?"},
      {{"call", "--jsn", "th_PT", "1e5", "300", "0", "0"}, "", "unknown option --jsn; did you mean --json?"},
      {{"call", "th_PT", "--library"}, "", "--library needs a value"},
      {{"list", "--json"}, "", "--json does not apply to list"},
      {{"sweep", "th_PT", "rows.csv", "--json"}, "1,2,3,4\n", "--json does not apply to sweep"},
      {{"call", "th_PT", "--vary", "T=1:2:1", "1", "2", "3", "4"}, "", "--vary does not apply to call"},
      {{"describe"}, "", "describe takes one ENTRY"},
      {{}, "", "usage: enginecycle COMMAND"},
  };
  for (const Case& c : cases) {
    // Removes the rows of the case before, so that a case without rows cannot read them by
    // accident.
    fs::remove(dir.path / "rows.csv");
    if (!c.rows.empty()) dir.write("rows.csv", c.rows);
    const ectest::ToolRun run = run_tool(c.args);
    // Joins the arguments into one text that tells a failing case apart from the others in the
    // table.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    ASSERT_TRUE(run.exited) << shown;
    EXPECT_EQ(run.status, 1) << shown;
    // One case has a correct first row and a short second one. Nothing may be printed for the
    // first, so the tool has to read and check the whole table before it calls the library.
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
  }
}

// The whole message: a number no double holds is out of range, not "not a
// number"; an unknown option is matched against the options of the command
// being run; a name with nothing close gets no suggestion.
TEST_F(Tool, MessagesNameTheFaultAndSuggestOnlyWhatIsClose) {
  struct Case {
    Args args;
    std::string rows;  // written to rows.csv when not empty
    std::string message;
  };
  // Suggestions depend on the command: --jsn is close to --json for call, but sweep has no such
  // option and lists its own instead. In the same way --dri gets no suggestion under list, which
  // does not take --dir.
  const std::vector<Case> cases = {
      {{"call", "th_PT", "1e5", "1e400", "0", "0"}, "",
       "in[1] (T): \"1e400\" is out of range: beyond the largest double, about 1.8e308"},
      {{"call", "th_PT", "1e5", "300", "-1e-400", "0"}, "",
       "in[2] (x): \"-1e-400\" is out of range: closer to 0 than the smallest double, about 4.9e-324"},
      // A first row with a number out of range is data, not a header.
      {{"sweep", "th_PT", "rows.csv"}, "1e5,1e400,0,0\n",
       "rows.csv:1: in[1] (T): \"1e400\" is out of range: beyond the largest double, about 1.8e308"},
      {{"sweep", "th_PT", "--vary", "T=300:1e400:1", "1e5", "0", "0"}, "",
       "--vary T=300:1e400:1, STOP: \"1e400\" is out of range: beyond the largest double, about 1.8e308"},
      {{"describe", "xyz"}, "", "unknown entry point \"xyz\" (enginecycle list shows them all)"},
      {{"call", "x", "1"}, "", "unknown entry point \"x\" (enginecycle list shows them all)"},
      {{"describe", "mip"}, "", "unknown entry point \"mip\"; did you mean kvo_mip? (enginecycle list shows them all)"},
      {{"describe", "Thdp"}, "", "unknown entry point \"Thdp\"; did you mean Thdyp? (enginecycle list shows them all)"},
      {{"call", "--jsn", "th_PT", "1e5", "300", "0", "0"}, "", "unknown option --jsn; did you mean --json?"},
      // sweep has no --json, so --jsn is not near any of its options.
      {{"sweep", "th_PT", "rows.csv", "--jsn"}, "1,2,3,4\n",
       "unknown option --jsn (sweep takes --library, --dir, --vary, --help)"},
      {{"sweep", "th_PT", "--var", "T=1:2:1", "1e5", "0", "0"}, "", "unknown option --var; did you mean --vary?"},
      {{"list", "--dri"}, "", "unknown option --dri (list takes --library, --help)"},
      {{"describe", "th_PT", "--lib", "x"}, "", "unknown option --lib (describe takes --help)"},
      // Without a command every option counts.
      {{"--ot"}, "", "unknown option --ot; did you mean --out?"},
      {{"--verison"}, "", "unknown option --verison; did you mean --version?"},
      {{"frobnicate"}, "", "unknown command \"frobnicate\" (enginecycle help lists the commands)"},
  };
  for (const Case& c : cases) {
    fs::remove(dir.path / "rows.csv");
    if (!c.rows.empty()) dir.write("rows.csv", c.rows);
    const ectest::ToolRun run = run_tool(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, 1) << shown;
    EXPECT_EQ(run.out, "") << shown;
    // Compares all of standard error, with the tool's name in front and one line end behind, so an
    // additional line or a needless suggestion fails the test.
    EXPECT_EQ(run.err, "enginecycle: " + c.message + "\n") << shown;
  }
}

// The cells of a table line, columns apart by two spaces or more.
std::vector<std::string> cells(const std::string& line) {
  // Splits at runs of two or more spaces, so single spaces stay inside a cell: "speed_rpm  rpm
  // 1800  300 .. 5000  crankshaft speed" gives five cells, the fourth being "300 .. 5000".
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t gap = line.find("  ", start);
    if (gap == std::string::npos) gap = line.size();
    out.push_back(line.substr(start, gap - start));
    // Jumps over the whole padding, however wide it is. Spaces at the end of the line find no
    // further character and end the loop without adding an empty cell.
    start = line.find_first_not_of(' ', gap);
    if (start == std::string::npos) break;
  }
  return out;
}

// The tool's version, the library's (its file name's) with the entry
// points it exports, and the data set: a hash of the files' contents, the
// same for a copy anywhere and another for one changed byte, with the
// files missing named.
TEST_F(Tool, VersionNamesTheToolTheLibraryAndTheDataSet) {
  const fs::path examples = fs::path(ENGINECYCLE_SOURCE_DIR) / "examples";
  // The order matters: the tool lists the files in this order, and the expected texts below repeat
  // it.
  const char* const files[] = {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat"};
  fs::create_directory(dir.path / "copy");
  for (const char* f : files) fs::copy_file(examples / f, dir.path / "copy" / f);
  const auto version = [](const fs::path& data) {
    const ectest::ToolRun run = run_tool({"--version", "--dir", data.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return lines_of(run.out);
  };
  // "data set HASH: DIR (FILES)" as {HASH, DIR, FILES}.
  const auto data_set = [](const std::string& line) {
    const std::size_t colon = line.find(": "), paren = line.rfind(" (");
    EXPECT_TRUE(line.starts_with("data set ") && colon == 25 && paren != std::string::npos && line.ends_with(")"))
        << line;
    // Three empty strings stand in for a line of the wrong form, so the callers can still index
    // the parts after the failure has been recorded.
    if (colon != 25 || paren == std::string::npos || paren < colon) return std::vector<std::string>(3);
    // "data set " is 9 characters long and the hash 16, which puts the colon at position 25 as
    // required above.
    const std::string hash = line.substr(9, 16);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << line;
    // The file list lies between " (" and the final ")": it starts 2 characters after the position
    // found, and 3 characters in all are left out. Searching for the last " (" keeps a directory
    // name that contains one whole.
    return std::vector<std::string>{hash, line.substr(colon + 2, paren - colon - 2),
                                    line.substr(paren + 2, line.size() - paren - 3)};
  };
  const std::vector<std::string> original = version(examples), copy = version(dir.path / "copy");
  ASSERT_EQ(original.size(), 3u);
  ASSERT_TRUE(original[0].starts_with("enginecycle ")) << original[0];
  // "enginecycle " has 12 characters, and what follows is the version number. The library line
  // must carry the same number, so a tool beside a library with another version fails.
  const std::string tool_version = original[0].substr(12);
  EXPECT_EQ(tool_version.find_first_not_of("0123456789."), std::string::npos) << original[0];
  const std::string entries = std::to_string(ec::catalogue::entry_count);
  // The same count stands twice, so this line also requires the library to export the whole
  // catalogue.
  EXPECT_EQ(original[1], "library " + tool_version + ": " +
                             (fs::path(ectest::tool_file()).parent_path() / ENGINECYCLE_LIBRARY_RUNTIME_NAME).string() +
                             " (" + entries + " of " + entries + " entry points)");
  const std::vector<std::string> seen = data_set(original[2]);
  EXPECT_EQ(seen[1], examples.string());
  EXPECT_EQ(seen[2], "komdat.dat etadat.dat ITVSCAN.dat EXVSCAN.dat fuelairc.dat");
  ASSERT_EQ(copy.size(), 3u);
  // The copy has the same hash and the same file list under another directory, so the path does
  // not enter the hash.
  EXPECT_EQ(data_set(copy[2]), (std::vector<std::string>{seen[0], (dir.path / "copy").string(), seen[2]}));

  // Appends one space, which may not even matter to a reader of numbers but is a changed byte. The
  // temporary stream is closed at the end of the statement, so the byte is in the file before the
  // tool runs.
  std::ofstream(dir.path / "copy" / "etadat.dat", std::ios::app) << " ";
  fs::remove(dir.path / "copy" / "fuelairc.dat");
  const std::vector<std::string> changed = version(dir.path / "copy");
  ASSERT_EQ(changed.size(), 3u);
  const std::vector<std::string> now = data_set(changed[2]);
  EXPECT_NE(now[0], seen[0]);
  // The missing file moves behind "missing:" and the others keep their order.
  EXPECT_EQ(now[2], "komdat.dat etadat.dat ITVSCAN.dat EXVSCAN.dat; missing: fuelairc.dat");
}

// help keys: one line per key of the description's table, in its order,
// with unit, default, range and meaning.
TEST_F(Tool, HelpKeysListsEveryKeyWithUnitDefaultRangeAndMeaning) {
  const ectest::ToolRun run = run_tool({"help", "keys"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  const std::vector<std::string> keys = ec::model::config_keys();
  ASSERT_EQ(lines.size(), keys.size() + 1) << run.out;
  using Cells = std::vector<std::string>;
  EXPECT_EQ(cells(lines[0]), (Cells{"key", "unit", "default", "range", "meaning"}));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The space after the key keeps a key from matching the line of a longer key that begins with
    // the same letters.
    EXPECT_TRUE(lines[i + 1].starts_with(keys[i] + " ")) << keys[i] << " in line " << lines[i + 1];
  }
  const auto row = [&](const std::string& key) {
    // Returns the cells of the first line for the key, or none if there is no such line, in which
    // case the comparisons below fail without reading past the end.
    for (const std::string& l : lines) {
      if (l.starts_with(key + " ")) return cells(l);
    }
    return Cells{};
  };
  EXPECT_EQ(row("speed_rpm"), (Cells{"speed_rpm", "rpm", "1800", "300 .. 5000", "crankshaft speed"}));
  const Cells turbo = row("turbo_mode");
  ASSERT_EQ(turbo.size(), 5u);
  // Compares four cells and leaves the wording of the meaning open; the size check before it keeps
  // begin() + 4 within the row.
  EXPECT_EQ(Cells(turbo.begin(), turbo.begin() + 4), (Cells{"turbo_mode", "-", "free", "free | fixed_speed | fixed_boost"}));
}

TEST_F(Tool, HelpGoesToStandardOutput) {
  // Help that was asked for is a success: status 0, text on standard output, nothing on standard
  // error. The tool run without a command prints its usage as an error instead, with status 1, as
  // the table of bad input requires.
  for (const Args& args : {Args{"help"}, Args{"--help"}, Args{"help", "sweep"}, Args{"call", "--help"}, Args{"-h"}}) {
    const ectest::ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_TRUE(run.out.starts_with("usage: enginecycle ")) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // Help for one command has to describe that command's own options, not just repeat the general
  // usage.
  EXPECT_NE(run_tool({"help", "sweep"}).out.find("--vary NAME=START:STOP:STEP"), std::string::npos);
}

}  // namespace
