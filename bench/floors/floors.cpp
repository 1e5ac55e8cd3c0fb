// The floor of a state: each subsystem's file gives the floors of its
// entries, with the definition of each beside its kernel. Initialize and
// Terminate, which do nothing, have an empty call for a floor.
#include "common.h"

namespace ecbench {

namespace {

int nothing(const double*, void*, double*) { return 0; }

}  // namespace

Floor floor_of(const State& s, EntryFn entry) {
  if (s.entry == "Initialize" || s.entry == "Terminate") return {nothing, "an empty call"};
  for (Floor f : {floors::properties(s), floors::species(s), floors::fuel_air_equilibrium(s),
                  floors::combustion(s, entry), floors::turbo(s), floors::valves(s), floors::cycle(s)}) {
    if (f.kernel) return f;
  }
  return {};
}

}  // namespace ecbench
