// The figure tables of README.md against the built tool. scripts/readme_figures.py
// renders every generated table and inline figure from the command its marker
// holds; the check fails on any difference and names the first differing table
// and row. On a small README of its own the test also shows that a figure
// edited by hand fails the check while a measured table is left alone, and
// that malformed markers are refused with their line, and that a page in
// docs/ runs its commands from the folder above, sharing runs with README.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

// Runs the script under python3 and hands back its exit status and both streams. Without
// `--readme` in `args` the run covers the project's own pages; the fixture tests name their pages
// relative to the temporary folder.
ectest::ToolRun figures(const std::vector<std::string>& args) {
  // The script is addressed through the source folder, so it is found whatever the working
  // directory. On POSIX an `fs::path` converts to `std::string` by itself, which lets it stand in
  // this list.
  std::vector<std::string> all{fs::path(ENGINECYCLE_SOURCE_DIR) / "scripts" / "readme_figures.py", "--tool",
                               ectest::tool_file()};
  all.insert(all.end(), args.begin(), args.end());
  return ectest::run_program("/usr/bin/python3", all);
}

// Failure text for the assertions: the status and both streams, since a difference is reported on
// stdout but a refused marker on stderr.
std::string output(const ectest::ToolRun& run) {
  return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

TEST(ReadmeFigures, MatchWhatTheToolGivesNow) {
  const auto run = figures({"--check"});
  // Both conditions are needed: a status of 0 counts only if the run also reports `exited`.
  EXPECT_TRUE(run.exited && run.status == 0)
      << "the figures of README.md and docs/ are not what the tool gives now; after checking the change, rewrite "
         "them with scripts/readme_figures.py --update\n"
      << output(run);
  // A check that skipped the docs pages could still end with status 0, so the list of pages it
  // prints is tested as well.
  EXPECT_NE(run.out.find("README.md, docs/"), std::string::npos) << "the check did not take docs/\n" << output(run);
}

// Line 6 holds the map table's comment, its generated rows come after it.
const char* const fixture = R"(# figures

<!-- figure run faster: simulate --set speed_rpm=2200 -->
The default point settles in <!-- figure: simulate | {cycles} cycles --><!-- end figure -->, at 2200 rpm in <!-- figure: faster | {cycles} --><!-- end figure -->.

<!-- figures: map --speeds 1800,2200 --fuel 80
| speed rpm | BMEP bar | outcome |
|---:|---:|---|
| {speed_rpm:.0f} | {bmep_bar:.2f} | {outcome} |
-->
<!-- end figures -->

<!-- figures measured: a stopwatch -->
| wall time |
|---:|
| 2.6 ms |
<!-- end figures -->
)";

// A file that cannot be opened gives an empty string, not an error; the searches for expected text
// in the result then fail.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` with the first occurrence of `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  // Without the throw, a search text that no longer occurs would leave the input unchanged, and
  // the case would test an unedited page.
  if (at == std::string::npos) throw std::runtime_error("the fixture has no '" + from + "'");
  return text.replace(at, from.size(), to);
}

// A temporary folder with a link to the project's `examples`, so that a command such as `simulate
// --dir examples` finds its input there.
struct TempReadme {
  ectest::TempDir dir;
  TempReadme() {
    fs::create_directory_symlink(fs::path(ENGINECYCLE_SOURCE_DIR) / "examples", dir.path / "examples");
  }
};

// The fixture is first filled in by `--update` and must then pass `--check`. Each case starts
// again from that generated text, so edits do not add up, and a failure can come only from the
// case's own edit.
TEST(ReadmeFigures, AFigureEditedByHandFailsTheCheckNamingTableAndRow) {
  const TempReadme readme;
  readme.dir.write("README.md", fixture);
  const auto update = figures({"--update", "--readme", "README.md"});
  ASSERT_EQ(update.status, 0) << output(update);
  const std::string generated = read(readme.dir.path / "README.md");
  ASSERT_NE(generated.find("| 2200 | "), std::string::npos) << generated;
  ASSERT_NE(generated.find("2.6 ms"), std::string::npos) << "the measured table was rewritten:\n" << generated;
  const auto clean = figures({"--check", "--readme", "README.md"});
  EXPECT_EQ(clean.status, 0) << "the check disagrees with the update it follows\n" << output(clean);

  struct Case {
    const char* what;
    std::string text;
    int status;
    std::vector<std::string> said;  // in the check's output
  };
  const Case cases[] = {
      {"a figure of the second row", edited(generated, "| 2200 | ", "| 2200 | 9"), 1,
       {"README.md:6: the table of `map --speeds 1800,2200 --fuel 80` differs", "first at row 2", "| 2200 | 9"}},
      {"a row added", edited(generated, "| 1800 | ", "| 1800 | added\n| 1800 | "), 1,
       {"README.md:6:", "first at row 1"}},
      {"an inline figure", edited(generated, " cycles<!-- end figure -->", "0 cycles<!-- end figure -->"), 1,
       {"README.md:4: the inline figure of `simulate`"}},
      {"a timing of the measured table", edited(generated, "2.6 ms", "2.5 ms"), 0, {"all figures match"}},
  };
  for (const Case& c : cases) {
    readme.dir.write("README.md", c.text);
    const auto check = figures({"--check", "--readme", "README.md"});
    EXPECT_EQ(check.status, c.status) << c.what << "\n" << output(check);
    for (const std::string& s : c.said)
      EXPECT_NE(check.out.find(s), std::string::npos) << c.what << ": no '" << s << "'\n" << output(check);
    // `--check` must only read: the page has to keep the edited text, byte for byte.
    EXPECT_EQ(read(readme.dir.path / "README.md"), c.text) << c.what << ": the check wrote the README";
  }
}

