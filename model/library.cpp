#include "model/library.h"

namespace ec::model {

LibraryResult resolve_library(const EntryLookup& lookup) {
  LibraryResult r;
  const auto bind = [&](auto& routine, std::string_view name) {
    routine.fn = lookup(name);
    if (!routine.fn && r.error.empty()) r.error = "the library does not export " + std::string(name);
  };
  Library& l = r.library;
  bind(l.th_PT, "th_PT");
  bind(l.th_mEV, "th_mEV");
  bind(l.kvo_eq, "kvo_eq");
  bind(l.kvo_N_CG, "kvo_N_CG");
  bind(l.kvo_rohr, "kvo_rohr");
  bind(l.kvo_rohr2, "kvo_rohr2");
  bind(l.kvo_comres, "kvo_comres");
  bind(l.kvo_turbin, "kvo_turbin");
  bind(l.kvo_valai, "kvo_valai");
  bind(l.kvo_valae, "kvo_valae");
  bind(l.kvo_valve, "kvo_valve");
  bind(l.kvo_NOPC, "kvo_NOPC");
  bind(l.kvo_mip, "kvo_mip");
  bind(l.kvo_pfimax, "kvo_pfimax");
  bind(l.kvo_tfimax, "kvo_tfimax");
  return r;
}

int Library::instances() const {
  int n = 1;
  while (n < max_instances && further_rohr[static_cast<std::size_t>(n - 1)].fn) ++n;
  return n;
}

int instances_needed(int cylinders, bool library_held_state) {
  return library_held_state ? instances_for(cylinders) : 1;
}

std::string add_instances(Library& library, int needed, const InstanceLoader& load) {
  if (needed > max_instances) return "at most " + std::to_string(max_instances) + " library instances";
  for (int k = library.instances(); k < needed; ++k) {
    std::string error;
    const EntryLookup lookup = load ? load(k, error) : EntryLookup{};
    if (!lookup) {
      return "cannot load library instance " + std::to_string(k + 1) + " for cylinders " +
             std::to_string(k * cylinders_per_instance + 1) + " and up" + (error.empty() ? "" : ": " + error);
    }
    auto& routine = library.further_rohr[static_cast<std::size_t>(k - 1)];
    routine.fn = lookup("kvo_rohr");
    if (!routine.fn) return "library instance " + std::to_string(k + 1) + " does not export kvo_rohr";
  }
  return {};
}

}  // namespace ec::model
