#include "model/controller.h"

#include <algorithm>

namespace ec::model {

BoostController boost_controller(const EngineConfig& c) {
  BoostController b;
  // A held speed or boost leaves the controller out.
  b.kind = c.turbo_mode == TurboMode::free ? c.boost_control : BoostControl::none;
  b.target = controller_target(c);
  b.gain = c.boost_controller_gain;
  b.integral_time = c.boost_controller_time;
  b.filter_time = 30 / c.speed_rpm;  // half a revolution
  if (b.kind == BoostControl::wastegate) {
    b.lo = 0;
    b.hi = 1;
    b.position = 0;
  } else if (b.kind == BoostControl::vtg) {
    b.lo = c.vtg_min_scale;
    b.hi = c.vtg_max_scale;
    b.position = 1;
  } else {
    b.lo = b.hi = b.position = b.kind == BoostControl::none ? 0 : 1;
  }
  return b;
}

double controller_target(const EngineConfig& c) {
  return boost_target(c.boost_target_table, c.speed_rpm, c.boost_pressure);
}

void update(BoostController& b, double p_intake, double dt) {
  if (b.kind == BoostControl::none) return;
  // p_f += (p - p_f) dt / (T_f + dt), stable for any step; the first call starts it at p
  b.boost_read = b.boost_read > 0 ? b.boost_read + (p_intake - b.boost_read) * dt / (b.filter_time + dt) : p_intake;
  const double e = (b.target - b.boost_read) / b.target;
  const auto position_of = [&b](double y) { return b.kind == BoostControl::wastegate ? -y : 1 - y; };
  const double raw = position_of(b.gain * e + b.integral);
  const double held = std::clamp(raw, b.lo, b.hi);
  // pushing further: the error would move the actuator beyond the end it is at
  const double push = position_of(e) - position_of(0);
  b.saturated = (held == b.lo && push < 0) || (held == b.hi && push > 0);
  if (!b.saturated) b.integral += dt * e / b.integral_time;
  b.position = held;
}

}  // namespace ec::model
