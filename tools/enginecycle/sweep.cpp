// enginecycle sweep ENTRY FILE|-: many calls of one entry point in one
// process, so that the library's kept state carries from row to row as in a
// host. Input vectors come from CSV rows or from --vary ranges over a base
// vector; the outputs are printed as CSV.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "entries.h"
#include "error.h"
#include "values.h"

namespace ec::tool {

namespace {

struct Row {
  std::size_t line = 0;  // 1-based line in the input text
  std::vector<double> in;
};

// One --vary: input `index` takes `count` values from `start` by `step`.
struct Range {
  std::size_t index = 0;
  double start = 0, stop = 0, step = 0;
  std::uint64_t count = 0;

  // v_k = start + k step; the last value is `stop` itself when the steps
  // land on it up to rounding.
  double value(std::uint64_t k) const {
    const double v = start + static_cast<double>(k) * step;
    if (k + 1 == count && std::fabs(v - stop) <= 1e-9 * std::fabs(step)) return stop;
    return v;
  }
};

std::string read_input(const std::string& file) {
  if (file == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("cannot read " + file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The comma-separated fields of one line, trimmed, quotes around a field
// removed.
std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    std::string_view field = trim(line.substr(0, comma));
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    fields.emplace_back(field);
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// Every input row of a CSV text. Blank lines and lines starting with # are
// skipped; a first row that is not all numbers is a header and must name
// the entry's inputs in order, each as its name or its column name.
std::vector<Row> parse_rows(const catalogue::Entry& entry, const std::string& text, const std::string& source) {
  std::vector<Row> rows;
  bool first = true;
  std::size_t line_number = 0;
  // A byte-order mark, as some spreadsheets write one, is not part of the header.
  std::istringstream lines(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') continue;
    const std::vector<std::string> fields = split_fields(content);
    const std::string where = source + ":" + std::to_string(line_number);
    if (first) {
      first = false;
      bool numbers = true;
      // A number out of range is still a number: the row is data, and its
      // value is refused as out of range.
      for (const std::string& f : fields) numbers = numbers && read_number(f).fault != NumberFault::not_a_number;
      if (!numbers) {
        if (fields.size() != entry.inputs.size()) {
          throw Error(where + ": the header names " + std::to_string(fields.size()) + " column" +
                      (fields.size() == 1 ? "" : "s") + "; " + takes(entry));
        }
        for (std::size_t k = 0; k < fields.size(); ++k) {
          const catalogue::Element& input = entry.inputs[k];
          if (fields[k] != input.name && fields[k] != column_name(input)) {
            const std::string with_unit = column_name(input);
            throw Error(where + ": header column " + std::to_string(k + 1) + " is \"" + fields[k] + "\", " +
                        std::string(entry.name) + " expects \"" + std::string(input.name) + "\"" +
                        (with_unit != input.name ? " or \"" + with_unit + "\"" : "") +
                        " there (inputs: " + name_list(entry.inputs) + ")");
          }
        }
        continue;
      }
    }
    rows.push_back({line_number, parse_inputs(entry, fields, where)});
  }
  if (rows.empty()) throw Error(source + " holds no input rows");
  return rows;
}

// NAME=START:STOP:STEP
Range parse_range(const catalogue::Entry& entry, const std::string& spec) {
  const std::size_t eq = spec.find('=');
  const std::size_t colon1 = spec.find(':', eq == std::string::npos ? 0 : eq);
  const std::size_t colon2 = colon1 == std::string::npos ? colon1 : spec.find(':', colon1 + 1);
  if (eq == std::string::npos || colon2 == std::string::npos) {
    throw Error("--vary " + spec + ": expected NAME=START:STOP:STEP, for example T=300:3000:100");
  }
  Range r;
  r.index = find_input(entry, spec.substr(0, eq));
  const std::string what = "--vary " + spec;
  r.start = parse_value(spec.substr(eq + 1, colon1 - eq - 1), what + ", START");
  r.stop = parse_value(spec.substr(colon1 + 1, colon2 - colon1 - 1), what + ", STOP");
  r.step = parse_value(spec.substr(colon2 + 1), what + ", STEP");
  if (!std::isfinite(r.start) || !std::isfinite(r.stop) || !std::isfinite(r.step)) {
    throw Error(what + ": START, STOP and STEP must be finite");
  }
  if (r.step == 0) throw Error(what + ": STEP must not be 0");
  const double steps = (r.stop - r.start) / r.step;
  if (steps < 0) throw Error(what + ": STEP leads away from STOP");
  if (!(steps < 4294967296.0)) throw Error(what + ": more than 2^32 values");
  r.count = static_cast<std::uint64_t>(std::floor(steps + 1e-9)) + 1;
  return r;
}

void print_header(const catalogue::Entry& entry, const std::vector<Range>& ranges) {
  std::string line;
  for (const Range& r : ranges) line += column_name(entry.inputs[r.index]) + ",";
  for (const catalogue::Element& e : entry.outputs) line += column_name(e) + ",";
  if (!line.empty()) line.pop_back();
  std::printf("%s\n", line.c_str());
}

void print_row(const std::vector<double>& leading, const std::vector<double>& out) {
  std::string line;
  for (const double v : leading) line += format_number(v) + ",";
  for (const double v : out) line += format_number(v) + ",";
  if (!line.empty()) line.pop_back();
  std::printf("%s\n", line.c_str());
}

// Input vectors that read the same data files as the whole grid: its first
// row (an entry's first call may read a file no later one does), and that
// row with each varied input at each of its values (a file is read on one
// input's value).
std::vector<std::vector<double>> grid_sample(std::vector<double> first, const std::vector<Range>& ranges) {
  for (const Range& r : ranges) first[r.index] = r.value(0);
  std::vector<std::vector<double>> sample = {first};
  for (const Range& r : ranges) {
    std::vector<double> in = first;
    for (std::uint64_t k = 1; k < r.count; ++k) {
      in[r.index] = r.value(k);
      sample.push_back(in);
    }
  }
  return sample;
}

int sweep_rows(const Invocation& inv, const catalogue::Entry& entry) {
  if (inv.args.size() != 2) {
    throw Error("sweep takes ENTRY and one FILE (- for standard input), or --vary ranges over a base vector");
  }
  const std::string& file = inv.args[1];
  const std::string source = file == "-" ? "<stdin>" : file;
  const std::vector<Row> rows = parse_rows(entry, read_input(file), source);
  const Library library = load_library(inv);
  const EntryFn fn = require_entry(library, entry);
  std::vector<std::vector<double>> vectors;
  for (const Row& r : rows) vectors.push_back(r.in);
  enter_data_dir(inv, entry, vectors, "sweep");
  print_header(entry, {});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string context = "row " + std::to_string(i + 1) + " (line " + std::to_string(rows[i].line) +
                                " of " + source + ")";
    print_row({}, call_entry(fn, entry, rows[i].in, context));
  }
  return 0;
}

int sweep_ranges(const Invocation& inv, const catalogue::Entry& entry) {
  std::vector<Range> ranges;
  std::vector<bool> varied(entry.inputs.size(), false);
  for (const std::string& spec : inv.vary) {
    ranges.push_back(parse_range(entry, spec));
    if (varied[ranges.back().index]) {
      throw Error(std::string(entry.inputs[ranges.back().index].name) + " is varied twice");
    }
    varied[ranges.back().index] = true;
  }

  // The base vector: every input, or every input that is not varied.
  const std::vector<std::string> texts(inv.args.begin() + 1, inv.args.end());
  std::vector<catalogue::Element> fixed;
  for (std::size_t k = 0; k < entry.inputs.size(); ++k) {
    if (!varied[k]) fixed.push_back(entry.inputs[k]);
  }
  std::vector<double> base(entry.inputs.size(), 0.0);
  if (texts.size() == entry.inputs.size()) {
    base = parse_inputs(entry, texts, "base vector");
  } else if (texts.size() == fixed.size()) {
    for (std::size_t k = 0, j = 0; k < entry.inputs.size(); ++k) {
      if (varied[k]) continue;
      base[k] = parse_value(texts[j++], "base vector: in[" + std::to_string(k) + "] (" +
                                            std::string(entry.inputs[k].name) + ")");
    }
  } else {
    throw Error("base vector: " + takes(entry) + "; give all " + std::to_string(entry.inputs.size()) +
                " or the " + std::to_string(fixed.size()) + " that are not varied (" + name_list(fixed) +
                "), got " + std::to_string(texts.size()));
  }

  const Library library = load_library(inv);
  const EntryFn fn = require_entry(library, entry);
  enter_data_dir(inv, entry, grid_sample(base, ranges), "sweep");
  print_header(entry, ranges);

  // Every combination, the first range varying slowest.
  std::vector<std::uint64_t> k(ranges.size(), 0);
  std::vector<double> in = base, leading(ranges.size());
  for (std::uint64_t row = 1;; ++row) {
    for (std::size_t r = 0; r < ranges.size(); ++r) {
      leading[r] = in[ranges[r].index] = ranges[r].value(k[r]);
    }
    print_row(leading, call_entry(fn, entry, in, "row " + std::to_string(row)));
    std::size_t r = ranges.size();
    while (r > 0 && ++k[r - 1] == ranges[r - 1].count) k[--r] = 0;
    if (r == 0) return 0;
  }
}

int run_sweep(const Invocation& inv) {
  if (inv.args.empty()) throw Error("sweep needs an ENTRY");
  const catalogue::Entry& entry = find_entry(inv.args[0]);
  return inv.vary.empty() ? sweep_rows(inv, entry) : sweep_ranges(inv, entry);
}

}  // namespace

const Command sweep_command{
    "sweep",
    "sweep ENTRY FILE|-\n"
    "sweep ENTRY --vary NAME=START:STOP:STEP [--vary ...] V0 V1 ...",
    "call an entry point for every row of a CSV file or over ranges; print CSV",
    "Each CSV row of FILE (- reads standard input) is one input vector. A first row\n"
    "that names the inputs is a header; it must list them in order. Blank lines and\n"
    "lines starting with # are skipped; a header may name an input with its unit\n"
    "(T_K). All rows run in one process, in order, so the library's kept state\n"
    "carries from row to row as in a host. The output is CSV in the library's\n"
    "units, with a header of output names, each with its unit: T_K, cp_J_per_kg_K.\n"
    "\n"
    "  --vary NAME=START:STOP:STEP\n"
    "                  vary one input, by name or as inK, from START to STOP by STEP;\n"
    "                  repeat for a grid (the first --vary varies slowest). The values\n"
    "                  after ENTRY form the base vector: every input, or those not\n"
    "                  varied. The varied inputs lead each output row.\n"
    "  --dir DIR       the directory of the library's data files (default: the first place\n"
    "                  simulate searches that holds the files the calls read)",
    option_library | option_dir | option_vary,
    run_sweep,
};

}  // namespace ec::tool
