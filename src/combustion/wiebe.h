// Rate shapes of compression-ignition heat release: the ignition delay, the
// double Wiebe shape and the triple Wiebe shape with their correlations.
// kvo_rohr and kvo_rohr2 share these.
#pragma once

#include <cstddef>

#include "core/types.h"

namespace ec::combustion {

inline constexpr double pi = 3.141592653589793;

// Ignition delay in degrees of crank angle, at most 20:
//   tau = 0.0002 (p 1e-5)^(-1.19) exp(4650 / T)  [s]
//   delta = min(tau omega 180 / pi_used, 20)
// pi_used is the value of pi the caller's conversion takes.
double ignition_delay_deg(double p, double T, double omega, double pi_used);

// Crank angular speed in degrees per second, omega 180 / pi.
double degrees_per_second(double omega);

// Double Wiebe shape: a short component (weight frac1, span span1 as a
// fraction of the burning span) and a main component over the whole span.
struct DoubleWiebe {
  double frac1 = 0, span1 = 0, m1 = 0, m2 = 0;
};

// Triple Wiebe shape: a first component from the start of combustion and a
// second and third starting `offset` degrees later; spans in degrees.
struct TripleWiebe {
  double w1 = 0, w2 = 0, offset = 0, span1 = 0, span2 = 0, span3 = 0, m1 = 0, m2 = 0, m3 = 0;
};

// Positions of the parameters in a block of nine, in the order a host
// carries them: w1, w2, offset, span1, span2, span3, m1, m2, m3.
enum TripleParameter : std::size_t {
  tw_w1, tw_w2, tw_offset, tw_span1, tw_span2, tw_span3, tw_m1, tw_m2, tw_m3, tw_count
};
TripleWiebe triple_from_vector(const double* v);
void triple_to_vector(const TripleWiebe& tw, double* v);

// Correlations of the shape parameters in the two operating-point variables
// c and d, with the length of the burning phase in degrees.
struct DoubleWiebeFit {
  DoubleWiebe shape;
  double burn_span;
};
struct TripleWiebeFit {
  TripleWiebe shape;
  double burn_span;
};
DoubleWiebeFit double_wiebe_fit(double c, double d);
TripleWiebeFit triple_wiebe_fit(double c, double d);

// Double Wiebe release rate per second at crank angle theta for a start of
// combustion at theta_soc, release quantity Q and crank speed omega (rad/s),
// with the single-precision constants a = 6.9 and cut-off 1.36. A burning
// span of zero or less gives 0.
double double_wiebe_rate(const DoubleWiebe& dw, double burn_span, double theta, double theta_soc,
                         double Q, double omega);

// What differs between the two entries in evaluating the triple shape.
struct TripleWiebeRule {
  double a;                // Wiebe constant
  double cutoff;           // shape cut-off
  bool nan_as_zero;        // a NaN parameter clamps to 0 (otherwise NaN stays)
  bool zero_before_start;  // theta < theta_soc gives 0
};
// kvo_rohr: constants at single precision.
inline constexpr TripleWiebeRule kept_state_rule{sp(6.9f), sp(1.36f), false, false};
// kvo_rohr2: constants at double precision, NaN parameters as 0, 0 before the start.
inline constexpr TripleWiebeRule carried_state_rule{6.9, 1.36, true, true};

// Triple Wiebe rate per degree at crank angle theta for a start of combustion
// at theta_soc. A shape with a span that clamps to zero gives 0.
double triple_wiebe_per_degree(const TripleWiebe& tw, double theta, double theta_soc,
                               const TripleWiebeRule& rule);

// The same as a release rate per second for release quantity Q and crank
// speed omega (rad/s).
double triple_wiebe_rate(const TripleWiebe& tw, double theta, double theta_soc, double Q, double omega,
                         const TripleWiebeRule& rule);

}  // namespace ec::combustion
