#include "model/cycle_sums.h"

#include <algorithm>

namespace ec::model {

void add_step(CycleSums& sums, const State& s, const Cylinder& c1,
              const StepOutcome& o, const Sample& sample, double T_delivery, int parts) {
  const Derivative& d1 = o.first;
  const double rpm = sample.turbo_rpm;
  // Means over time: each step weighs its fine steps.
  const double w = parts;
  sums.boost += w * s.im.p;
  sums.T_intake += w * s.im.T;
  // the exhaust's, with two manifolds the mean of both
  const auto exhaust = [&s](double Gas::*q) { return s.manifolds == 2 ? 0.5 * (s.em.*q + s.em2.*q) : s.em.*q; };
  sums.p_exhaust += w * exhaust(&Gas::p);
  sums.T_exhaust += w * exhaust(&Gas::T);
  sums.x_intake += w * s.im.x;
  sums.x_exhaust += w * exhaust(&Gas::x);
  sums.rpm += w * rpm;
  sums.rpm_max = std::max(sums.rpm_max, rpm);
  sums.ratio += w * d1.comp.ratio;
  sums.speed_corr += w * d1.comp.speed_corrected;
  if (d1.comp.mdot > 0) sums.flow_corr += w * d1.comp.map_flow;
  sums.T_delivery += w * T_delivery;
  sums.wastegate += w * sample.wastegate_opening;
  sums.turbine_area += w * sample.turbine_area;
  if (d1.comp.fallback) sums.fallback += parts;
  if (d1.comp.capped) sums.capped += parts;
  if (d1.comp.off_line) sums.off_line += parts;
  if (d1.comp.surge) sums.surge += parts;
  sums.steps += parts;
  const IgnitionEvents& e = o.ignition;
  if (e.no_ignition + e.delay_capped + e.delay_reversed > 0) {
    sums.ignition.no_ignition += e.no_ignition;
    sums.ignition.delay_capped += e.delay_capped;
    sums.ignition.delay_reversed += e.delay_reversed;
    sums.ignition.delay = e.delay;
    sums.ignition.angle = e.angle;
    sums.ignition.p = e.p;
    sums.ignition.T = e.T;
  }
  if (c1.gas.T > sums.T1_peak) {
    sums.T1_peak = c1.gas.T;
    sums.x_at_T1_peak = c1.gas.x;
  }
}

}  // namespace ec::model
