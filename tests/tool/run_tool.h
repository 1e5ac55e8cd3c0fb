// Running the built enginecycle tool as a separate process, in the current
// working directory, with its standard streams captured.
#pragma once

#include <string>
#include <vector>

namespace ectest {

struct ToolRun {
  bool exited = false;  // false: ended by a signal (a crash)
  int status = -1;      // exit status when `exited`
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs `program` with `args`, feeding `input` to its standard input.
ToolRun run_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = "");

// Runs the built tool.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& input = "");

// Path of the built tool.
std::string tool_file();

// The numbers of one CSV line, each read back with strtod.
std::vector<double> csv_numbers(const std::string& line);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace ectest
