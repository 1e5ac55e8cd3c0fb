#include "model/trace.h"

#include <algorithm>
#include <numbers>
#include "model/units.h"

#include "model/geometry.h"

namespace ec::model {

Sample trace_sample(const EngineConfig& c, double theta_engine, const std::vector<Cylinder>& cyls, const State& s,
                    const StepOutcome& o, const BoostController& control) {
  Sample sample;
  sample.cylinders.resize(cyls.size());
  for (std::size_t j = 0; j < cyls.size(); ++j) {
    const Cylinder& y = cyls[j];
    const CylinderFlows& f = o.first.flows[j];
    sample.cylinders[y.number - 1] = {local_angle(theta_engine, y.offset), y.gas.p, y.gas.T, y.gas.V, f.hrr,
                                      f.area_in, f.area_ex, o.mdot_in[j], o.mdot_ex[j]};
  }
  sample.angle = sample.cylinder1().angle;
  sample.p_intake = s.im.p;
  sample.T_intake = s.im.T;
  sample.p_exhaust = s.em.p;
  sample.T_exhaust = s.em.T;
  if (s.manifolds == 2) {
    sample.p_exhaust2 = s.em2.p;
    sample.T_exhaust2 = s.em2.T;
  }
  sample.turbo_rpm = rpm_of(s.omega);
  sample.mdot_compressor = o.mdot_compressor;
  sample.mdot_turbine = o.mdot_turbine;
  sample.mdot_wastegate = o.mdot_wastegate;
  sample.compressor_ratio = o.first.comp.ratio;
  sample.compressor_speed_corr = o.first.comp.speed_corrected;
  sample.compressor_map_flow = o.first.comp.map_flow;
  sample.wastegate_opening = control.kind == BoostControl::wastegate ? control.position : 0;
  sample.turbine_area = turbine_area_now(c, control);
  sample.mdot_egr = o.mdot_egr;
  return sample;
}

void sort_by_angle(std::vector<Sample>& trace) {
  std::sort(trace.begin(), trace.end(), [](const Sample& a, const Sample& b) { return a.angle < b.angle; });
}

}  // namespace ec::model
