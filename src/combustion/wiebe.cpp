#include "combustion/wiebe.h"

#include <algorithm>
#include <cmath>

namespace ec::combustion {

namespace {

// One Wiebe component per unit of its variable x:
//   a (m + 1) x^m exp(-a x^(m + 1))
double wiebe_component(double a, double m, double x) {
  return a * (m + 1) * std::pow(x, m) * std::exp(-a * std::pow(x, m + 1));
}

// P+ = max(P, 0); NaN stays NaN unless the rule turns it into 0.
double clamp_at_zero(double P, bool nan_as_zero) {
  if (nan_as_zero) return P > 0 ? P : 0.0;
  return std::max(P, 0.0);
}

}  // namespace

double ignition_delay_deg(double p, double T, double omega, double pi_used) {
  // tau = 0.0002 (p 1e-5)^(-1.19) exp(4650 / T), seconds
  const double tau = 0.0002 * std::pow(p * 1e-5, -1.19) * std::exp(4650 / T);
  // delta = min(tau omega 180 / pi, 20), degrees
  return std::min(tau * omega * 180 / pi_used, 20.0);
}

double degrees_per_second(double omega) { return omega * 180 / pi; }

TripleWiebe triple_from_vector(const double* v) {
  TripleWiebe tw;
  tw.w1 = v[tw_w1];
  tw.w2 = v[tw_w2];
  tw.offset = v[tw_offset];
  tw.span1 = v[tw_span1];
  tw.span2 = v[tw_span2];
  tw.span3 = v[tw_span3];
  tw.m1 = v[tw_m1];
  tw.m2 = v[tw_m2];
  tw.m3 = v[tw_m3];
  return tw;
}

void triple_to_vector(const TripleWiebe& tw, double* v) {
  v[tw_w1] = tw.w1;
  v[tw_w2] = tw.w2;
  v[tw_offset] = tw.offset;
  v[tw_span1] = tw.span1;
  v[tw_span2] = tw.span2;
  v[tw_span3] = tw.span3;
  v[tw_m1] = tw.m1;
  v[tw_m2] = tw.m2;
  v[tw_m3] = tw.m3;
}

DoubleWiebeFit double_wiebe_fit(double c, double d) {
  DoubleWiebeFit fit;
  // frac1 = (0.37719 d - 0.473882) c + 0.55697 - 0.362175 d
  fit.shape.frac1 = (sp(0.37719f) * d - sp(0.473882f)) * c + sp(0.55697f) - sp(0.362175f) * d;
  // span1 = (-3.9727273 - 0.09 d) c + 5.43 d - 1.0272727
  fit.shape.span1 = (sp(-3.9727273f) - sp(0.09f) * d) * c + sp(5.43f) * d - sp(1.0272727f);
  // m1 = (-1.43206 - 0.011486805 d) c + 3.2691 - 0.8745 d
  fit.shape.m1 = (sp(-1.43206f) - sp(0.011486805f) * d) * c + sp(3.2691f) - sp(0.8745f) * d;
  // m2 = (0.7906 - 0.008699295 d) c + 1.09725 d + 0.163269
  fit.shape.m2 = (sp(0.7906f) - sp(0.008699295f) * d) * c + sp(1.09725f) * d + sp(0.163269f);
  // burn_span = (3.3495 d + 51.37784) c + 27.554174 d - 12.4072
  fit.burn_span = (sp(3.3495f) * d + sp(51.37784f)) * c + sp(27.554174f) * d - sp(12.4072f);
  return fit;
}

namespace {

// P = k1 c^2 + k2 c d + k3 c + k4 d^2 + k5 d + k6 + k7 / c + k8 / d
struct TripleCoefficients {
  float k[8];
};

double triple_term(const TripleCoefficients& row, double c, double d) {
  const auto k = [&](int i) { return sp(row.k[i]); };
  return k(0) * (c * c) + k(1) * c * d + k(2) * c + k(3) * (d * d) + k(4) * d + k(5) + k(6) / c + k(7) / d;
}

// One row per parameter of the shape.
struct TripleRows {
  TripleCoefficients w1, w2, offset, span1, span2, span3, m1, m2, m3;
};
constexpr TripleRows triple_rows = {
    .w1 = {{0.2f, 0.4507f, -0.9602f, 1.136f, -2.743f, 1.996f, 0.0225f, -0.06202f}},
    .w2 = {{-0.1f, -1.056f, 1.073f, -1.265f, 3.537f, -1.06f, -0.2475f, -0.01238f}},
    .offset = {{18.5f, 72.78f, -123.5f, 183.4f, -574.5f, 578.6f, -10.24f, -142.5f}},
    .span1 = {{67.5f, 66.87f, -212.7f, 154.0f, -459.2f, 518.8f, -25.31f, -99.87f}},
    .span2 = {{-170.0f, 56.21f, 376.8f, -75.23f, 70.66f, -200.4f, 60.75f, -51.08f}},
    .span3 = {{-1150.0f, 111.5f, 2541.0f, 555.3f, -1325.0f, -794.5f, 438.7f, -248.8f}},
    .m1 = {{-5.0f, -4.458f, 17.51f, 42.41f, -105.7f, 77.15f, 4.275f, -25.19f}},
    .m2 = {{-0.5305f, -8.517f, 10.02f, -36.92f, 108.9f, -99.93f, 0.2353f, 27.77f}},
    .m3 = {{-55.0f, -2.617f, 118.2f, -181.0f, 447.6f, -435.4f, 15.97f, 93.74f}},
};

}  // namespace

TripleWiebeFit triple_wiebe_fit(double c, double d) {
  const TripleRows& rows = triple_rows;
  TripleWiebeFit fit;
  fit.shape.w1 = triple_term(rows.w1, c, d);
  fit.shape.w2 = triple_term(rows.w2, c, d);
  fit.shape.offset = triple_term(rows.offset, c, d);
  fit.shape.span1 = triple_term(rows.span1, c, d);
  fit.shape.span2 = triple_term(rows.span2, c, d);
  fit.shape.span3 = triple_term(rows.span3, c, d);
  fit.shape.m1 = triple_term(rows.m1, c, d);
  fit.shape.m2 = triple_term(rows.m2, c, d);
  fit.shape.m3 = triple_term(rows.m3, c, d);
  // burn_span = offset + span3, both unclamped
  fit.burn_span = fit.shape.offset + fit.shape.span3;
  return fit;
}

double double_wiebe_rate(const DoubleWiebe& dw, double burn_span, double theta, double theta_soc,
                         double Q, double omega) {
  if (burn_span <= 0) return 0.0;
  const double a = sp(6.9f);
  const double cutoff = sp(1.36f);
  // x = max(0, (theta - theta_soc) / burn_span)
  const double x = std::max(0.0, (theta - theta_soc) / burn_span);
  double rho = 0.0;
  if (!(x > cutoff)) {
    const double beta = std::max(dw.frac1, 0.0);
    const double s = std::max(dw.span1, 0.0);
    const double s_floor = std::max(s, 1e-10);
    // short component in y = x / s': a (m1 + 1) y^m1 exp(-a y^(m1 + 1)) / s', 0 beyond the cut-off
    const double y = x / s_floor;
    const double rho1 = y > cutoff ? 0.0 : wiebe_component(a, dw.m1, y) / s_floor;
    // main component: a (m2 + 1) x^m2 exp(-a x^(m2 + 1))
    const double rho2 = wiebe_component(a, dw.m2, x);
    // N = 1 / (beta (1 - exp(-a / s)) + (1 - beta)(1 - exp(-a))), exp(-a / s) = 0 for s = 0
    const double short_tail = s == 0 ? 0.0 : std::exp(-a / s);
    const double N = 1 / (beta * (1 - short_tail) + (1 - beta) * (1 - std::exp(-a)));
    // rho = N (beta rho1 + (1 - beta) rho2)
    rho = N * (beta * rho1 + (1 - beta) * rho2);
  }
  // r = rho Q / (burn_span / omega_deg)
  return rho * Q / (burn_span / degrees_per_second(omega));
}

double triple_wiebe_per_degree(const TripleWiebe& tw, double theta, double theta_soc,
                               const TripleWiebeRule& rule) {
  const auto plus = [&](double P) { return clamp_at_zero(P, rule.nan_as_zero); };
  const double w1 = plus(tw.w1), w2 = plus(tw.w2), offset = plus(tw.offset);
  const double span1 = plus(tw.span1), span2 = plus(tw.span2), span3 = plus(tw.span3);
  const double m1 = plus(tw.m1), m2 = plus(tw.m2), m3 = plus(tw.m3);

  if (rule.zero_before_start && theta < theta_soc) return 0.0;
  // A component with no span has no shape; the formulas below would divide by 0.
  if (span1 == 0 || span2 == 0 || span3 == 0) return 0.0;
  // The start angle sits inside the product: theta > 1.36 (theta_soc + offset+ + span3+).
  if (theta > rule.cutoff * (theta_soc + offset + span3)) return 0.0;

  const double t = theta - theta_soc;
  // r1 = a (m1 + 1) x1^m1 exp(-a x1^(m1 + 1)) / span1, x1 = t / span1, 0 beyond the cut-off
  const double x1 = t / span1;
  const double r1 = x1 > rule.cutoff ? 0.0 : wiebe_component(rule.a, m1, x1) / span1;
  // components 2 and 3 start at u = t - offset = 0 and have no cut-off
  const double u = t - offset;
  const double x2 = u / span2;
  double r2 = 0.0, r3 = 0.0;
  if (!(x2 < 0)) {
    const double x3 = u / span3;
    r2 = wiebe_component(rule.a, m2, x2) / span2;
    r3 = wiebe_component(rule.a, m3, x3) / span3;
  }
  // R = w1 r1 + w2 r2 + (1 - w1 - w2) r3
  return w1 * r1 + w2 * r2 + (1 - w1 - w2) * r3;
}

double triple_wiebe_rate(const TripleWiebe& tw, double theta, double theta_soc, double Q, double omega,
                         const TripleWiebeRule& rule) {
  // r = R Q omega_deg
  return triple_wiebe_per_degree(tw, theta, theta_soc, rule) * Q * degrees_per_second(omega);
}

}  // namespace ec::combustion
