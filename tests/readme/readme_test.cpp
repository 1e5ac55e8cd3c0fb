// The shell sessions of README.md and docs/*.md, run as typed and compared
// with what the page shows, so that the pages cannot go stale, and the links
// between the pages, which must lead to a file and a heading. Only ```console blocks
// are sessions: a line "$ COMMAND" is run by the shell, the lines after it
// up to the next command are its output (standard output and standard
// error together), and a line "…" stands for any number of lines.
// Commands run in a fresh folder in which build/ is the build tree under
// test and examples/ the source tree's examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

// README.md and every docs/*.md, by name.
std::vector<fs::path> pages() {
  const fs::path top(ENGINECYCLE_SOURCE_DIR);
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(top / "docs"))
    if (entry.path().extension() == ".md") found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  found.insert(found.begin(), top / "README.md");
  return found;
}

std::string name_of(const fs::path& page) {
  return fs::relative(page, ENGINECYCLE_SOURCE_DIR).generic_string();
}

struct Command {
  int line;  // in its page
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

TEST(Readme, ConsoleSessionsPrintWhatThePagesShow) {
  const ectest::TempDir dir;
  fs::create_directory_symlink(fs::path(ectest::tool_file()).parent_path(), dir.path / "build");
  fs::create_directory_symlink(fs::path(ENGINECYCLE_SOURCE_DIR) / "examples", dir.path / "examples");
  std::size_t in_readme = 0, in_docs = 0;
  for (const fs::path& page : pages()) {
    const std::vector<Command> commands = console_commands(page);
    (page.filename() == "README.md" ? in_readme : in_docs) += commands.size();
    for (const Command& c : commands) {
      const auto run = ectest::run_program("/bin/sh", {"-c", "exec 2>&1; " + c.text});
      const std::vector<std::string> got = ectest::lines_of(run.out);
      EXPECT_TRUE(matches(c.output, got)) << name_of(page) << ":" << c.line << ": $ " << c.text << "\nshows:\n"
                                          << joined(c.output) << "prints:\n" << joined(got);
    }
  }
  EXPECT_GE(in_readme, 2u) << "README.md has lost its console sessions";
  EXPECT_GE(in_docs, 5u) << "docs/ has lost its console sessions";
}

// The anchor a Markdown renderer gives a heading: lower case, punctuation
// dropped (letters beyond ASCII kept), spaces as hyphens.
std::string anchor_of(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) anchor += static_cast<char>(std::tolower(u));
    else if (c == ' ') anchor += '-';
  }
  return anchor;
}

std::set<std::string> anchors_of(const fs::path& page) {
  std::ifstream in(page);
  std::set<std::string> found;
  bool fence = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) fence = !fence;
    if (!fence && line.starts_with("#")) found.insert(anchor_of(line.substr(line.find_first_not_of("# "))));
  }
  return found;
}

// The targets of the Markdown links "[text](target)" of one line.
std::vector<std::string> link_targets(const std::string& line) {
  std::vector<std::string> targets;
  for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
    const std::size_t end = line.find_first_of(") ", at + 2);
    if (end != std::string::npos && line[end] == ')' && end > at + 2) targets.push_back(line.substr(at + 2, end - at - 2));
  }
  return targets;
}

TEST(Readme, LinksBetweenPagesLeadToAFileAndAHeading) {
  std::size_t checked = 0;
  for (const fs::path& page : pages()) {
    std::ifstream in(page);
    bool fence = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (line.starts_with("```")) fence = !fence;
      if (fence) continue;
      for (const std::string& target : link_targets(line)) {
        if (target.find("://") != std::string::npos) continue;
        const auto hash = target.find('#');
        const fs::path file = hash == 0 ? page : page.parent_path() / target.substr(0, hash);
        const std::string where = name_of(page) + ":" + std::to_string(number) + ": " + target;
        ++checked;
        if (!fs::exists(file)) {
          ADD_FAILURE() << where << ": no such file";
        } else if (hash != std::string::npos && !anchors_of(file).contains(target.substr(hash + 1))) {
          ADD_FAILURE() << where << ": " << name_of(file) << " has no such heading";
        }
      }
    }
  }
  EXPECT_GE(checked, pages().size() - 1) << "README.md no longer links its pages";
}

}  // namespace
