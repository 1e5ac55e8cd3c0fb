#include "model/library.h"

#include "model/error.h"

namespace ec::model {

Library resolve_library(const EntryLookup& lookup) {
  Library l;
  const auto bind = [&](auto& routine, std::string_view name) {
    routine.fn = lookup(name);
    if (!routine.fn) throw Error("the library does not export " + std::string(name));
  };
#define EC_MODEL_BIND(name) bind(l.name, #name);
  EC_MODEL_ENTRIES(EC_MODEL_BIND)
#undef EC_MODEL_BIND
  return l;
}

int Library::instances() const {
  int n = 1;
  while (n < max_instances && further_rohr[static_cast<std::size_t>(n - 1)].fn) ++n;
  return n;
}

int instances_needed(int cylinders, bool library_held_state) {
  return library_held_state ? instances_for(cylinders) : 1;
}

void add_instances(Library& library, int needed, const InstanceLoader& load) {
  if (needed > max_instances) throw Error("at most " + std::to_string(max_instances) + " library instances");
  for (int k = library.instances(); k < needed; ++k) {
    std::string error;
    const EntryLookup lookup = load ? load(k, error) : EntryLookup{};
    if (!lookup) {
      throw Error("cannot load library instance " + std::to_string(k + 1) + " for cylinders " +
                  std::to_string(k * cylinders_per_instance + 1) + " and up" + (error.empty() ? "" : ": " + error));
    }
    auto& routine = library.further_rohr[static_cast<std::size_t>(k - 1)];
    routine.fn = lookup("kvo_rohr");
    if (!routine.fn) throw Error("library instance " + std::to_string(k + 1) + " does not export kvo_rohr");
  }
}

}  // namespace ec::model
