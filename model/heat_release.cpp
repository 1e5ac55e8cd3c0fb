#include "model/heat_release.h"

#include <algorithm>
#include <cmath>

namespace ec::model {

CombustionSetup combustion_setup(const EngineConfig& c) {
  CombustionSetup s;
  // span_inj = 6 n m_f / q_inj (n in rpm, m_f in mg, q_inj in mg/ms: t in ms)
  const auto span = [&c](double n, double m) { return 6 * n * (m / c.injection_rate) * 1e-3; };
  s.injection_span_deg = span(c.speed_rpm, c.fuel_mass_mg);
  s.injection_end = c.injection_start + s.injection_span_deg;
  const double r = s.injection_span_deg / span(c.reference_speed_rpm, c.reference_fuel_mass_mg);
  const double grow = r > 0 ? std::pow(r, c.rohr_injection_exponent) : 0.0;
  s.rohr_d = std::clamp(c.rohr_d * grow, 0.55, 1.25);
  s.rohr_c = c.rohr_c > 0 ? c.rohr_c
                         : (5.43 * s.rohr_d - 1.0272727 - c.rohr_premixed_span) / (3.9727273 + 0.09 * s.rohr_d);
  s.rohr2_scale = std::clamp(grow, 0.5, 2.0);
  return s;
}

namespace {

// kvo_rohr's answer where it is known without the call: the cylinder
// waiting for its start of injection, before it and before 710 deg, where
// the entry's phase machine leaves the phase as it is.
bool rohr_waits(const HeatReleaseState& s, double soi, double theta) {
  const double th = std::fmod(theta, 720.0);  // the entry's reduction to the cycle
  return s.known && s.phase == phase_waiting && th < soi && th <= 710;
}

Release rohr_rate(const HeatReleaseCall& k, HeatReleaseState& s, int number, double soi, double theta, double p,
                  double T) {
  if (rohr_waits(s, soi, theta)) return {0, phase_waiting, s.soc};
  const EngineConfig& c = *k.config;
  // Each instance holds four cylinders' records: the cylinder's own
  // instance, called with the cylinder's record in it.
  const HeatReleaseSlot slot = heat_release_slot(number);
  const auto& rohr = k.lib->rohr_of(slot.instance);
  decltype(k.lib->kvo_rohr)::In in{};
  in[EC_IN(kvo_rohr, "cylinder")] = slot.record;
  in[EC_IN(kvo_rohr, "theta_inj")] = soi;
  in[EC_IN(kvo_rohr, "theta")] = theta;
  in[EC_IN(kvo_rohr, "p")] = p;
  in[EC_IN(kvo_rohr, "T")] = T;
  in[EC_IN(kvo_rohr, "omega")] = k.omega;
  in[EC_IN(kvo_rohr, "Q")] = k.Q;
  in[EC_IN(kvo_rohr, "factor")] = 1;
  in[EC_IN(kvo_rohr, "shape")] = c.rohr_shape;
  in[EC_IN(kvo_rohr, "c")] = k.setup.rohr_c;
  in[EC_IN(kvo_rohr, "d")] = k.setup.rohr_d;
  const auto o = rohr(in);
  s.known = true;
  s.phase = o[EC_OUT(kvo_rohr, "phase")];
  s.soc = o[EC_OUT(kvo_rohr, "theta_soc")];
  return {o[EC_OUT(kvo_rohr, "rate")], static_cast<int>(s.phase), s.soc};
}

Release rohr2_rate(const HeatReleaseCall& k, HeatReleaseState& s, double soi, double theta, double p, double T) {
  const EngineConfig& c = *k.config;
  decltype(k.lib->kvo_rohr2)::In in{};
  in[EC_IN(kvo_rohr2, "cycle_factor")] = 4;
  in[EC_IN(kvo_rohr2, "theta_inj")] = soi;
  in[EC_IN(kvo_rohr2, "theta")] = theta;
  in[EC_IN(kvo_rohr2, "p")] = p;
  in[EC_IN(kvo_rohr2, "T")] = T;
  in[EC_IN(kvo_rohr2, "omega")] = k.omega;
  in[EC_IN(kvo_rohr2, "Q")] = k.Q;
  in[EC_IN(kvo_rohr2, "factor")] = 1;
  in[EC_IN(kvo_rohr2, "set")] = c.rohr2_set;
  in[EC_IN(kvo_rohr2, "phase_in")] = s.phase;
  in[EC_IN(kvo_rohr2, "theta_soc_in")] = s.soc;
  constexpr std::size_t w_in = EC_IN(kvo_rohr2, "tw_w1_in"), w_out = EC_OUT(kvo_rohr2, "tw_w1");
  std::copy(s.wiebe.begin(), s.wiebe.end(), in.begin() + w_in);
  const auto o = k.lib->kvo_rohr2(in);
  const double was = s.phase;
  s.phase = o[EC_OUT(kvo_rohr2, "phase")];
  s.soc = o[EC_OUT(kvo_rohr2, "theta_soc")];
  std::copy(o.begin() + w_out, o.begin() + w_out + 9, s.wiebe.begin());
  if (was != 2 && s.phase == 2) {
    // Start of combustion: the set's spans and offset follow the operating
    // point from the next call on.
    for (std::size_t e : {EC_OUT(kvo_rohr2, "tw_offset"), EC_OUT(kvo_rohr2, "tw_span1"),
                          EC_OUT(kvo_rohr2, "tw_span2"), EC_OUT(kvo_rohr2, "tw_span3")}) {
      s.wiebe[e - w_out] *= k.setup.rohr2_scale;
    }
  }
  return {o[EC_OUT(kvo_rohr2, "rate")], static_cast<int>(s.phase), s.soc};
}

}  // namespace

double combustion_start_slope(double delay_deg, double T, double dlnp_dtheta, double dT_dtheta) {
  return 1 + delay_deg * (-1.19 * dlnp_dtheta - 4650 / (T * T) * dT_dtheta);
}

Release release_rate(const HeatReleaseCall& k, HeatReleaseState& s, int number, double injection_start, double theta,
                     double p, double T) {
  if (k.config->combustion == Combustion::rohr) return rohr_rate(k, s, number, injection_start, theta, p, T);
  return rohr2_rate(k, s, injection_start, theta, p, T);
}

}  // namespace ec::model
