#include "combustion/rohr2.h"

#include <cmath>
#include <string_view>

#include "combustion/rohr.h"
#include "core/catalogue.h"

namespace ec::combustion {

const std::array<TripleWiebe, 20> tw_parameter_sets = {{
    // w1,   w2,   offset, span1, span2, span3, m1,   m2,   m3
    {0.21, 0.34, 3.32, 5.1, 19.6, 60, 1.7, 0.41, 0.49},
    {0.13, 0.47, 3.4, 6, 30.4, 80, 1.3, 0.5, 0.41},
    {0.12, 0.41, 3.6, 5.3, 29.5, 80, 2.1, 0.6, 0.29},
    {0.12, 0.65, 4.7, 7, 39.8, 75, 1.9, 0.55, 0.45},
    {0.09, 0.65, 4.36, 7.9, 35, 60, 1.8, 0.9, 0.74},
    {0.1, 0.43, 3, 5.7, 25.4, 58, 1.7, 0.92, 0.64},
    {0.1, 0.43, 3.1, 5.6, 25.4, 58, 1.6, 0.92, 0.64},
    {0.09, 0.42, 2.9, 5.5, 26.5, 59.5, 1.4, 0.84, 0.68},
    {0.03, 0.78, 1.8, 10, 40.9, 70, 2.2, 1.6, 1.5},
    {0.03, 0.76, 1.7, 10, 38.5, 56, 2.2, 1.7, 2},
    {0.13, 0.5, 2.4, 5.4, 24, 65, 1.77, 0.9, 0.9},
    {0.12, 0.5, 2.2, 5, 27, 70, 1.77, 0.8, 0.7},
    {0.16, 0.5, 4.7, 7.5, 32.7, 63, 1.77, 0.58, 0.8},
    {0.03, 0.8, 2.2, 10, 35.4, 54, 2.2, 1.7, 2.8},
    {0.03, 0.78, 0.7, 10, 36.2, 54, 2.2, 1.7, 2.8},
    {0.02, 0.8, 0.5, 12, 52, 60, 2.2, 1.8, 2.7},
    {0.01, 0.8, 0.7, 9, 46.2, 53, 2.2, 1.6, 3.2},
    {0.025, 0.75, 0.3, 10, 39, 57, 2.2, 1.8, 2.6},
    {0.01, 0.78, 0.5, 10, 39.5, 57, 2.2, 1.6, 2.6},
    {0.075, 0.42, 2.9, 5.4, 27.9, 61, 1.4, 0.91, 0.68},
}};

namespace {

// Element positions of kvo_rohr2's vectors, by their catalogue names.
consteval std::size_t in_at(std::string_view name) { return catalogue::input_index("kvo_rohr2", name); }
consteval std::size_t out_at(std::string_view name) { return catalogue::output_index("kvo_rohr2", name); }

// The carried parameters are a block of nine in the order of
// TripleParameter, in the inputs and in the outputs alike.
consteval bool carried_in_parameter_order() {
  constexpr std::string_view in_names[tw_count] = {"tw_w1_in",    "tw_w2_in",    "tw_offset_in",
                                                   "tw_span1_in", "tw_span2_in", "tw_span3_in",
                                                   "tw_m1_in",    "tw_m2_in",    "tw_m3_in"};
  constexpr std::string_view out_names[tw_count] = {"tw_w1",    "tw_w2",    "tw_offset",
                                                    "tw_span1", "tw_span2", "tw_span3",
                                                    "tw_m1",    "tw_m2",    "tw_m3"};
  for (std::size_t k = 0; k < tw_count; ++k) {
    if (in_at(in_names[k]) != in_at("tw_w1_in") + k) return false;
    if (out_at(out_names[k]) != out_at("tw_w1") + k) return false;
  }
  return true;
}
static_assert(carried_in_parameter_order());

// The nine parameters the host carries from the last call.
TripleWiebe carried_shape(const Vec<21>& in) {
  TripleWiebe tw;
  tw.w1 = in[in_at("tw_w1_in")];
  tw.w2 = in[in_at("tw_w2_in")];
  tw.offset = in[in_at("tw_offset_in")];
  tw.span1 = in[in_at("tw_span1_in")];
  tw.span2 = in[in_at("tw_span2_in")];
  tw.span3 = in[in_at("tw_span3_in")];
  tw.m1 = in[in_at("tw_m1_in")];
  tw.m2 = in[in_at("tw_m2_in")];
  tw.m3 = in[in_at("tw_m3_in")];
  return tw;
}

// The nine parameters for the host to carry to the next call.
void write_shape(const TripleWiebe& tw, Vec<13>& out) {
  out[out_at("tw_w1")] = tw.w1;
  out[out_at("tw_w2")] = tw.w2;
  out[out_at("tw_offset")] = tw.offset;
  out[out_at("tw_span1")] = tw.span1;
  out[out_at("tw_span2")] = tw.span2;
  out[out_at("tw_span3")] = tw.span3;
  out[out_at("tw_m1")] = tw.m1;
  out[out_at("tw_m2")] = tw.m2;
  out[out_at("tw_m3")] = tw.m3;
}

// x - L floor(x / L), the remainder taken with floor. For 0 < x / L < 1 the
// floor is +0 and the remainder x itself, which saves the call of floor.
double floor_remainder(double x, double L) {
  const double q = x / L;
  if (q > 0 && q < 1) return x;
  return x - L * std::floor(q);
}

}  // namespace

Vec<13> kvo_rohr2(const Vec<21>& in) {
  const double L = 180 * in[in_at("cycle_factor")];
  const double theta_inj = in[in_at("theta_inj")];
  // The crank angle reduced into the cycle [0, L); as given when L = 0.
  const double theta_in = in[in_at("theta")];
  const double theta = L == 0 ? theta_in : floor_remainder(theta_in, L);
  const double p = in[in_at("p")], T = in[in_at("T")], omega = in[in_at("omega")];
  const double Q = in[in_at("Q")], factor = in[in_at("factor")];
  const double k = in[in_at("phase_in")], s = in[in_at("theta_soc_in")];
  const TripleWiebe carried = carried_shape(in);

  double r = 0;
  bool rated = false;  // a rate was evaluated (the scaled rate is 0 otherwise)
  double code = k;
  double angle = s;
  TripleWiebe tw = carried;

  const auto rate = [&](const TripleWiebe& shape) {
    return triple_wiebe_rate(shape, theta, s, Q, omega, carried_state_rule);
  };

  if (theta < theta_inj && theta > 10 && k == finished) {
    code = waiting;
  } else if (theta >= theta_inj && k == waiting) {
    if (p >= 1e6 && T >= 400) {
      angle = floor_remainder(theta_inj + ignition_delay_deg(p, T, omega, pi), 720);
      code = ignition_delay;
    } else {
      code = finished;
    }
  } else if (theta >= theta_inj && k == ignition_delay && theta < s) {
    // the delay runs on
  } else if (theta >= s && k == ignition_delay) {
    // Only a set number 1..20 names parameters; any other starts the burn
    // with the carried values and no rate.
    const double set = std::floor(in[in_at("set")]);
    if (set >= 1 && set <= 20) {
      tw = tw_parameter_sets[static_cast<std::size_t>(set) - 1];
      r = rate(tw);
      rated = true;
    }
    code = burning;
  } else if (theta >= s && theta <= s + carried.offset + carried.span3 && k == burning) {
    r = rate(carried);
    rated = true;
    code = burning;
  }

  // Past 710 degrees the cycle is over in every phase; the carried values stand.
  if (theta > 710) {
    r = 0;
    rated = false;
    code = finished;
    angle = s;
    tw = carried;
  }

  Vec<13> out;
  out[out_at("rate")] = r;
  out[out_at("rate_scaled")] = rated ? r * factor : 0.0;
  out[out_at("phase")] = code;
  out[out_at("theta_soc")] = angle;
  write_shape(tw, out);
  return out;
}

}  // namespace ec::combustion
