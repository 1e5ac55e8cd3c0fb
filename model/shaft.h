// The turbocharger shaft: its speed follows the torque balance, is held, or
// is governed to hold a boost pressure.
#pragma once

#include "model/config.h"

namespace ec::model {

struct ShaftSetup {
  TurboMode mode = TurboMode::free;
  double inertia = 0;                // kg m2
  double mechanical_efficiency = 1;  // share of the turbine torque that reaches the compressor
  double boost_target = 0;           // Pa, fixed_boost
};

// d(omega)/dt, rad/s2:
//   free:        J d(omega)/dt = eta_m tau_t - tau_c
//   fixed_speed: 0
//   fixed_boost: d(omega)/dt = g omega (p_target - p_im) / p_target, g = 20 /s
double shaft_acceleration(const ShaftSetup& s, double omega, double torque_turbine, double torque_compressor,
                          double p_intake);

}  // namespace ec::model
