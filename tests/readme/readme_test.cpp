// The shell sessions of README.md, run as typed and compared with what the
// README shows, so that the README cannot go stale. Only ```console blocks
// are sessions: a line "$ COMMAND" is run by the shell, the lines after it
// up to the next command are its output (standard output and standard
// error together), and a line "…" stands for any number of lines.
// Commands run in a fresh folder in which build/ is the build tree under
// test and examples/ the source tree's examples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

struct Command {
  int line;  // in README.md
  std::string text;
  std::vector<std::string> output;
};

std::vector<Command> console_commands(const fs::path& readme) {
  std::ifstream in(readme);
  std::vector<Command> commands;
  bool in_console = false, in_other = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!in_console && !in_other && line.starts_with("```")) {
      (line == "```console" ? in_console : in_other) = true;
    } else if (line == "```") {
      in_console = in_other = false;
    } else if (in_console && line.starts_with("$ ")) {
      commands.push_back({number, line.substr(2), {}});
    } else if (in_console && !commands.empty()) {
      commands.back().output.push_back(line);
    }
  }
  return commands;
}

// `got` against `want`, where a "…" line of `want` matches any run of lines.
bool matches(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::size_t g = 0;
  for (std::size_t w = 0; w < want.size(); ++w) {
    if (want[w] == "…") {
      if (w + 1 == want.size()) return true;
      while (g < got.size() && got[g] != want[w + 1]) ++g;
    } else {
      if (g == got.size() || got[g] != want[w]) return false;
      ++g;
    }
  }
  return g == got.size();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "  | " + l + "\n";
  return text;
}

TEST(Readme, ConsoleSessionsPrintWhatTheReadmeShows) {
  const std::vector<Command> commands = console_commands(fs::path(ENGINECYCLE_SOURCE_DIR) / "README.md");
  ASSERT_GE(commands.size(), 5u) << "README.md has lost its console sessions";
  const ectest::TempDir dir;
  fs::create_directory_symlink(fs::path(ectest::tool_file()).parent_path(), dir.path / "build");
  fs::create_directory_symlink(fs::path(ENGINECYCLE_SOURCE_DIR) / "examples", dir.path / "examples");
  for (const Command& c : commands) {
    const auto run = ectest::run_program("/bin/sh", {"-c", "exec 2>&1; " + c.text});
    const std::vector<std::string> got = ectest::lines_of(run.out);
    EXPECT_TRUE(matches(c.output, got)) << "README.md:" << c.line << ": $ " << c.text << "\nshows:\n"
                                        << joined(c.output) << "prints:\n" << joined(got);
  }
}

}  // namespace
