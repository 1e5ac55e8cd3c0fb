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

}  // namespace ec::model
