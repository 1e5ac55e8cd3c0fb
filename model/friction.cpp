#include "model/friction.h"

namespace ec::model {

double friction_mep(const EngineConfig& c, double p_max, double mean_piston_speed) {
  const double s = mean_piston_speed;
  return c.friction_A + c.friction_B * p_max + c.friction_C * s + c.friction_D * s * s;
}

}  // namespace ec::model
