// enginecycle call ENTRY V0 V1 ...: one call of an entry point, each output
// printed with its index, name, exact value and unit.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "entries.h"
#include "error.h"
#include "json.h"
#include "values.h"

namespace ec::tool {

namespace {

void print_text(const catalogue::Entry& entry, const std::vector<double>& out) {
  std::vector<std::string> index(out.size()), value(out.size());
  std::size_t index_width = 0, name_width = 0, value_width = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    index[k] = "out[" + std::to_string(k) + "]";
    value[k] = format_number(out[k]);
    index_width = std::max(index_width, index[k].size());
    name_width = std::max(name_width, entry.outputs[k].name.size());
    value_width = std::max(value_width, value[k].size());
  }
  for (std::size_t k = 0; k < out.size(); ++k) {
    const catalogue::Element& e = entry.outputs[k];
    std::printf("%-*s  %-*.*s  %*s  %.*s\n", static_cast<int>(index_width), index[k].c_str(),
                static_cast<int>(name_width), static_cast<int>(e.name.size()), e.name.data(),
                static_cast<int>(value_width), value[k].c_str(), static_cast<int>(e.unit.size()), e.unit.data());
  }
}

void print_json(const catalogue::Entry& entry, const std::vector<double>& out) {
  std::string text = "{\n  \"entry\": " + json_string(entry.name) + ",\n  \"outputs\": [";
  for (std::size_t k = 0; k < out.size(); ++k) {
    const catalogue::Element& e = entry.outputs[k];
    text += k ? ",\n" : "\n";
    text += "    {\"index\": " + std::to_string(k) + ", \"name\": " + json_string(e.name) +
            ", \"value\": " + json_exact_number(out[k]) + ", \"unit\": " + json_string(e.unit) + "}";
  }
  text += out.empty() ? "]\n}\n" : "\n  ]\n}\n";
  std::fputs(text.c_str(), stdout);
}

int run_call(const Invocation& inv) {
  if (inv.args.empty()) throw Error("call needs an ENTRY and its input values");
  const catalogue::Entry& entry = find_entry(inv.args[0]);
  const std::vector<std::string> texts(inv.args.begin() + 1, inv.args.end());
  const std::vector<double> in = parse_inputs(entry, texts, "");
  const Library library = load_library(inv);
  const EntryFn fn = require_entry(library, entry);
  enter_data_dir(inv, entry, {in}, "call");
  const std::vector<double> out = call_entry(fn, entry, in, "the call of " + std::string(entry.name));
  if (inv.json) {
    print_json(entry, out);
  } else {
    print_text(entry, out);
  }
  return 0;
}

}  // namespace

const Command call_command{
    "call",
    "call ENTRY V0 V1 ...",
    "call an entry point once and print its outputs",
    "Give one value for each input, in order (enginecycle describe ENTRY lists them).\n"
    "Values are printed in the shortest form that reads back as the same double.\n"
    "\n"
    "  --json          print the outputs as a JSON object (nan and inf as strings)\n"
    "  --dir DIR       the directory of the library's data files (default: the first place\n"
    "                  simulate searches that holds the files the calls read)",
    option_library | option_dir | option_json,
    run_call,
};

}  // namespace ec::tool
