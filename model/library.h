// The library's entry points as the engine model calls them: each looked up
// by name once, with its input and output counts taken from the catalogue,
// so that a call hands over and gets back arrays of exactly the right size.
// Elements are read and written by their catalogue names
// (catalogue::input_index / output_index), never by bare position.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "enginecycle/catalogue.hpp"

namespace ec::model {

using EntryFn = host::EntryFn;

// Finds an exported entry point by name; null when the library lacks it.
using EntryLookup = std::function<EntryFn(std::string_view name)>;

consteval std::size_t input_count(std::string_view entry) {
  return catalogue::entries[catalogue::index_of(entry)].inputs.size();
}
consteval std::size_t output_count(std::string_view entry) {
  return catalogue::entries[catalogue::index_of(entry)].outputs.size();
}

// One entry point with the vector sizes of its catalogue record.
template <std::size_t NIn, std::size_t NOut>
struct Routine {
  using In = std::array<double, NIn>;
  using Out = std::array<double, NOut>;
  EntryFn fn = nullptr;
  Out operator()(const In& in) const {
    Out out{};
    fn(in.data(), nullptr, out.data());
    return out;
  }
};

// The entry points the model uses, listed once: X(name) for each.
#define EC_MODEL_ENTRIES(X) \
  X(th_PT)                  \
  X(th_mEV)                 \
  X(kvo_eq)                 \
  X(kvo_N_CG)               \
  X(kvo_rohr)               \
  X(kvo_rohr2)              \
  X(kvo_comres)             \
  X(kvo_turbin)             \
  X(kvo_valai)              \
  X(kvo_valae)              \
  X(kvo_valve)              \
  X(kvo_NOPC)               \
  X(kvo_mip)                \
  X(kvo_pfimax)             \
  X(kvo_tfimax)

#define EC_MODEL_ROUTINE(name) Routine<input_count(#name), output_count(#name)> name;

struct Library {
  EC_MODEL_ENTRIES(EC_MODEL_ROUTINE)
};

#undef EC_MODEL_ROUTINE

// Looks every entry up; Error names the first one missing.
Library resolve_library(const EntryLookup& lookup);

// Positions of elements by name: EC_IN / EC_OUT of the catalogue.

}  // namespace ec::model
