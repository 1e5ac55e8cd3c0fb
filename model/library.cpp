#include "model/library.h"

namespace ec::model {

LibraryResult resolve_library(const EntryLookup& lookup) {
  LibraryResult r;
  const auto bind = [&](auto& routine, std::string_view name) {
    routine.fn = lookup(name);
    if (!routine.fn && r.error.empty()) r.error = "the library does not export " + std::string(name);
  };
  Library& l = r.library;
#define EC_MODEL_BIND(name) bind(l.name, #name);
  EC_MODEL_ENTRIES(EC_MODEL_BIND)
#undef EC_MODEL_BIND
  return r;
}

}  // namespace ec::model
