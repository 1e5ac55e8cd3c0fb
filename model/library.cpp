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

}  // namespace ec::model