// Both pages define the run `local` with the same command. `examples` lies beside README.md and
// not in docs/, so the relative `--dir examples` works for the page only if its command runs from
// the top folder.
TEST(ReadmeFigures, APageInDocsRunsFromTheTopAndSharesTheReadmesRuns) {
  const TempReadme readme;
  const std::string figure = "<!-- figure run local: simulate --dir examples -->\n"
                             "Settles in <!-- figure: local | {cycles} --><!-- end figure --> cycles.\n";
  readme.dir.write("README.md", "# top\n\n" + figure);
  fs::create_directory(readme.dir.path / "docs");
  readme.dir.write("docs/page.md", "# a page\n\nMore text.\n\n" + figure);
  const auto update = figures({"--update", "--readme", "README.md", "--readme", "docs/page.md"});
  ASSERT_EQ(update.status, 0) << output(update);
  // Two pages with one identical command must cost a single run, not two.
  EXPECT_NE(update.out.find("from 1 runs"), std::string::npos) << "the shared command ran more than once\n"
                                                                << output(update);
  const std::string top = read(readme.dir.path / "README.md"), page = read(readme.dir.path / "docs/page.md");
  // Cuts from "Settles in " up to " cycles.", marker included, so equal results mean the same
  // command text and the same figure; a page without the sentence gives an empty string.
  const auto cycles = [](const std::string& text) {
    const auto at = text.find("Settles in ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find(" cycles.", at) - at);
  };
  EXPECT_EQ(cycles(top), cycles(page)) << top << page;
  // Equality alone would also hold if both figures had stayed blank. A blank one shows as the
  // opening marker directly followed by the end marker.
  EXPECT_EQ(cycles(top).find("--><!-- end figure -->"), std::string::npos) << "no figure written:\n" << top;

  readme.dir.write("docs/page.md", edited(page, "<!-- end figure -->", "0<!-- end figure -->"));
  const auto check = figures({"--check", "--readme", "README.md", "--readme", "docs/page.md"});
  EXPECT_EQ(check.status, 1) << output(check);
  EXPECT_NE(check.out.find("docs/page.md:6: the inline figure of `simulate --dir examples`"), std::string::npos)
      << output(check);
}

// Refusals differ from mere differences: status 2 instead of 1, with the message on stderr instead
// of stdout.
TEST(ReadmeFigures, MalformedMarkersAndRefusedCommandsAreNamedByTheirLine) {
  const TempReadme readme;
  const std::string table = "<!-- figures: simulate\n| a |\n|---|\n| {imep_bar:.2f} |\n-->\n<!-- end figures -->\n";
  struct Case {
    std::string text;
    std::string said;  // on standard error
  };
  const Case cases[] = {
      {edited(table, "imep_bar", "imep"), "README.md:4: {imep:.2f}: name 'imep' is not defined"},
      {edited(table, "<!-- end figures -->\n", ""), "README.md:1: no <!-- end figures -->"},
      {edited(table, "-->\n", ""), "README.md:1: figures comment not closed"},
      {edited(table, "simulate", "list"), "README.md:1: command 'list' is not one of"},
      {edited(table, "simulate", "simulate --set no_such_key=1"),
       "README.md:1: `enginecycle simulate --set no_such_key=1` ended with status 1"},
      {edited(table, "| a |\n", "colums: a\n"), "README.md:2: 'colums: a' is neither a template line"},
      {"Text <!-- figure: simulate --set x=1 | {cycles} --><!-- end figure -->\n", "README.md:1: inline figure"},
      {"<!-- figure: simulate | {cycles} --><!-- end figure --> starts a line\n", "README.md:1: an inline figure must not start"},
  };
  for (const Case& c : cases) {
    readme.dir.write("README.md", c.text);
    const auto check = figures({"--check", "--readme", "README.md"});
    EXPECT_EQ(check.status, 2) << c.text << output(check);
    EXPECT_NE(check.err.find(c.said), std::string::npos) << c.text << "no '" << c.said << "'\n" << output(check);
  }
}

}  // namespace
