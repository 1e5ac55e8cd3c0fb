// The common body of every exported entry point.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "interface/catalogue.h"
#include "core/types.h"

#if defined(_WIN32)
#define EC_EXPORT extern "C" __declspec(dllexport)
#else
#define EC_EXPORT extern "C" __attribute__((visibility("default")))
#endif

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

// Copy every input, truncate the integer-valued ones, call the worker once,
// write its results, return 0. All inputs are read before any output is
// written, so `in` and `out` may be the same array; nothing beyond the
// entry's output count is touched. The worker builds its results in the
// output vector itself, which saves copying them from a local through
// memory just written.
template <std::size_t Index, class Worker>
int run(const double* in, double* out, Worker worker) {
  Vec<inputs<Index>> args;
  std::copy_n(in, args.size(), args.begin());
  truncate_integers<Index>(args, std::make_index_sequence<inputs<Index>>{});
  if constexpr (outputs<Index> > 0) {
    ::new (static_cast<void*>(out)) Vec<outputs<Index>>(worker(args));
  } else {
    worker(args);
  }
  return 0;
}

}  // namespace ec::entry

// One exported entry point: its name, looked up in the catalogue for its
// vector sizes, and the worker that maps the input vector to the outputs.
// The second argument is never read.
#define EC_ENTRY(name, worker)                                           \
  static_assert(::ec::catalogue::index_of(#name) < ::ec::catalogue::entry_count, \
                #name " is not in the catalogue");                       \
  EC_EXPORT int name(const double* in, void*, double* out) {             \
    return ::ec::entry::run<::ec::catalogue::index_of(#name)>(in, out, worker); \
  }
