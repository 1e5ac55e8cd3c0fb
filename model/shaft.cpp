#include "model/shaft.h"

namespace ec::model {

double shaft_acceleration(const ShaftSetup& s, double omega, double torque_turbine, double torque_compressor,
                          double p_intake) {
  switch (s.mode) {
    case TurboMode::free:
      return (s.mechanical_efficiency * torque_turbine - torque_compressor) / s.inertia;
    case TurboMode::fixed_speed:
      return 0;
    case TurboMode::fixed_boost:
      return 20.0 * omega * (s.boost_target - p_intake) / s.boost_target;
  }
  return 0;
}

}  // namespace ec::model
