// The floor of a state: each subsystem's file gives the floors of its
// entries, with the definition of each beside its kernel. Initialize and
// Terminate, which do nothing, have an empty call for a floor.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common.h"
#include "core/types.h"
#include "flow/nozzle.h"
#include "properties/gasprop.h"

namespace ecbench {

namespace {

int nothing(const double*, void*, double*) { return 0; }

}  // namespace

// Runs all calls of a, then all of b, each through its own Calls, and returns the worst
// difference. Each output is scaled by its largest magnitude in a: expected 2 and -4 against 2 and
// -3.9 give 0.1 / 4 = 0.025.
double deviation(const State& s, EntryFn a, void* a_context, EntryFn b, void* b_context) {
  const std::size_t n = s.outputs, calls = s.calls();
  // A NaN with a recognisable payload marks the outputs b never writes, which are left out of the
  // comparison.
  const double unwritten = std::bit_cast<double>(std::uint64_t{0x7ff8dead0000beefULL});
  std::vector<double> expected(n * calls), results(n * calls, unwritten);
  Calls a_calls(s), b_calls(s);
  for (std::size_t i = 0; i < calls; ++i) a(a_calls.next(), a_context, &expected[i * n]);
  for (std::size_t i = 0; i < calls; ++i) b(b_calls.next(), b_context, &results[i * n]);
  double worst = 0;
  for (std::size_t k = 0; k < n; ++k) {
    double scale = 0;
    // A NaN in expected leaves the scale as it was, because std::max keeps its first argument when
    // the comparison is false.
    for (std::size_t i = 0; i < calls; ++i) scale = std::max(scale, std::abs(expected[i * n + k]));
    for (std::size_t i = 0; i < calls; ++i) {
      const double r = results[i * n + k], e = expected[i * n + k];
      // Compared as bits, since a NaN never equals itself as a double.
      if (std::bit_cast<std::uint64_t>(r) == std::bit_cast<std::uint64_t>(unwritten)) continue;
      // NaN on both sides counts as agreement. An output that is zero throughout a is compared by
      // absolute difference.
      const double d = std::isnan(r) && std::isnan(e) ? 0 : std::abs(r - e) / (scale > 0 ? scale : 1);
      // A NaN on one side only becomes infinity; passed to std::max directly it would be dropped.
      worst = std::max(worst, std::isnan(d) ? std::numeric_limits<double>::infinity() : d);
    }
  }
  return worst;
}

double floors::flow_function_deviation(const State& s, std::string_view entry) {
  const ec::catalogue::Entry* info = ec::catalogue::find(entry);
  // The search has no end test, so the entry must be in the catalogue and have every name asked
  // for.
  const auto at = [&](std::string_view name) {
    std::size_t k = 0;
    while (info->inputs[k].name != name) ++k;
    return k;
  };
  std::vector<double> exact, physics;
  for (std::size_t i = 0; i < s.calls(); ++i) {
    const double* in = &s.vectors[i * s.inputs];
    const ec::flow::Upstream up =
        ec::flow::upstream_side(in[at("pa")], in[at("pb")], in[at("Ta")], in[at("Tb")], in[at("xa")], in[at("xb")]);
    std::int32_t mode = ec::to_int32(in[at("mode")]);
    const double kappa = ec::properties::gasprop_flow(up.p, up.T, up.x, mode).kappa;
    exact.push_back(ec::flow::nozzle_flow_function(up.P, kappa));
    physics.push_back(nozzle_physics(up.P, kappa));
  }
  // One scale serves the whole state, so a deviation at a small flow function weighs little.
  double scale = 0, worst = 0;
  for (double v : exact) scale = std::max(scale, std::abs(v));
  for (std::size_t i = 0; i < exact.size(); ++i) {
    const double d = std::abs(physics[i] - exact[i]) / scale;
    worst = std::max(worst, std::isnan(d) ? std::numeric_limits<double>::infinity() : d);
  }
  return worst;
}

Floor floor_of(const State& s, EntryFn entry) {
  if (s.entry == "Initialize" || s.entry == "Terminate") return {nothing, "an empty call"};
  // The braced list calls all seven functions before the first test, so each must accept states of
  // other subsystems and return a null kernel for them.
  for (Floor f : {floors::properties(s), floors::species(s), floors::fuel_air_equilibrium(s),
                  floors::combustion(s, entry), floors::turbo(s), floors::valves(s), floors::cycle(s)}) {
    if (f.kernel) return f;
  }
  return {};
}

}  // namespace ecbench
