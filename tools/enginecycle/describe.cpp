// enginecycle describe ENTRY: every input and output element of one entry.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "commands.h"
#include "entries.h"
#include "error.h"

namespace ec::tool {

namespace {

// Goes over the elements twice: first to find the widest index, name and unit, then to print them
// in aligned columns. The meaning comes last and needs no width.
void print_elements(const char* title, const char* prefix, std::span<const catalogue::Element> elements) {
  if (elements.empty()) {
    std::printf("%s: none\n", title);
    return;
  }
  std::printf("%s (%zu):\n", title, elements.size());
  std::size_t index_width = 0, name_width = 0, unit_width = 0;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    // The 2 is for the brackets: "in" with index 12 gives 2 + 2 + 2 = 6, the length of "in[12]".
    index_width = std::max(index_width, std::string(prefix).size() + std::to_string(k).size() + 2);
    name_width = std::max(name_width, elements[k].name.size());
    unit_width = std::max(unit_width, elements[k].unit.size());
  }
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const catalogue::Element& e = elements[k];
    const std::string index = std::string(prefix) + "[" + std::to_string(k) + "]";
    // Names, units and meanings are views with no promised terminating null, so the precision in
    // "%-*.*s" bounds what printf reads while the width pads the column.
    std::printf("  %-*s  %-*.*s  %-*.*s  %.*s%s\n", static_cast<int>(index_width), index.c_str(),
                static_cast<int>(name_width), static_cast<int>(e.name.size()), e.name.data(),
                static_cast<int>(unit_width), static_cast<int>(e.unit.size()), e.unit.data(),
                static_cast<int>(e.meaning.size()), e.meaning.data(),
                e.integer ? " (integer: truncated toward zero)" : "");
  }
}

// Both checks throw before anything is printed, so a wrong argument count or an unknown entry
// leaves standard output empty.
int run_describe(const Invocation& inv) {
  if (inv.args.size() != 1) throw Error("describe takes one ENTRY (enginecycle list shows them all)");
  const catalogue::Entry& entry = find_entry(inv.args[0]);
  std::printf("%.*s: %.*s\n", static_cast<int>(entry.name.size()), entry.name.data(),
              static_cast<int>(entry.summary.size()), entry.summary.data());
  print_elements("inputs", "in", entry.inputs);
  print_elements("outputs", "out", entry.outputs);
  return 0;
}

}  // namespace

const Command describe_command{
    "describe",
    "describe ENTRY",
    "the inputs and outputs of an entry point: index, name, unit, meaning",
    "",
    0,
    run_describe,
};

}  // namespace ec::tool
