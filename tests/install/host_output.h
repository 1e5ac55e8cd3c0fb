// The lines an example host prints, one per call:
//   ENTRY(IN0, IN1, ...) -> NAME VALUE NAME VALUE ...
// read back and checked against the enginecycle tool, which runs the same
// input vectors through the library (POSIX only).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ectest {

struct HostCall {
  std::string line;  // as printed, for messages
  std::string entry;
  std::vector<double> in;
  std::vector<std::pair<std::string, double>> out;  // named outputs, as printed
};

// Every call line of `text`; throws std::runtime_error on a line of
// another form.
std::vector<HostCall> parse_host_output(const std::string& text);

// Runs each entry's input vectors, in the order the host called them, in
// one `TOOL sweep ENTRY` process with the data files of `data_dir` (so kept
// state carries over as in the host), and returns one message per printed
// output whose bits differ from the tool's, or why the tool could not be run.
std::vector<std::string> compare_with_tool(const std::vector<HostCall>& calls, const std::string& tool,
                                           const std::string& data_dir);

// `text` quoted for the POSIX shell.
std::string shell_quoted(const std::string& text);

}  // namespace ectest
