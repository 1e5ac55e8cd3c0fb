// enginecycle list: every entry point of the catalogue, one line each.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "entries.h"
#include "error.h"

namespace ec::tool {

namespace {

int run_list(const Invocation& inv) {
  if (!inv.args.empty()) throw Error("list takes no arguments");
  const Library library = load_library(inv);
  std::size_t width = 0;
  for (const catalogue::Entry& e : catalogue::entries) width = std::max(width, e.name.size());
  for (const catalogue::Entry& e : catalogue::entries) {
    std::printf("%-*.*s %3zu -> %2zu  %.*s%s\n", static_cast<int>(width), static_cast<int>(e.name.size()),
                e.name.data(), e.inputs.size(), e.outputs.size(), static_cast<int>(e.summary.size()),
                e.summary.data(), find_symbol(library, e.name) ? "" : "  [not exported]");
  }
  return 0;
}

}  // namespace

const Command list_command{
    "list",
    "list",
    "the entry points with their input and output counts",
    "Entries that the loaded library does not export are marked [not exported].\n",
    option_library,
    run_list,
};

}  // namespace ec::tool
