// Hostile input vectors for the sweep, drawn from the catalogue.
//
// Every vector is a pure function of (seed, index) and, for carried
// elements, of the outputs of the vector before it, so a run can resume at
// any index and two runs see the same inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "enginecycle/catalogue.hpp"

namespace sweep {

// splitmix64: a full-period 64-bit generator whose every state is a seed.
struct Rng {
  std::uint64_t state;
  std::uint64_t next();
  double unit();  // [0, 1)
  double uniform(double lo, double hi);
  double log_uniform(double lo, double hi);  // lo, hi > 0
  std::size_t below(std::size_t n);
  bool chance(double p);
};

std::uint64_t mix(std::uint64_t v);
std::uint64_t hash_name(std::string_view name);

// How the values of one input element are drawn.
struct ElementPlan {
  enum class Kind { range, log_range, choice, ramp };
  Kind kind = Kind::range;
  double lo = 0, hi = 1;            // range, log range, start of a ramp
  double step_lo = 0, step_hi = 0;  // ramp: step per vector
  bool wraps = false;               // ramp: may wrap into [0, 720)
  std::vector<double> choices;      // choice: the usual values
  bool pressure = false;            // scaled to the vector's pressure level
  double negative_p = 0;            // chance of a negative sensible value
  double zero_p = 0;                // chance of an exact zero
  int feedback = -1;                // output element carried back into this input
};

// Sensible-value plans for every input of an entry, from names and units.
std::vector<ElementPlan> plan_for(const ec::catalogue::Entry& entry);

// Vectors come in blocks: a block is either independent random vectors or
// one walk (a host-like sequence: angles and step variables rising, carried
// elements fed back, other elements steady with jitter), both with hostile
// values mixed in at a rate drawn per block or per vector.
inline constexpr std::uint64_t block_size = 500;

// The sweep runs the vectors in sessions of this many, each in a fresh
// process with fresh kept state.
inline constexpr std::uint64_t session_length = 10000;

// Writes vector number `index` into `in`. `previous` holds the outputs of
// vector index - 1 when this process computed them, otherwise null.
void generate(const std::vector<ElementPlan>& plan, std::uint64_t seed, std::uint64_t index,
              const double* previous, double* in);

}  // namespace sweep
