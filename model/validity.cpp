#include "model/validity.h"

#include "model/controller.h"

#include <cmath>
#include <cstdio>

namespace ec::model {

namespace {

std::string text(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

// A share of the cycle in whole per cent; a share above 0 that would round
// to 0 reads "under 1 %", so a broken limit never reads as 0 %.
std::string cycle_share(double share) {
  if (share < 0.005) return "under 1 % of the cycle";
  return text("%.0f %% of the cycle", 100 * share);
}

// Ignition at every start of injection, the air to burn the fuel, and the
// peak pressure within its limit.
void combustion_reasons(const EngineConfig& c, const CycleFigures& f, std::vector<std::string>& r) {
  const Books& b = f.books;
  if (f.ignition.no_ignition > 0) {
    // kvo_rohr ignites from 10 bar and 600 K, kvo_rohr2 from 10 bar and 400 K
    const double T_min = c.combustion == Combustion::rohr ? 600 : 400;
    r.push_back(text("no ignition: at the start of injection (%.1f deg) the charge of %.1f bar and %.0f K",
                     f.ignition.angle, f.ignition.p * 1e-5, f.ignition.T) +
                text(" lies below the heat-release model's ignition threshold of 10 bar and %.0f K", T_min));
  }
  if (f.ignition.delay_capped > 0) {
    r.push_back(text("ignition delay from the start of injection at %.1f deg (%.1f bar, %.0f K) reaches the heat-release "
                     "model's cap of 20 deg: the start of combustion is forced, not predicted",
                     f.ignition.angle, f.ignition.p * 1e-5, f.ignition.T));
  }
  if (f.ignition.delay_reversed > 0) {
    r.push_back(text("ignition delay %.1f deg from the start of injection at %.1f deg shortens faster than the crank "
                     "turns: a later start would burn earlier (the heat-release model reads the delay at the start of "
                     "injection only; charge %.1f bar",
                     f.ignition.delay, f.ignition.angle, f.ignition.p * 1e-5) +
                text(", %.0f K)", f.ignition.T));
  }
  // kvo_rohr releases the whole fuel's heat whatever the air: below
  // stoichiometric the charge has not the oxygen to burn it
  if (b.m_fuel > 0 && f.lambda > 0 && f.lambda < 1) {
    r.push_back(text("lambda %.3f below 1: the heat release burns more fuel than the trapped air can burn", f.lambda));
  }
  if (c.peak_pressure_limit_bar > 0 && f.p_max > 1.01 * c.peak_pressure_limit_bar * 1e5) {
    r.push_back(text("peak pressure %.1f bar above its limit of %.1f bar", f.p_max * 1e-5, c.peak_pressure_limit_bar));
  }
}

}  // namespace

double turbo_speed_limit(const EngineConfig& c, const CompressorMap* map) {
  if (c.turbo_speed_max_rpm > 0) return c.turbo_speed_max_rpm;
  if (!map || map->speeds.empty()) return 0;
  // n = 60 N_corr sqrt(T_amb / 298), plus the margin
  return 1.05 * 60 * map->speeds.back() * std::sqrt(c.ambient_temperature / 298.0);
}

ValidityLimits validity_limits(const EngineConfig& c, const CompressorMap* map) {
  ValidityLimits l;
  l.map = map;
  l.turbo_speed_max_rpm = turbo_speed_limit(c, map);
  l.boost_target = c.turbo_mode == TurboMode::fixed_boost ||
                   (c.turbo_mode == TurboMode::free && c.boost_control != BoostControl::none);
  l.injected_fuel = c.cylinders * c.fuel_mass_mg * 1e-6;
  return l;
}

std::vector<std::string> invalid_reasons(const EngineConfig& c, const ValidityLimits& l, const CycleFigures& f,
                                         bool controller_saturated) {
  std::vector<std::string> r;
  if (l.map && !l.map->speeds.empty()) {
    const MapPosition m = map_position(*l.map, f.compressor_speed_corr, f.compressor_ratio);
    if (m.below_slowest) {
      r.push_back(text("compressor corrected speed %.0f rev/s below the map's slowest line (%.0f rev/s)",
                       f.compressor_speed_corr, l.map->speeds.front()));
    } else if (m.above_fastest) {
      r.push_back(text("compressor corrected speed %.0f rev/s above the map's fastest line (%.0f rev/s)",
                       f.compressor_speed_corr, l.map->speeds.back()));
    }
  }
  if (f.surge_share > 0) {
    r.push_back("compressor surge: its flow lies left of the measured surge line in " + cycle_share(f.surge_share));
  }
  if (f.capped_share > 0) {
    r.push_back(text("boost above the compressor map's largest pressure ratio (%.3f) in ", l.map ? l.map->ratio_max : 0) +
                cycle_share(f.capped_share));
  }
  if (f.fallback_share > 0) {
    r.push_back("compressor map lookup fell back to its default flow in " + cycle_share(f.fallback_share));
  } else if (f.off_line_share > 0) {
    r.push_back("compressor map lookup left its speed line in " + cycle_share(f.off_line_share));
  }
  if (l.turbo_speed_max_rpm > 0 && f.turbo_rpm_max > l.turbo_speed_max_rpm) {
    r.push_back(text("turbocharger speed %.0f rpm above its limit of %.0f rpm", f.turbo_rpm_max,
                     l.turbo_speed_max_rpm));
  }
  const Books& b = f.books;
  // The shaft power taken by the compressor is its enthalpy rise; the library
  // gives a token torque instead below 100 rad/s.
  if (b.H_compressor_rise > 0 &&
      std::fabs(b.compressor_work - b.H_compressor_rise) > 0.01 * std::fabs(b.H_compressor_rise)) {
    r.push_back(text("compressor shaft power %.3g kW differs from its enthalpy rise %.3g kW",
                     f.compressor_power * 1e-3, f.compressor_power * 1e-3 * b.H_compressor_rise /
                                                     (b.compressor_work != 0 ? b.compressor_work : 1)));
  }
  // A held speed or boost must be one the turbine can drive: a shortfall of
  // more than 3 % contradicts it. A surplus does not: a wastegate or a
  // variable turbine would bleed it to hold the same state, and the
  // figures show both powers.
  if (c.turbo_mode != TurboMode::free) {
    const double delivered = c.turbo_mechanical_efficiency * b.turbine_work;
    if (b.compressor_work - delivered > 0.03 * std::fabs(b.compressor_work)) {
      const double turbine_kW = f.turbine_power * c.turbo_mechanical_efficiency * 1e-3;
      const double compressor_kW = f.compressor_power * 1e-3;
      const std::string held = c.turbo_mode == TurboMode::fixed_boost
                                   ? text("boost of %.3f bar", c.boost_pressure * 1e-5)
                                   : text("turbocharger speed of %.0f rpm", c.turbo_speed_rpm);
      r.push_back("the turbine cannot drive the held " + held +
                  text(": it delivers %.1f kW to the shaft, %.1f %% short of the %.1f kW the compressor takes",
                       turbine_kW, 100 * (1 - delivered / b.compressor_work), compressor_kW));
    }
  }
  // A controller's target is a limit: below it, with the wastegate shut or
  // the turbine area at its smallest, the turbocharger gives the boost it
  // can, as an engine with that actuator does. A held boost must be met.
  const double target = c.turbo_mode == TurboMode::free ? controller_target(c) : c.boost_pressure;
  const bool at_natural_boost = c.turbo_mode == TurboMode::free && controller_saturated && f.boost < target;
  if (l.boost_target && !at_natural_boost && std::fabs(f.boost - target) > 0.01 * target) {
    r.push_back(text("boost %.3f bar misses its target of %.3f bar", f.boost * 1e-5, target * 1e-5) +
                (controller_saturated ? (c.boost_control == BoostControl::wastegate ? " with the wastegate fully open"
                                                                                     : " at the largest turbine area")
                                      : ""));
  }
  combustion_reasons(c, f, r);
  // Friction and auxiliaries above the indicated work: the engine would take power from its load.
  if (!(f.bmep > 0)) {
    r.push_back(text("no brake output: BMEP %.2f bar, the indicated work (IMEP %.2f bar) does not cover friction "
                     "(FMEP %.2f bar) and auxiliaries (AMEP %.2f bar)",
                     f.bmep * 1e-5, f.imep * 1e-5, f.fmep * 1e-5, f.amep * 1e-5));
  }
  // m_fuel counts the whole fuel mass that passed the heat release, its
  // unreleased share included, so it compares with the injected mass.
  if (l.injected_fuel > 0 && b.m_fuel < 0.97 * l.injected_fuel) {
    r.push_back(text("only %.1f %% of the injected fuel burnt", 100 * b.m_fuel / l.injected_fuel));
  }
  if (!(std::fabs(f.mass_balance) <= 0.005)) {
    r.push_back(text("mass balance open by %.2f %% (limit 0.5 %%)", 100 * f.mass_balance));
  }
  if (b.fuel_energy > 0 && !(std::fabs(f.energy_balance) <= 0.03)) {
    r.push_back(text("energy balance open by %.2f %% (limit 3 %%)", 100 * f.energy_balance));
  }
  return r;
}

}  // namespace ec::model
