// Engine friction: friction mean effective pressure of the Chen-Flynn form
// from the peak cylinder pressure and the mean piston speed,
//   fmep = A + B p_max + C S_p + D S_p^2,
// and the drive of the engine's auxiliaries as a mean effective pressure of
// its own (amep): oil and coolant pumps, high-pressure fuel pump, accessories.
#pragma once

#include "model/config.h"

namespace ec::model {

double friction_mep(const EngineConfig& c, double p_max, double mean_piston_speed);

struct AuxiliaryMep {
  double pumps = 0;        // Pa, oil and coolant pumps
  double fuel_pump = 0;    // Pa, high-pressure fuel pump
  double accessories = 0;  // Pa, alternator, fan and the like
  double total() const { return pumps + fuel_pump + accessories; }
};

// Auxiliaries of an engine of displacement V_total (m3) at its speed_rpm with
// fuel_mass (kg) injected per cylinder and cycle.
AuxiliaryMep auxiliary_mep(const EngineConfig& c, double mean_piston_speed, double fuel_mass, double V_total);

}  // namespace ec::model
