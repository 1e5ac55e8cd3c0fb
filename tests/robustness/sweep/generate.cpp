/*
 * Turns catalogue entries into input vectors for the sweep. plan_for chooses how each input is
 * drawn from its name and unit, and generate draws one vector from those plans. It uses two random
 * streams, one seeded from the block number, which repeats the same draws for every vector of a
 * block, and one seeded from the vector's index. Adding, removing or moving a draw shifts the
 * later draws of its stream, so a given seed then yields other inputs.
 */
#include "generate.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace sweep {

// Gives the same value as Rng{v}.next(). Each step can be undone, so different inputs give
// different outputs, and neighbouring block or index numbers still lead to unrelated seeds.
std::uint64_t mix(std::uint64_t v) {
  v += 0x9E3779B97F4A7C15ULL;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ULL;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBULL;
  return v ^ (v >> 31);
}

std::uint64_t Rng::next() {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits and scales them by 2^-53, so the largest result is 1 - 2^-53. That is why
// chance(0) is never true and chance(1) is always true.
double Rng::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
double Rng::uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
double Rng::log_uniform(double lo, double hi) {
  return std::exp(uniform(std::log(lo), std::log(hi)));
}
// For n = 0 it returns 0 without taking a draw, so a caller that uses the result as an index needs
// a non-empty list.
std::size_t Rng::below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
bool Rng::chance(double p) { return unit() < p; }

std::uint64_t hash_name(std::string_view name) {
  std::uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ULL;
  return h;
}

namespace {

using Kind = ElementPlan::Kind;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

ElementPlan range(double lo, double hi) {
  ElementPlan p;
  p.lo = lo;
  p.hi = hi;
  return p;
}
ElementPlan log_range(double lo, double hi) {
  ElementPlan p = range(lo, hi);
  p.kind = Kind::log_range;
  return p;
}
// The list must not be empty, as sensible indexes it. Repeating a value in it raises that value's
// weight.
ElementPlan choice(std::vector<double> values) {
  ElementPlan p;
  p.kind = Kind::choice;
  p.choices = std::move(values);
  return p;
}
ElementPlan ramp(double start_lo, double start_hi, double step_lo, double step_hi, bool wraps) {
  ElementPlan p = range(start_lo, start_hi);
  p.kind = Kind::ramp;
  p.step_lo = step_lo;
  p.step_hi = step_hi;
  p.wraps = wraps;
  return p;
}

// The first match wins: integers, then special names, then units, then the remaining names. An
// element named "m" with unit "K" is drawn from 200 to 3500 and never reaches the test for "m".
ElementPlan plan_element(const ec::catalogue::Element& e) {
  const std::string_view n = e.name, u = e.unit;
  if (e.integer) {
    if (n == "mode") return choice({0, 1, 0, 1, 2, -1});
    if (n == "cylinder") return choice({1, 2, 3, 4, 1, 2, 3, 4, 0, 5});
    return choice({0, 1, 2, 3});
  }
  // Codes and selectors carried as reals.
  if (n == "shape") return choice({2, 3, 2, 3, 0, 4, 2.5});
  if (n == "set") return range(-1, 22);
  if (n == "phase_in") return choice({0, 1, 2, 5, 0, 1, 2, 5, 3});
  if (n == "cycle_factor") return choice({4, 4, 4, 2, 0, -4, 1});
  if (n == "fs") return range(0.02, 0.1);
  if (n == "F") return range(0, 0.1);
  if (n == "step") return ramp(-10, 1e4, 0.01, 10, false);
  if (n == "cumulative") return ramp(0, 1e3, 0, 5, false);

  if (u == "Pa") {
    // These bounds do not limit the pressures drawn: for a pressure, sensible scales the vector's
    // pressure level or draws from 1e2 to 3e8.
    ElementPlan p = log_range(1e4, 1e7);
    p.pressure = true;
    return p;
  }
  if (u == "K") return range(200, 3500);
  if (u == "kg") return log_range(1e-6, 1);
  if (u == "J") {
    ElementPlan p = log_range(1, 1e7);
    p.negative_p = 0.15;
    return p;
  }
  if (u == "m3") return log_range(1e-7, 1e-1);
  if (u == "m2") return log_range(1e-9, 1e-2);
  if (u == "m") return range(0.005, 0.3);
  if (u == "rad/s") return range(-50, 3000);
  if (u == "rad") return ramp(0, 50, 0.005, 0.3, false);
  if (u == "deg") {
    if (starts_with(n, "tw_")) return range(-10, 200);
    if (starts_with(n, "theta_")) return range(-50, 760);
    return ramp(-100, 800, 0.05, 6, true);
  }
  if (starts_with(n, "tw_w")) return range(-0.5, 1.5);
  if (starts_with(n, "tw_m")) return range(-1, 5);
  if (starts_with(n, "n_") || starts_with(n, "x_") || starts_with(n, "y_") || starts_with(n, "ox_")) {
    ElementPlan p = range(0, 1);
    p.zero_p = 0.3;
    return p;
  }
  if (n == "x" || n == "x1" || n == "x2" || n == "xa" || n == "xb" || n == "phi") return range(0, 3);
  if (n == "m" || n == "n" || n == "k" || n == "c" || n == "h" || n == "o") {
    ElementPlan p = choice({0, 1, 2, 3, 4, 6, 8, 12, 18, 0.5});
    return p;
  }
  if (n == "d") return range(0.2, 2);
  if (n == "Q") return range(0, 0.1);
  if (n == "signal") return range(0, 1e7);
  if (starts_with(n, "unused")) return range(-1e3, 1e3);
  return range(-1, 3);
}

// Values no host should send but every host eventually does.
constexpr double inf = std::numeric_limits<double>::infinity();
// The magnitudes sit near the edges of arithmetic: 1e154 squared is about 1e308 and still finite,
// while 1e308 overflows when doubled. The last two are the doubles next to 1 on either side.
const double special_values[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::bit_cast<double>(0x7FF4000000000001ULL),  // signalling NaN
    inf,
    -inf,
    0.0,
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    std::bit_cast<double>(0x000FFFFFFFFFFFFFULL),  // largest denormal
    std::numeric_limits<double>::min(),
    -std::numeric_limits<double>::min(),
    1e-300,
    -1e-300,
    1e308,
    -1e308,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    1e154,
    -1e154,
    1e20,
    -1e20,
    1e100,
    -1e100,
    1.0,
    -1.0,
    1.0 + 0x1.0p-52,
    1.0 - 0x1.0p-53,
};
// Integer-valued inputs far outside any range, and the edges of the
// 32-bit conversion.
const double integer_values[] = {
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 2147483647.5, -2147483648.5,
    4294967296.0, -4294967296.0, 1e10, -1e10, 9007199254740992.0, -9007199254740992.0,
    1e19, -1e19, 65536.0, -65536.0, 1e6, -1e6,
};

// One draw from 0 to 99 picks the kind of value: 45 in 100 are special values, 13 negated, 12
// scaled up, 8 scaled down, 10 from the integer list and 12 small numbers.
double hostile(Rng& rng, double sensible) {
  const std::size_t r = rng.below(100);
  if (r < 45) return special_values[rng.below(std::size(special_values))];
  // Negating 0 would only give -0.0, so -1 is returned for it.
  if (r < 58) return -(sensible == 0 ? 1.0 : sensible);
  // Powers beyond about 10^308 overflow, so this can also give an infinity, or NaN when sensible
  // is 0.
  if (r < 70) return sensible * std::pow(10.0, rng.uniform(3, 320));
  if (r < 78) return sensible * std::pow(10.0, -rng.uniform(3, 330));
  if (r < 88) return integer_values[rng.below(std::size(integer_values))];
  // Small whole numbers and half-way values just outside usual ranges.
  return static_cast<double>(static_cast<int>(rng.below(36)) - 5) + (rng.chance(0.3) ? 0.5 : 0.0);
}

double sensible(const ElementPlan& p, Rng& rng, double pressure_level) {
  if (p.zero_p > 0 && rng.chance(p.zero_p)) return 0.0;
  double v = 0;
  switch (p.kind) {
    case Kind::choice:
      return p.choices[rng.below(p.choices.size())];
    case Kind::range:
    case Kind::ramp:
      v = rng.uniform(p.lo, p.hi);
      break;
    case Kind::log_range:
      // Pressures of one vector mostly lie within a factor of a few of one
      // another, as in one engine; sometimes they are unrelated.
      if (p.pressure && rng.chance(0.96)) {
        // At a level of 1e5 this gives 5e4 to 2.2e5, so two such pressures differ by at most a
        // factor of 4.4.
        v = pressure_level * rng.uniform(0.5, 2.2);
      } else if (p.pressure) {
        v = rng.log_uniform(1e2, 3e8);
      } else {
        v = rng.log_uniform(p.lo, p.hi);
      }
      break;
  }
  if (p.negative_p > 0 && rng.chance(p.negative_p)) v = -v;
  return v;
}

const double block_hostile_rates[] = {0, 0.001, 0.01, 0.05, 0.2};
const double vector_hostile_rates[] = {0, 0.05, 0.2, 0.5, 1.0};

}  // namespace

std::vector<ElementPlan> plan_for(const ec::catalogue::Entry& entry) {
  std::vector<ElementPlan> plan;
  for (const ec::catalogue::Element& e : entry.inputs) {
    ElementPlan p = plan_element(e);
    // A carried input "<name>_in" takes the previous call's output "<name>".
    const std::string_view n = e.name;
    // The size test keeps n.size() - 3 from wrapping round. With no matching output, feedback
    // stays -1 and the input is drawn like any other.
    if (n.size() > 3 && n.substr(n.size() - 3) == "_in") {
      const std::string_view stem = n.substr(0, n.size() - 3);
      for (std::size_t k = 0; k < entry.outputs.size(); ++k) {
        if (entry.outputs[k].name == stem) p.feedback = static_cast<int>(k);
      }
    }
    plan.push_back(std::move(p));
  }
  return plan;
}

void generate(const std::vector<ElementPlan>& plan, std::uint64_t seed, std::uint64_t index,
              const double* previous, double* in) {
  const std::uint64_t block = index / block_size;
  const double step_in_block = static_cast<double>(index - block * block_size);
  // The two constants keep the streams apart: without them block 2 and index 2 would start from
  // the same state.
  Rng block_rng{mix(seed ^ mix(block ^ 0xB10C000000000000ULL))};
  Rng rng{mix(seed ^ mix(index ^ 0x7EC7000000000000ULL))};

  const bool walk = block_rng.chance(0.6);
  const double block_hostile = block_hostile_rates[block_rng.below(std::size(block_hostile_rates))];
  const double jitter_p = walk ? std::array{0.0, 0.1, 0.5}[block_rng.below(3)] : 0.0;
  const double resample_p = walk ? std::array{0.0, 0.02, 0.2}[block_rng.below(3)] : 0.0;
  const double block_pressure = block_rng.log_uniform(1e4, 1e7);
  // In a walk one rate holds for the whole block; otherwise each vector draws its own, so vectors
  // without hostile values stand beside largely hostile ones.
  const double hostile_p =
      walk ? block_hostile : vector_hostile_rates[rng.below(std::size(vector_hostile_rates))];
  const double pressure_level = walk ? block_pressure : rng.log_uniform(1e4, 1e7);

  for (std::size_t k = 0; k < plan.size(); ++k) {
    const ElementPlan& p = plan[k];
    // Drawn for every element, so each element's block values do not
    // depend on the plan of the elements before it.
    const double base = sensible(p, block_rng, block_pressure);
    const double start = block_rng.uniform(p.lo, p.hi);
    const double step = block_rng.uniform(p.step_lo, p.step_hi) * (block_rng.chance(0.05) ? -1 : 1);
    const bool wrap = p.wraps && block_rng.chance(0.7);
    double v = 0;
    // Quantities that only ever rise (a step variable, an unwrapped angle,
    // a cumulative value) rise over the whole run: a tracker ignores every
    // call until its input passes the largest value it has taken, so a
    // rising input must pass the odd large value again. After an infinity
    // nothing passes, so they turn hostile only in the last fifth of each
    // session (a fresh process), and then at a tenth of the others' rate.
    const bool rising = p.kind == Kind::ramp && !p.wraps;
    double element_hostile_p = hostile_p;
    if (rising) {
      // The bound is 10000 / 5 * 4 = 8000, so only the indexes 8000 to 9999 of a session can turn
      // hostile; a rate of 0.2 becomes 0.02.
      element_hostile_p = index % session_length >= session_length / 5 * 4 ? 0.1 * hostile_p : 0.0;
      // Uses the index of the whole run and the mean step, so the line goes on across blocks and
      // sessions: with a start of -10 and steps of 0.01 to 10, index 1000 gives 4995.
      v = rng.chance(0.95) ? p.lo + static_cast<double>(index) * 0.5 * (p.step_lo + p.step_hi)
                           : sensible(p, rng, pressure_level);
    } else if (!walk) {
      v = sensible(p, rng, pressure_level);
    } else if (p.kind == Kind::ramp) {
      v = start + step_in_block * step;
      // The inner fmod keeps the sign of v, so 720 is added and the remainder taken again: -30
      // becomes 690, and 730 becomes 10.
      if (wrap) v = std::fmod(std::fmod(v, 720.0) + 720.0, 720.0);
    } else if (p.feedback >= 0 && previous && rng.chance(0.97)) {
      v = previous[p.feedback];
    } else {
      v = base;
      // A new draw lasts for this vector only; the next one starts from base again.
      if (rng.chance(resample_p)) v = sensible(p, rng, pressure_level);
      // The relative change is at most 1e-4, so 300 moves by no more than 0.03.
      if (rng.chance(jitter_p)) v *= 1 + rng.uniform(-1, 1) * std::pow(10.0, -rng.uniform(4, 12));
    }
    // Comes last, so that it can replace a carried, rising or steady value alike.
    if (rng.chance(element_hostile_p)) v = hostile(rng, v);
    in[k] = v;
  }
}

}  // namespace sweep
