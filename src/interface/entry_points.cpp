// The exported entry points, one line each: name and worker.
#include "interface/entry.h"
#include "properties/th_pt.h"
#include "properties/th_mev.h"
#include "species/charge.h"
#include "species/thdyp.h"
#include "fuel_air_equilibrium/kvo_eq.h"
#include "combustion/composition.h"
#include "combustion/rohr.h"
#include "combustion/rohr2.h"
#include "turbo/compressor.h"
#include "turbo/turbine.h"
#include "valves/valves.h"
#include "cycle/trackers.h"

// Initialize and Terminate share one body: they do nothing, load nothing
// and reset no kept state.
// They take the common shape so that a host may call them like any other.
static int do_nothing(const double*, void*, double*) { return 0; }
extern "C" int ENGINECYCLE_CALL Initialize(const double* in, void* unused, double* out) {
  return do_nothing(in, unused, out);
}
extern "C" int ENGINECYCLE_CALL Terminate(const double* in, void* unused, double* out) {
  return do_nothing(in, unused, out);
}
EC_CHECK_PROTOTYPE(Initialize);
EC_CHECK_PROTOTYPE(Terminate);

// Gas properties
EC_ENTRY(th_PT, ec::properties::th_pt)
EC_ENTRY(th_mEV, ec::properties::th_mev)

// Twelve-species thermodynamics and equilibrium
EC_ENTRY(th_MEP, ec::species::th_mep)
EC_ENTRY(th_MEV2, ec::species::th_mev2)
EC_ENTRY(Thdyp, ec::species::thdyp)
EC_ENTRY(kvo_eq, ec::equilibrium::kvo_eq)

// Combustion
EC_ENTRY(kvo_rohr, ec::combustion::kvo_rohr)
EC_ENTRY(kvo_rohr2, ec::combustion::kvo_rohr2)
EC_ENTRY(kvo_N_CG, ec::combustion::kvo_n_cg)

// Turbocharger and valves
EC_ENTRY(kvo_comres, ec::turbo::kvo_comres)
EC_ENTRY(kvo_turbin, ec::turbo::kvo_turbin)
EC_ENTRY(kvo_valai, ec::valves::kvo_valai)
EC_ENTRY(kvo_valae, ec::valves::kvo_valae)
EC_ENTRY(kvo_valve, ec::valves::kvo_valve)

// Cycle trackers
EC_ENTRY(kvo_NOPC, ec::cycle::kvo_nopc)
EC_ENTRY(kvo_mip, ec::cycle::kvo_mip)
EC_ENTRY(kvo_tfimax, ec::cycle::kvo_tfimax)
EC_ENTRY(kvo_pfimax, ec::cycle::kvo_pfimax)
EC_ENTRY(kvo_ffmax, ec::cycle::kvo_ffmax)
