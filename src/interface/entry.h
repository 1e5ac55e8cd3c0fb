// The common body of every exported entry point.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include <type_traits>

#include "enginecycle/enginecycle.h"
#include "core/catalogue.h"
#include "core/types.h"

// The public header's positions are generated from the catalogue; a header
// left behind after a change of the catalogue's counts does not compile.
static_assert(EC_ENTRY_COUNT == ::ec::catalogue::entry_count,
              "enginecycle.h is stale: cmake --build build --target enginecycle_header");

namespace ec::entry {

template <std::size_t Index>
inline constexpr const catalogue::Entry& info = catalogue::entries[Index];

template <std::size_t Index>
inline constexpr std::size_t inputs = info<Index>.inputs.size();

template <std::size_t Index>
inline constexpr std::size_t outputs = info<Index>.outputs.size();

// Truncates the integer-valued inputs; which they are is known when the
// entry is compiled, so no flag is looked at during a call.
template <std::size_t Index, std::size_t K>
void truncate_if_integer(Vec<inputs<Index>>& args) {
  if constexpr (info<Index>.inputs[K].integer) args[K] = to_int32(args[K]);
}

template <std::size_t Index, std::size_t... K>
void truncate_integers(Vec<inputs<Index>>& args, std::index_sequence<K...>) {
  (truncate_if_integer<Index, K>(args), ...);
}

// True when the integer-valued input K needs no truncation: it holds the
// bits of the whole number it truncates to (so not -0.0, NaN or 0.5).
template <std::size_t Index, std::size_t K>
bool whole_if_integer(const double* in) {
  if constexpr (info<Index>.inputs[K].integer) {
    return std::bit_cast<std::uint64_t>(static_cast<double>(to_int32(in[K]))) ==
           std::bit_cast<std::uint64_t>(in[K]);
  } else {
    return true;
  }
}

template <std::size_t Index, std::size_t... K>
bool integers_whole(const double* in, std::index_sequence<K...>) {
  return (whole_if_integer<Index, K>(in) && ...);
}

// True when the input and output vectors share no element.
template <std::size_t Index>
bool disjoint(const double* in, const double* out) {
  const auto a = reinterpret_cast<std::uintptr_t>(in), b = reinterpret_cast<std::uintptr_t>(out);
  return a + sizeof(double) * inputs<Index> <= b || b + sizeof(double) * outputs<Index> <= a;
}

template <std::size_t Index, class Worker>
void call(const Vec<inputs<Index>>& args, double* out, Worker worker) {
  if constexpr (outputs<Index> > 0) {
    ::new (static_cast<void*>(out)) Vec<outputs<Index>>(worker(args));
  } else {
    worker(args);
  }
}

// Copy every input, truncate the integer-valued ones, call the worker once,
// write its results, return 0. All inputs are read before any output is
// written, so `in` and `out` may be the same array or overlap; nothing
// beyond the entry's output count is touched. The worker builds its
// results in the output vector itself, which saves copying them from a
// local through memory just written. Where the vectors do not overlap and
// every integer input is already whole, the worker reads the input vector
// where it lies: nothing it writes can reach its inputs, and the copy
// would hold the same values.
template <std::size_t Index, class Worker>
int run(const double* in, double* out, Worker worker) {
  using Inputs = Vec<inputs<Index>>;
  if (disjoint<Index>(in, out) && integers_whole<Index>(in, std::make_index_sequence<inputs<Index>>{})) {
    call<Index>(*reinterpret_cast<const Inputs*>(in), out, worker);
    return 0;
  }
  Inputs args;
  std::copy_n(in, args.size(), args.begin());
  truncate_integers<Index>(args, std::make_index_sequence<inputs<Index>>{});
  call<Index>(args, out, worker);
  return 0;
}

}  // namespace ec::entry

// The definition of an exported entry point must be the public header's
// prototype: an extern "C" function of another type does not compile, and
// neither does an entry whose counts differ between header and catalogue.
#define EC_CHECK_PROTOTYPE(name)                                                          \
  static_assert(::ec::catalogue::index_of(#name) < ::ec::catalogue::entry_count,          \
                #name " is not in the catalogue");                                        \
  static_assert(EC_##name##_IN_COUNT == ::ec::entry::inputs<::ec::catalogue::index_of(#name)> && \
                    EC_##name##_OUT_COUNT == ::ec::entry::outputs<::ec::catalogue::index_of(#name)>, \
                "enginecycle.h is stale for " #name ": cmake --build build --target enginecycle_header"); \
  static_assert(std::is_same_v<decltype(&::name), ::enginecycle_entry>)

// One exported entry point: its name, looked up in the catalogue for its
// vector sizes, and the worker that maps the input vector to the outputs.
// The second argument is never read.
#define EC_ENTRY(name, worker)                                                     \
  extern "C" int ENGINECYCLE_CALL name(const double* in, void*, double* out) {     \
    return ::ec::entry::run<::ec::catalogue::index_of(#name)>(in, out, worker);   \
  }                                                                                \
  EC_CHECK_PROTOTYPE(name);
