// The boost controller: a PI controller on the relative boost error that
// sets the wastegate opening or the variable turbine area.
#pragma once

#include "model/config.h"

namespace ec::model {

struct BoostController {
  BoostControl kind = BoostControl::none;
  double target = 0;          // Pa
  double gain = 0;            // on the relative error
  double integral_time = 0;   // s
  double lo = 0, hi = 1;      // actuator range
  double filter_time = 0;     // s, of the first-order filter on the boost it reads
  double boost_read = 0;      // state: the filtered boost, Pa
  double integral = 0;        // state: the integral part of the demand
  double position = 0;        // actuator: wastegate opening 0..1 or turbine area share
  bool saturated = false;     // at an end of its range, pushing further
};

BoostController boost_controller(const EngineConfig& c);

// The controller's target at the engine's speed: boost_target_table, or
// boost_pressure without one.
double controller_target(const EngineConfig& c);

// One step of dt with the boost at p_intake. The controller reads the boost
// through a first-order filter of half a crank revolution,
// dp_f/dt = (p - p_f) / T_f, as an engine's boost sensor signal is filtered:
// the plenum pulses with every firing, and a controller on the raw signal
// opens at the pulses' peaks and settles with its cycle mean below the
// target. Error e = (p_target - p_f) / p_target,
// demand y = K e + I, dI/dt = e / T_i (held while the actuator is at an end
// and the error pushes further). Too little boost closes: the wastegate
// opening is -y, the turbine area share is 1 - y, each held in its range.
void update(BoostController& b, double p_intake, double dt);

}  // namespace ec::model
