/*
 * Turns the call lines printed by a host program into records, then replays the same inputs
 * through the tool's sweep and compares outputs bit for bit. The parsed numbers go back out as
 * shortest round-trip text in a temporary CSV, so the tool starts from the same doubles. Malformed
 * lines throw, while a failed sweep or a differing output becomes a message in the returned list.
 */
#include "install/host_output.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "enginecycle/catalogue.hpp"
#include "tool/run_tool.h"

namespace ectest {

namespace {

double number(const std::string& text, const std::string& line) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The empty test is needed because strtod leaves end at the terminator for "" too, which would
  // otherwise pass as 0.
  if (text.empty() || *end != '\0') throw std::runtime_error("not a number '" + text + "' in: " + line);
  return v;
}

std::string shortest(double v) {
  char buf[64];
  // to_chars writes no terminator, so the string is cut at r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Unlike ==, this tells 0.0 from -0.0 and accepts a NaN with the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  // A quote inside closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<HostCall> parse_host_output(const std::string& text) {
  std::vector<HostCall> calls;
  for (const std::string& line : lines_of(text)) {
    const std::size_t open = line.find('('), close = line.find(") ->");
    if (open == std::string::npos || close == std::string::npos || close < open) {
      throw std::runtime_error("not a call line: " + line);
    }
    HostCall call{line, line.substr(0, open), {}, {}};
    // For "f(1, 2) -> a 3", open is 1 and close is 6, so the four characters "1, 2" are taken; the
    // outputs start at close + 4, past ") ->".
    std::stringstream inputs(line.substr(open + 1, close - open - 1));
    for (std::string field; std::getline(inputs, field, ',');) {
      call.in.push_back(number(field.substr(field.find_first_not_of(' ')), line));
    }
    std::istringstream outputs(line.substr(close + 4));
    for (std::string name, value; outputs >> name >> value;) call.out.emplace_back(name, number(value, line));
    if (call.out.empty()) throw std::runtime_error("no outputs in: " + line);
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<std::string> compare_with_tool(const std::vector<HostCall>& calls, const std::string& tool,
                                           const std::string& data_dir) {
  std::vector<std::string> faults;
  std::vector<std::string> order;
  std::map<std::string, std::vector<const HostCall*>> by_entry;
  for (const HostCall& c : calls) {
    // The map sorts by name, so order keeps the sequence of first appearance. The stored pointers
    // refer to elements of calls.
    if (by_entry[c.entry].empty()) order.push_back(c.entry);
    by_entry[c.entry].push_back(&c);
  }
  const auto dir = std::filesystem::temp_directory_path();
  for (const std::string& entry : order) {
    const auto& rows = by_entry[entry];
    const std::filesystem::path csv = dir / ("enginecycle-host-" + std::to_string(::getpid()) + "-" + entry + ".csv");
    {
      // The inner block closes the stream, flushing the rows before the tool reads them.
      std::ofstream out(csv);
      for (const HostCall* c : rows) {
        for (std::size_t i = 0; i < c->in.size(); ++i) out << (i ? "," : "") << shortest(c->in[i]);
        out << "\n";
      }
    }
    const ToolRun run = run_program(tool, {"sweep", entry, csv.string(), "--dir", data_dir});
    std::filesystem::remove(csv);
    const std::vector<std::string> lines = lines_of(run.out);
    // One heading line plus one line per input row.
    if (!run.exited || run.status != 0 || lines.size() != rows.size() + 1) {
      faults.push_back(tool + " sweep " + entry + " failed (status " + std::to_string(run.status) + "): " + run.err);
      continue;
    }
    // The sweep's columns are the entry's outputs in order, each named with its unit.
    std::map<std::string, std::size_t> column;
    if (const ec::catalogue::Entry* e = ec::catalogue::find(entry)) {
      // column.size() is taken before the insertion, so the names get 0, 1, 2 and so on.
      for (const ec::catalogue::Element& output : e->outputs) column.emplace(output.name, column.size());
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<double> want = csv_numbers(lines[r + 1]);
      for (const auto& [name, value] : rows[r]->out) {
        const auto it = column.find(name);
        if (it == column.end()) {
          faults.push_back(entry + " has no output named " + name + ": " + rows[r]->line);
          continue;
        }
        const double tool_value = want.at(it->second);
        if (!same_bits(value, tool_value)) {
          faults.push_back(name + " is " + shortest(value) + ", the tool gives " + shortest(tool_value) + ": " +
                           rows[r]->line);
        }
      }
    }
  }
  return faults;
}

}  // namespace ectest
