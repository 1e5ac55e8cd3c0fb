// Floors: for each representative state, a kernel of the entry-point shape
// that does only the arithmetic the results cannot do without, on the same
// inputs. Timing an entry against its floor in the same run gives a ratio
// that does not depend on the machine.
#pragma once

#include <string>

#include "states.h"

namespace ecbench {

// The benchmark calls kernel(in, context, out): the second argument, which
// no entry reads, carries the floor's per-state data.
struct Floor {
  EntryFn kernel = nullptr;  // null: no floor for this state
  std::string what;          // the arithmetic the floor does
  void* context = nullptr;
};

// The floor of a state, its data prepared (tables read from the working
// directory where the entry reads them). Heat-release floors record which
// evaluations the calls of a cycle make by running `entry` through it.
Floor floor_of(const State& state, EntryFn entry);

}  // namespace ecbench
