#include "model/cycle_figures.h"

#include <cmath>
#include <numbers>

#include "model/friction.h"
#include "model/units.h"

namespace ec::model {

namespace {

constexpr double pi = std::numbers::pi;

// Growth of a cumulative quantity over the last cycle, from kvo_mip or
// kvo_NOPC (each keeps its own state in the library).
static_assert(EC_IN(kvo_NOPC, "angle") == EC_IN(kvo_mip, "angle") &&
              EC_IN(kvo_NOPC, "cumulative") == EC_IN(kvo_mip, "cumulative") &&
              EC_OUT(kvo_NOPC, "growth") == EC_OUT(kvo_mip, "growth"));
template <class Tracker>
double cycle_growth(const Tracker& tracker, double angle_rad, double cumulative) {
  typename Tracker::In in{};
  in[EC_IN(kvo_mip, "angle")] = angle_rad;
  in[EC_IN(kvo_mip, "cumulative")] = cumulative;
  return tracker(in)[EC_OUT(kvo_mip, "growth")];
}

// Cylinder 1's figures: IMEP, peaks, trapped air, lambda and NO at its peak.
void cylinder_figures(const FigureSetup& k, const CycleSums& sums, const CycleEnd& end, CycleFigures& f) {
  const EngineConfig& c = *k.config;
  const Trackers& t = end.trackers;
  const double V_total = c.cylinders * k.geo.displacement;
  f.imep = t.work / V_total;
  for (int number = 1; number <= c.cylinders; ++number) {
    f.imep_cyl.push_back(f.books.work_of(number) / k.geo.displacement);
    f.heat_cyl.push_back(f.books.heat_of(number));
  }
  f.p_max = t.p_max;
  f.p_max_angle = t.p_max_angle;
  f.T_max = t.T_max;
  f.T_max_angle = t.T_max_angle;
  f.burn = end.burn;
  f.trapped_air = t.air;
  f.afr = k.fuel_mass > 0 ? t.air / k.fuel_mass : 0;
  f.lambda = f.afr * k.fuel.fs;
  decltype(k.lib->kvo_eq)::In in{};
  in[EC_IN(kvo_eq, "p")] = f.p_max;
  in[EC_IN(kvo_eq, "T")] = f.T_max;
  in[EC_IN(kvo_eq, "phi")] = sums.x_at_T1_peak;
  in[EC_IN(kvo_eq, "m")] = c.fuel_H;
  in[EC_IN(kvo_eq, "n")] = c.fuel_C;
  in[EC_IN(kvo_eq, "k")] = c.fuel_N;
  in[EC_IN(kvo_eq, "l")] = c.fuel_O;
  const auto eq = k.lib->kvo_eq(in);
  f.no_ppm = eq[EC_OUT(kvo_eq, "y_NO")] * 1e6;
  f.no_status = static_cast<int>(eq[EC_OUT(kvo_eq, "status")]);
}

// Plenum means and the mass and energy balances.
void balances(const FigureSetup& k, const CycleSums& sums, const CycleEnd& end, CycleFigures& f) {
  const double n = static_cast<double>(sums.steps);
  const Books& books = sums.books;
  f.boost = sums.boost / n;
  f.T_intake = sums.T_intake / n;
  f.p_exhaust = sums.p_exhaust / n;
  f.T_exhaust = sums.T_exhaust / n;
  f.turbo_rpm = sums.rpm / n;
  f.turbo_rpm_max = sums.rpm_max;
  // Rise of the enthalpy flow through the valves, referred to fuel and air
  // at 298.15 K: the burnt fuel's share of the product enthalpy at that
  // state, (e_f - LHV) per kg of fuel, is taken off, so the balance reads
  // the same in both property scales (mode 1 holds formation enthalpies).
  // The balance closes against the heat released, eta_c m_f LHV: the
  // unreleased (1 - eta_c) m_f LHV leaves with the gas as chemical energy
  // outside it.
  f.exhaust_enthalpy_rise =
      books.H_exhaust_valves - books.H_intake_valves - books.m_fuel * (k.e_fuel - k.fuel.lhv);
  const double m_out = books.m_turbine + books.m_wastegate;
  f.mass_residual = end.mass_change - (books.m_compressor - m_out + books.m_fuel);
  const double m_in = books.m_compressor + books.m_fuel;
  f.mass_balance = m_in > 0 ? (m_out - m_in) / m_in : 0;
  f.energy_balance = books.fuel_energy > 0
                         ? (books.work + books.wall_heat + f.exhaust_enthalpy_rise - books.fuel_energy) / books.fuel_energy
                         : 0;
}

// Brake figures: fmep from the peak pressure and the mean piston speed, the
// auxiliaries' amep, bmep = imep - fmep - amep; torque = mep V_total / (4 pi)
// for a four-stroke, power = torque omega. Efficiencies refer to the fuel's
// heating value, m_f LHV, as the bsfc does.
void brake_figures(const FigureSetup& k, CycleFigures& f) {
  const EngineConfig& c = *k.config;
  const Books& books = f.books;
  const double V_total = c.cylinders * k.geo.displacement;
  const double omega_crank = rad_per_s(c.speed_rpm);
  f.fmep = friction_mep(c, f.p_max, k.geo.mean_piston_speed);
  const AuxiliaryMep aux = auxiliary_mep(c, k.geo.mean_piston_speed, k.fuel_mass, V_total);
  f.amep_pumps = aux.pumps;
  f.amep_fuel_pump = aux.fuel_pump;
  f.amep_accessories = aux.accessories;
  f.amep = aux.total();
  f.bmep = f.imep - f.fmep - f.amep;
  f.indicated_torque = f.imep * V_total / (4 * pi);
  f.brake_torque = f.bmep * V_total / (4 * pi);
  f.indicated_power = f.indicated_torque * omega_crank;
  f.brake_power = f.brake_torque * omega_crank;
  const double fuel_heat = books.m_fuel * k.fuel.lhv;
  f.indicated_efficiency = fuel_heat > 0 ? f.imep * V_total / fuel_heat : 0;
  f.brake_efficiency = fuel_heat > 0 ? f.bmep * V_total / fuel_heat : 0;
  // bsfc = injected fuel per hour / brake power, g/kWh
  const double fuel_per_hour_g = c.cylinders * k.fuel_mass * 1e3 * cycles_per_s(c.speed_rpm) * 3600;
  f.bsfc = f.brake_power > 0 ? fuel_per_hour_g / (f.brake_power * 1e-3) : 0;
}

// Operating points of the compressor and the turbine, from cycle means.
void turbocharger_figures(const FigureSetup& k, const CycleSums& sums, const CycleEnd& end, CycleFigures& f) {
  const EngineConfig& c = *k.config;
  const Books& books = sums.books;
  const double n = static_cast<double>(sums.steps);
  const double cycle_time = n * c.crank_step / k.crank_deg_per_s;
  f.compressor_ratio = sums.ratio / n;
  f.compressor_speed_corr = sums.speed_corr / n;
  f.compressor_flow_corr = sums.flow_corr / n;
  f.compressor_mdot = books.m_compressor / cycle_time;
  f.compressor_T_out = sums.T_delivery / n;
  f.compressor_power = books.compressor_work / cycle_time;
  f.turbine_power = books.turbine_work / cycle_time;
  // eta_C = int mdot dh_s dt / int mdot dh dt, each step's dh_s from the
  // inlet state to its outlet pressure
  if (books.H_compressor_rise > 0) f.compressor_eff = books.H_compressor_isentropic / books.H_compressor_rise;
  const double p_turbine_out = c.ambient_pressure + end.losses.aftertreatment;
  f.turbine_ratio = f.p_exhaust / p_turbine_out;
  f.turbine_mdot = books.m_turbine / cycle_time;
  f.wastegate_mdot = books.m_wastegate / cycle_time;
  // eta_T = int mdot dh dt / int mdot dh_s dt; sigma weighted by mdot dh_s
  if (books.H_turbine_isentropic > 0) {
    f.turbine_eff = books.H_turbine_drop / books.H_turbine_isentropic;
    f.turbine_bsr = books.turbine_bsr_energy / books.H_turbine_isentropic;
  }
  if (books.m_turbine > 0) f.turbine_T_out = books.turbine_T_out_mass / books.m_turbine;
  f.wastegate_opening = sums.wastegate / n;
  f.turbine_area = sums.turbine_area / n;
  f.fallback_share = sums.fallback / n;
  f.off_line_share = sums.off_line / n;
  f.surge_share = sums.surge / n;
  f.capped_share = sums.capped / n;
}

// The EGR loop's figures and the NO of cylinder 1's last burn; NO mass
// per unit of brake work, g/kWh, as NO2: z m_NO (M_NO2 / M_NO) / (bmep V_total).
void emission_figures(const FigureSetup& k, const CycleSums& sums, const CycleEnd& end, CycleFigures& f) {
  const EngineConfig& c = *k.config;
  const Books& b = f.books;
  const double n = static_cast<double>(sums.steps);
  const double cycle_time = n * c.crank_step / k.crank_deg_per_s;
  f.egr_rate = egr_rate(b.m_egr, b.m_compressor);
  f.egr_opening = end.egr.opening;
  f.egr_mdot = b.m_egr / cycle_time;
  constexpr std::size_t co2 = EC_OUT(kvo_N_CG, "y_CO2") - EC_OUT(kvo_N_CG, "y_H");
  f.co2_intake = 100 * nox::charge_composition(k.zone, sums.x_intake / n)[co2];
  f.co2_exhaust = 100 * nox::charge_composition(k.zone, sums.x_exhaust / n)[co2];
  f.nox_ppm = end.nox.ppm_dry;
  f.nox_ppm_wet = end.nox.ppm_wet;
  f.T_burnt_max = end.nox.T_burnt_max;
  const double brake_kWh = f.bmep * c.cylinders * k.geo.displacement / 3.6e6;
  f.nox_g_per_kWh = brake_kWh > 0 ? c.cylinders * end.nox.mass * (nox::M_NO2 / nox::M_NO) * 1e3 / brake_kWh : 0;
}

}  // namespace

Trackers track(const Library& lib, long step, double theta_engine, double theta1, const Gas& g1,
               const RunTotals& totals) {
  Trackers t;
  const double theta_rad = theta_engine * pi / 180;
  t.work = cycle_growth(lib.kvo_mip, theta_rad, totals.work);
  t.air = cycle_growth(lib.kvo_NOPC, theta_rad, totals.air);
  decltype(lib.kvo_pfimax)::In pin{};
  pin[EC_IN(kvo_pfimax, "step")] = double(step);
  pin[EC_IN(kvo_pfimax, "angle")] = theta1;
  pin[EC_IN(kvo_pfimax, "p")] = g1.p;
  const auto pmax = lib.kvo_pfimax(pin);
  t.p_max = pmax[EC_OUT(kvo_pfimax, "p_max")];
  t.p_max_angle = pmax[EC_OUT(kvo_pfimax, "angle_max")];
  decltype(lib.kvo_tfimax)::In tin{};
  tin[EC_IN(kvo_tfimax, "step")] = double(step);
  tin[EC_IN(kvo_tfimax, "angle")] = theta1;
  tin[EC_IN(kvo_tfimax, "T")] = g1.T;
  const auto tmax = lib.kvo_tfimax(tin);
  t.T_max = tmax[EC_OUT(kvo_tfimax, "T_max")];
  t.T_max_angle = tmax[EC_OUT(kvo_tfimax, "angle_max")];
  return t;
}

CycleFigures cycle_figures(const FigureSetup& k, const CycleSums& sums, const CycleEnd& end) {
  CycleFigures f;
  f.cycle = end.cycle;
  f.books = sums.books;
  cylinder_figures(k, sums, end, f);
  balances(k, sums, end, f);
  brake_figures(k, f);
  turbocharger_figures(k, sums, end, f);
  emission_figures(k, sums, end, f);
  f.injection_start = end.injection_start;
  f.timing_pressure_limited = end.timing_pressure_limited;
  f.timing_ignition_limited = end.timing_ignition_limited;
  f.ignition = sums.ignition;
  f.air_filter_drop = end.losses.air_filter;
  f.cooler_drop = end.losses.cooler;
  f.aftertreatment_drop = end.losses.aftertreatment;
  f.reasons = invalid_reasons(*k.config, k.limits, f, end.controller_saturated);
  for (std::string& r : egr_reasons(*k.config, end.egr.saturated, f.egr_rate, f.boost, f.p_exhaust)) {
    f.reasons.push_back(std::move(r));
  }
  return f;
}

}  // namespace ec::model
