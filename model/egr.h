// High-pressure exhaust-gas recirculation: a path from the exhaust plenum
// through an EGR cooler and a valve into the intake plenum. The gas keeps
// its composition (its burnt-fuel share travels with it, so the charge and
// every property call downstream see the air and burnt-gas mixture); the
// cooler takes it towards its coolant temperature and costs a pressure
// drop; the valve's flow is the library's restriction flow. The loop
// carries no reverse flow (a non-return valve): with the exhaust below the
// boost it stays empty. A target EGR rate is met by a controller that sets
// the valve's opening once per cycle.
#pragma once

#include <string>
#include <vector>

#include "model/config.h"
#include "model/gas.h"

namespace ec::model {

// What the loop holds over a cycle: the valve's opening (share of
// egr_valve_area) and the cooler's pressure drop, both set at a cycle's end.
struct EgrState {
  double opening = 0;      // 0..1
  double cooler_drop = 0;  // Pa
  bool saturated = false;  // the controller wants more than the fully open valve gives
};

// The start: a third open with a target, egr_valve_opening without one.
EgrState egr_start(const EngineConfig& c);

// A valve that opens: an area and a target or a held opening.
bool egr_fitted(const EngineConfig& c);

// The flow of one step: out of the exhaust at its state, into the intake
// at the cooler outlet's temperature, and the heat the cooler takes.
struct EgrFlow {
  Flow out_of_exhaust, into_intake;
  double cooler_heat = 0;  // W
};

// T_cooled = T_em - eps (T_em - T_coolant), at p_em - dp_cooler; the valve's
// flow from there to the intake plenum, none the other way.
EgrFlow egr_flow(const GasContext& k, const EngineConfig& c, const EgrState& s, const Gas& em, const Gas& im,
                 double dt);

// EGR rate: recirculated mass over the mass the cylinders take in,
// m_egr / (m_egr + m_air).
double egr_rate(double m_egr, double m_air);

// At a cycle's end, from its EGR rate, mean EGR flow and the density at the
// cooler outlet: the next cycle's opening and cooler drop. The opening
// moves by (target / rate)^0.7, at most a factor of two a cycle, as the flow
// grows less than in proportion with the area once the turbine loses the
// flow the loop takes.
void update_egr(EgrState& s, const EngineConfig& c, double rate, double mdot_egr, double rho_cooled);

// Why a target is not met, in words with the figures; empty when it is
// (within half a percentage point) or there is none.
std::vector<std::string> egr_reasons(const EngineConfig& c, bool saturated, double rate, double boost,
                                     double p_exhaust);

}  // namespace ec::model
