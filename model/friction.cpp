#include "model/friction.h"
#include "model/units.h"

namespace ec::model {

double friction_mep(const EngineConfig& c, double p_max, double mean_piston_speed) {
  const double s = mean_piston_speed;
  return c.friction_A + c.friction_B * p_max + c.friction_C * s + c.friction_D * s * s;
}

// Oil and coolant pumps: amep_p = k_p S_p (their drive power grows faster
// than the speed). High-pressure fuel pump: the fuel of a cycle raised to
// the rail pressure, amep_f = z m_f p_rail / (rho_f eta_f V_total).
// Accessories at a power P: amep_a = P t_cycle / V_total, t_cycle = 120 / n.
AuxiliaryMep auxiliary_mep(const EngineConfig& c, double mean_piston_speed, double fuel_mass, double V_total) {
  AuxiliaryMep a;
  a.pumps = c.pump_mep_per_speed * mean_piston_speed;
  a.fuel_pump = c.cylinders * fuel_mass * c.rail_pressure / (c.fuel_density * c.fuel_pump_efficiency * V_total);
  a.accessories = c.speed_rpm > 0 ? c.accessory_power * cycle_time_s(c.speed_rpm) / V_total : 0;
  return a;
}

}  // namespace ec::model
