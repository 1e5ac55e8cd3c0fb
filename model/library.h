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
#include "core/catalogue.h"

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

#define EC_MODEL_ROUTINE(name) Routine<input_count(#name), output_count(#name)> name

// The entry points the model uses.
struct Library {
  EC_MODEL_ROUTINE(th_PT);
  EC_MODEL_ROUTINE(th_mEV);
  EC_MODEL_ROUTINE(kvo_eq);
  EC_MODEL_ROUTINE(kvo_N_CG);
  EC_MODEL_ROUTINE(kvo_rohr);
  EC_MODEL_ROUTINE(kvo_rohr2);
  EC_MODEL_ROUTINE(kvo_comres);
  EC_MODEL_ROUTINE(kvo_turbin);
  EC_MODEL_ROUTINE(kvo_valai);
  EC_MODEL_ROUTINE(kvo_valae);
  EC_MODEL_ROUTINE(kvo_valve);
  EC_MODEL_ROUTINE(kvo_NOPC);
  EC_MODEL_ROUTINE(kvo_mip);
  EC_MODEL_ROUTINE(kvo_pfimax);
  EC_MODEL_ROUTINE(kvo_tfimax);
};

#undef EC_MODEL_ROUTINE

// Looks every entry up; `error` names the first one missing.
struct LibraryResult {
  Library library;
  std::string error;
};
LibraryResult resolve_library(const EntryLookup& lookup);

// Position of an element of an entry's input / output vector, by name.
#define EC_IN(entry, element) (::ec::catalogue::input_index(#entry, element))
#define EC_OUT(entry, element) (::ec::catalogue::output_index(#entry, element))

}  // namespace ec::model
