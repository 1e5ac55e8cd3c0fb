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

// kvo_rohr keeps its state in one record per cylinder number 1 to 4 for the
// life of the loaded library. An engine with more cylinders takes one
// instance of the library per four of them, each a copy of the library file
// loaded on its own (loading the same file again gives the same instance,
// its records included), and calls each cylinder's heat release on its
// instance; every other entry keeps to the first instance.
inline constexpr int cylinders_per_instance = 4;
inline constexpr int max_instances = 3;  // for max_cylinders = 12

// Instances needed for n cylinders: ceil(n / 4).
constexpr int instances_for(int cylinders) {
  return (cylinders + cylinders_per_instance - 1) / cylinders_per_instance;
}

// The instance (0, 1, 2) and its record (1 to 4) that serve cylinder
// `number` (1 to 12): instance (number - 1) / 4, record (number - 1) mod 4 + 1.
struct HeatReleaseSlot {
  int instance = 0;
  int record = 1;
};
constexpr HeatReleaseSlot heat_release_slot(int number) {
  return {(number - 1) / cylinders_per_instance, (number - 1) % cylinders_per_instance + 1};
}

struct Library {
  EC_MODEL_ENTRIES(EC_MODEL_ROUTINE)
  // kvo_rohr of the further instances, the second's at 0; null: not loaded.
  std::array<decltype(kvo_rohr), max_instances - 1> further_rohr{};
  int instances() const;
  // kvo_rohr of instance k (0 the first).
  const decltype(kvo_rohr)& rohr_of(int k) const {
    return k == 0 ? kvo_rohr : further_rohr.at(static_cast<std::size_t>(k - 1));
  }
};

#undef EC_MODEL_ROUTINE

// Looks every entry up; Error names the first one missing.
Library resolve_library(const EntryLookup& lookup);

// Loads the k-th further instance of the library (k = 1, 2): the lookup of
// its entry points, or null with `error` saying why.
using InstanceLoader = std::function<EntryLookup(int k, std::string& error)>;

// Instances the engine's heat release needs: one per four cylinders with
// kvo_rohr (its state in the library), one with kvo_rohr2 (state carried by
// the model).
int instances_needed(int cylinders, bool library_held_state);

// Loads the instances beyond the first that `needed` asks for and binds
// their kvo_rohr. Throws Error naming the instance that cannot be loaded.
void add_instances(Library& library, int needed, const InstanceLoader& load);

// Positions of elements by name: EC_IN / EC_OUT of the catalogue.

}  // namespace ec::model
