// Floors: for each representative state, a kernel of the entry-point shape
// that does only the arithmetic the results cannot do without, on the same
// inputs. Timing an entry against its floor in the same run gives a ratio
// that does not depend on the machine.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "states.h"

namespace ecbench {

// Two kinds of floor:
// - bits: the least arithmetic that gives the entry's results as they are
//   defined, bit for bit (its transcendental calls, its iteration counts,
//   its powers as powers);
// - physics: the least arithmetic that gives the same physics to the
//   tolerance a host needs (an iteration stopped once its correction is
//   below that tolerance, a power as one exp of a logarithm).
// Every state has a bits floor; where the physics floor needs less, the
// state has that one too, with the tolerance it is held to: at setup the
// benchmark compares its results with the entry's over the state's calls
// (each result's deviation relative to that result's largest magnitude
// over the state) and counts a larger deviation as a missed target.
//
// The benchmark calls kernel(in, context, out): the second argument, which
// no entry reads, carries the floor's per-state data.
struct Floor {
  Floor() = default;
  Floor(EntryFn k, std::string w, void* c = nullptr) : kernel(k), what(std::move(w)), context(c) {}
  // This bits floor with a physics floor beside it.
  Floor with_physics(EntryFn k, std::string w, void* c, double tol,
                     std::function<double(const State&, EntryFn)> dev = nullptr) && {
    physics = k, physics_what = std::move(w), physics_context = c, tolerance = tol, deviation = std::move(dev);
    return std::move(*this);
  }

  EntryFn kernel = nullptr;  // null: no floor for this state
  std::string what;          // the arithmetic the floor does
  void* context = nullptr;
  EntryFn physics = nullptr;  // null: the bits floor is the physics floor too
  std::string physics_what;
  void* physics_context = nullptr;
  double tolerance = 0;  // largest deviation of the physics results accepted
  // The physics results the tolerance is checked on, where the physics
  // kernel's own outputs are not the entry's results (it sketches their
  // arithmetic): the deviation over the state's calls, from the entry.
  // Null: the kernel's outputs are compared with the entry's.
  std::function<double(const State&, EntryFn)> deviation;
};

// The largest deviation of kernel b's results from kernel a's over one pass
// through the state: each result relative to its largest magnitude under
// a over the state (absolute where that is 0); results b does not write
// are not compared, a NaN against a number counts as infinite.
double deviation(const State& s, EntryFn a, void* a_context, EntryFn b, void* b_context);

// The floor of a state, its data prepared (tables read from the working
// directory where the entry reads them). Heat-release floors record which
// evaluations the calls of a cycle make by running `entry` through it.
Floor floor_of(const State& state, EntryFn entry);

}  // namespace ecbench
