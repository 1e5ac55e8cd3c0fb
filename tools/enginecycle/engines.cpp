// enginecycle engines: the engine data sets found by name, one line each.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "data_dir.h"
#include "error.h"

namespace ec::tool {

namespace {

// Prints two lines per set, in the order engine_sets() gives: the name with its title, then the
// folder. Finding no sets is not an error; it prints a note and still returns 0.
int run_engines(const Invocation& inv) {
  if (!inv.args.empty()) throw Error("engines takes no arguments");
  const std::vector<EngineSet> sets = engine_sets();
  std::size_t width = 0;
  // The widest name is needed before the first line is printed, so the sets are gone through
  // twice.
  for (const EngineSet& s : sets) width = std::max(width, s.name.size());
  for (const EngineSet& s : sets) {
    // The second line pads an empty string to the name's width, which puts the folder right below
    // the title.
    std::printf("%-*s  %s\n%-*s  %s\n", static_cast<int>(width), s.name.c_str(), s.title.c_str(),
                static_cast<int>(width), "", s.dir.string().c_str());
  }
  if (sets.empty()) std::printf("no engine data sets found\n");
  return 0;
}

}  // namespace

const Command engines_command{
    "engines",
    "engines",
    "the engine data sets that simulate, transient and map find by name",
    "Each data set is a folder holding engine.ini (the engine's description) and\n"
    "the library's data files (komdat.dat, etadat.dat, ITVSCAN.dat, EXVSCAN.dat,\n"
    "fuelairc.dat). Looked for under engines/ in the working directory, the\n"
    "installed share/enginecycle/engines, then engines/ beside or above the tool;\n"
    "of two with one name the first is taken. Shows each name with the first\n"
    "comment line of its engine.ini and its folder. `enginecycle simulate NAME`\n"
    "runs one; a copy of its folder under a new name is an engine of one's own.",
    0,
    run_engines,
};

}  // namespace ec::tool
