#include "model/trace.h"

#include <algorithm>
#include <numbers>
#include "model/units.h"

namespace ec::model {

Sample trace_sample(const EngineConfig& c, double theta1, const Cylinder& c1, const State& s, const StepOutcome& o,
                    const BoostController& control) {
  const Derivative& d1 = o.first;
  Sample sample;
  sample.angle = theta1;
  sample.p = c1.gas.p;
  sample.T = c1.gas.T;
  sample.V = c1.gas.V;
  sample.hrr = d1.hrr1;
  sample.area_in = d1.area_in1;
  sample.area_ex = d1.area_ex1;
  sample.mdot_in = o.mdot_in1;
  sample.mdot_ex = o.mdot_ex1;
  sample.p_intake = s.im.p;
  sample.T_intake = s.im.T;
  sample.p_exhaust = s.em.p;
  sample.T_exhaust = s.em.T;
  sample.turbo_rpm = rpm_of(s.omega);
  sample.mdot_compressor = o.mdot_compressor;
  sample.mdot_turbine = o.mdot_turbine;
  sample.mdot_wastegate = o.mdot_wastegate;
  sample.compressor_ratio = d1.comp.ratio;
  sample.compressor_speed_corr = d1.comp.speed_corrected;
  sample.compressor_map_flow = d1.comp.map_flow;
  sample.wastegate_opening = control.kind == BoostControl::wastegate ? control.position : 0;
  sample.turbine_area = turbine_area_now(c, control);
  sample.mdot_egr = o.mdot_egr;
  return sample;
}

void sort_by_angle(std::vector<Sample>& trace) {
  std::sort(trace.begin(), trace.end(), [](const Sample& a, const Sample& b) { return a.angle < b.angle; });
}

}  // namespace ec::model
