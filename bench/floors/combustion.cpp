// Floors of the combustion subsystem: kvo_N_CG (complete combustion, the
// gas equilibrium, the blend), kvo_rohr and kvo_rohr2 (heat release).
#include <algorithm>
#include <cmath>
#include <limits>
#include <array>
#include <string_view>

#include "combustion/composition.h"
#include "combustion/gas_index.h"
#include "combustion/wiebe.h"
#include "common.h"

namespace ecbench::floors {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ---- kvo_N_CG ------------------------------------------------------------

constexpr std::size_t in_p = input_index("kvo_N_CG", "p"), in_T = input_index("kvo_N_CG", "T");
constexpr std::size_t in_phi = input_index("kvo_N_CG", "phi");
constexpr std::size_t in_T1 = input_index("kvo_N_CG", "T1"), in_T2 = input_index("kvo_N_CG", "T2");
constexpr std::size_t in_c = input_index("kvo_N_CG", "c"), in_h = input_index("kvo_N_CG", "h");
constexpr std::size_t in_o = input_index("kvo_N_CG", "o"), in_n = input_index("kvo_N_CG", "n");
constexpr std::size_t in_ox = input_index("kvo_N_CG", "ox_H");
constexpr std::size_t out_y = output_index("kvo_N_CG", "y_H");
namespace gas = ec::species;

// The oxidiser per mole of its O2: 12 divisions.
std::array<double, 12> oxidiser_ratios(const double* in) {
  std::array<double, 12> rho;
  for (std::size_t i = 0; i < 12; ++i) rho[i] = in[in_ox + i] / in[in_ox + gas::O2];
  return rho;
}

// Complete combustion. Floor: the oxidiser ratios (12 divisions), the
// oxidiser units per mole of fuel (1 division), the lean products and
// their normalisation (12 divisions).
void complete_floor(const double* in, const std::array<double, 12>& rho, double* y) {
  using namespace gas;
  const double c = in[in_c], h = in[in_h], o = in[in_o], n = in[in_n], phi = in[in_phi];
  const double r = 4 * c + h - 2 * o;
  const double a = r / (4 + 2 * rho[O] - 2 * rho[H2] - rho[H] - 2 * rho[CO] + rho[OH] + 2 * rho[NO]);
  std::array<double, 12> amount;
  amount.fill(0);
  amount[CO2] = c * phi + (rho[CO] + rho[CO2]) * a;
  amount[H2O] = h * phi / 2 + (rho[H2] + rho[H2O]) * a;
  amount[O2] = (1 - phi) * r / 4;
  amount[N2] = n * phi / 2 + rho[N2] * a;
  amount[Ar] = rho[Ar] * a;
  double total = 0;
  for (double v : amount) total += v;
  for (std::size_t i = 0; i < 12; ++i) y[i] = amount[i] / total;
}

// What one equilibrium computes, recorded from the library's solver.
struct Passes {
  int outer = 0, inner = 0;
};

// The dissociation equilibrium. Floor: the seven constants (one logarithm;
// per constant 4 divisions and an exponential), the element ratios (6
// divisions), the start value (1 division); per inner Newton pass the two
// square roots of the hydrogen and nitrogen balances and the 9 divisions of
// u, the residual, the slope and the step; per outer pass the 4 divisions
// of CO2, CO and the pressure test; the 12 divisions by the pressure. With
// the oxidiser ratios, 59 divisions outside the passes.
void equilibrium_floor(const double* in, const std::array<double, 12>& rho, const Passes& n, double* y) {
  const double T = in[in_T], P = in[in_p] / 100000, phi = in[in_phi];
  const double ln_T = std::log(T);
  double K[7];
  for (int i = 0; i < 7; ++i) {
    // Stand-in coefficients that keep every constant of the size of the
    // real ones (no denormal arithmetic).
    const double c = 0.1 * (i + 1);
    K[i] = std::exp(c * (1 - ln_T) - 1e-5 * c * T / 6 - 1e-9 * c * T / 12 - 1e-13 * c * T / 20 + 1000.0 * (i - 3) / T);
  }
  const double oxygen = 4 + 2 * rho[gas::O] - 2 * rho[gas::H2] - rho[gas::H] - 2 * rho[gas::CO];
  const double A = (in[in_h] + 4 * in[in_c]) / oxygen / phi;
  const double Q = (1 + rho[gas::CO2]) * A;
  const double rC = in[in_c] / (2 * Q), rH = in[in_h] / (2 * Q), rAr = A * rho[gas::Ar] / (2 * Q);
  const double rO = Q / (in[in_n] / 2 + rho[gas::N2] * A);
  double s = 0.0245 / (phi * phi), Nt = 0.7 * P, Ct = 0, w = 0, u = 0;
  for (int outer = n.outer; outer > 0; --outer) {
    const double Ot = rO * Nt, Ht = rH * Ot;
    Ct = rC * Ot;
    for (int inner = n.inner / std::max(n.outer, 1); inner > 0; --inner) {
      const double gH = K[0] + K[3] * s, F = 1 + K[5] * s;
      const double e = std::sqrt(gH * gH + 8 * Ht * F);
      u = (e - gH) / (4 * F);
      const double gN = K[2] + K[4] * s;
      const double f = std::sqrt(gN * gN + 8 * Nt);
      w = (f - gN) * 0.25;
      const double R = Ct * (2 - 1 / (1 + K[6] * s)) + 2 * s * s + K[5] * s * u * u - Ot;
      const double de = (gH * K[3] + 4 * Ht * K[5]) / e;
      const double du = -K[5] * u / F + (de - K[3]) / (4 * F);
      const double dw = K[4] * (gN / f - 1) * 0.25;
      const double share = 1 + K[6] * s;
      const double dR = K[6] * Ct / (share * share) + 4 * s + 2 * K[5] * s * u * du + K[4] * s * dw;
      const double delta = -R / dR;
      s = s + 1e-9 * delta + 1e-12 * (delta / s);
    }
    const double CO2 = Ct / (1 + 1 / (K[6] * s));
    const double CO = CO2 / (K[6] * s);
    Nt = Nt * (1 + 1e-12 * ((CO + CO2) / Nt));
  }
  const double x[12] = {K[0] * u, K[1] * s, K[2] * w, u * u, K[3] * u * s, Ct, K[4] * w * s, s * s, K[5] * u * u * s,
                        Ct, w * w, rAr * Nt};
  for (std::size_t i = 0; i < 12; ++i) y[i] = x[i] / P;
}

int n_cg_complete_floor(const double* in, void*, double* out) {
  complete_floor(in, oxidiser_ratios(in), out + out_y);
  return 0;
}

// The band adds the weight D = 3x^2 - 2x^3 (1 division) and the blend.
int n_cg_blend_floor(const double* in, void* context, double* out) {
  const Passes& n = static_cast<PerCall<Passes>*>(context)->take();
  const std::array<double, 12> rho = oxidiser_ratios(in);
  double complete[12], equilibrium[12];
  complete_floor(in, rho, complete);
  equilibrium_floor(in, rho, n, equilibrium);
  const double x = (in[in_T] - in[in_T1]) / (in[in_T2] - in[in_T1]);
  const double D = 3 * (x * x) - 2 * (x * x * x);
  for (std::size_t i = 0; i < 12; ++i) out[out_y + i] = (1 - D) * complete[i] + D * equilibrium[i];
  return 0;
}

int n_cg_equilibrium_floor(const double* in, void* context, double* out) {
  const Passes& n = static_cast<PerCall<Passes>*>(context)->take();
  equilibrium_floor(in, oxidiser_ratios(in), n, out + out_y);
  return 0;
}

// ---- heat release --------------------------------------------------------
//
// Floor: the powers and exponentials of each call, recorded per call of the
// cycle from the entry's own outputs: which evaluation the call makes (none,
// the ignition delay, the rate) and the start of combustion and shape it
// uses.

struct RateCall {
  int kind = 0;  // 0 none, 1 ignition delay, 2 double Wiebe rate, 3 triple Wiebe rate
  double theta = 0, soc = 0, p = 0, T = 0;
  ec::combustion::TripleWiebe tw{};
};

struct RateCalls {
  std::vector<RateCall> calls;
  std::size_t next = 0;
  ec::combustion::DoubleWiebe dw{};
  double burn_span = 0;
  const RateCall& take() {
    const RateCall& c = calls[next];
    if (++next == calls.size()) next = 0;
    return c;
  }
};

// One Wiebe component a (m + 1) x^m exp(-a x^(m+1)): the bits floor with
// both powers as the entry takes them, the physics floor with
// x^(m+1) = x x^m (one pow fewer; the low bits differ).
struct TwoPowers {
  static double component(double a, double m, double x) {
    return a * (m + 1) * std::pow(x, m) * std::exp(-a * std::pow(x, m + 1));
  }
};
struct OnePower {
  static double component(double a, double m, double x) {
    const double xm = std::pow(x, m);
    return a * (m + 1) * xm * std::exp(-a * (xm * x));
  }
};

template <class Wiebe>
double rate_of(const RateCall& c, const RateCalls& r) {
  const auto component = Wiebe::component;
  const double a = 6.9;
  if (c.kind == 1) return std::pow(c.p * 1e-5, -1.19) * std::exp(4650 / c.T);
  if (c.kind == 2) {
    const double x = std::max(0.0, (c.theta - c.soc) / r.burn_span);
    if (x > 1.36) return 0;
    const double s = std::max(r.dw.span1, 1e-10);
    const double y = x / s;
    const double short_part = y > 1.36 ? 0 : component(a, r.dw.m1, y) / s;
    return short_part + component(a, r.dw.m2, x) + std::exp(-a / s);
  }
  if (c.kind == 3) {
    const auto& tw = c.tw;
    const double span1 = std::max(tw.span1, 0.0), span2 = std::max(tw.span2, 0.0), span3 = std::max(tw.span3, 0.0);
    const double t = c.theta - c.soc;
    const double x1 = t / span1;
    double R = x1 > 1.36 ? 0 : component(a, std::max(tw.m1, 0.0), x1) / span1;
    const double u = t - std::max(tw.offset, 0.0);
    if (!(u / span2 < 0)) {
      R += component(a, std::max(tw.m2, 0.0), u / span2) / span2 + component(a, std::max(tw.m3, 0.0), u / span3) / span3;
    }
    return R;
  }
  return 0;
}

template <class Wiebe>
int rohr_floor(const double* in, void* context, double* out) {
  RateCalls& r = *static_cast<RateCalls*>(context);
  out[output_index("kvo_rohr", "rate")] = rate_of<Wiebe>(r.take(), r) * in[input_index("kvo_rohr", "Q")];
  return 0;
}

// kvo_rohr2 also hands the carried phase, angle and parameters back.
template <class Wiebe>
int rohr2_floor(const double* in, void* context, double* out) {
  RateCalls& r = *static_cast<RateCalls*>(context);
  out[output_index("kvo_rohr2", "rate")] = rate_of<Wiebe>(r.take(), r) * in[input_index("kvo_rohr2", "Q")];
  constexpr std::size_t carried_in = input_index("kvo_rohr2", "phase_in");
  constexpr std::size_t carried_out = output_index("kvo_rohr2", "phase");
  for (std::size_t k = 0; k < 11; ++k) out[carried_out + k] = in[carried_in + k];
  return 0;
}

// kvo_rohr: records a pass through the cycle with the entry. The phase
// before and after each call tells which evaluation it made.
void record_rohr(const State& s, EntryFn entry, RateCalls& r, int kind) {
  const double c = s.vectors[input_index("kvo_rohr", "c")], d = s.vectors[input_index("kvo_rohr", "d")];
  if (kind == 2) {
    const auto fit = ec::combustion::double_wiebe_fit(c, d);
    r.dw = fit.shape, r.burn_span = fit.burn_span;
  } else {
    r.burn_span = ec::combustion::triple_wiebe_fit(c, d).burn_span;
  }
  const auto triple = ec::combustion::triple_wiebe_fit(c, d).shape;
  constexpr std::size_t phase = output_index("kvo_rohr", "phase"), soc = output_index("kvo_rohr", "theta_soc");
  Calls calls(s);
  double out[4] = {};
  // The phase before the first call is that at the end of a cycle.
  for (std::size_t i = 0; i < s.calls(); ++i) entry(calls.next(), nullptr, out);
  double before = out[phase];
  for (std::size_t i = 0; i < s.calls(); ++i) {
    const double* in = calls.next();
    entry(in, nullptr, out);
    RateCall rc;
    rc.theta = std::fmod(in[input_index("kvo_rohr", "theta")], 720.0);
    rc.p = in[input_index("kvo_rohr", "p")], rc.T = in[input_index("kvo_rohr", "T")];
    rc.soc = out[soc], rc.tw = triple;
    if (before == 0 && out[phase] == 1) rc.kind = 1;
    if (out[phase] == 2 && (before == 1 || rc.theta <= out[soc] + r.burn_span)) rc.kind = kind;
    r.calls.push_back(rc);
    before = out[phase];
  }
}

// kvo_rohr2: the carried phase and parameters are in the inputs, the
// parameters used at the start of combustion in the outputs.
void record_rohr2(const State& s, EntryFn entry, RateCalls& r) {
  double out[13] = {};
  for (std::size_t i = 0; i < s.calls(); ++i) {
    const double* in = &s.vectors[i * s.inputs];
    entry(in, nullptr, out);
    const double theta = in[input_index("kvo_rohr2", "theta")];
    RateCall rc;
    rc.theta = theta - 720 * std::floor(theta / 720);
    rc.p = in[input_index("kvo_rohr2", "p")], rc.T = in[input_index("kvo_rohr2", "T")];
    rc.soc = in[input_index("kvo_rohr2", "theta_soc_in")];
    rc.tw = ec::combustion::triple_from_vector(&out[output_index("kvo_rohr2", "tw_w1")]);
    const double k = in[input_index("kvo_rohr2", "phase_in")], soc = rc.soc;
    const double spans = in[input_index("kvo_rohr2", "tw_offset_in")] + in[input_index("kvo_rohr2", "tw_span3_in")];
    const bool start = rc.theta >= soc && k == 1;
    const bool burning = rc.theta >= soc && rc.theta <= soc + spans && k == 2;
    if (rc.theta <= 710 && (start || burning)) rc.kind = 3;
    if (rc.theta >= in[input_index("kvo_rohr2", "theta_inj")] && k == 0 && rc.p >= 1e6 && rc.T >= 400) rc.kind = 1;
    r.calls.push_back(rc);
  }
}

// The check of the physics floor's one pow: over the rate evaluations the
// state's calls make, the largest difference of the rate with one pow per
// component from the rate with two, relative to the state's largest rate.
double rate_deviation(const RateCalls& r) {
  double scale = 0, worst = 0;
  for (const RateCall& c : r.calls) scale = std::max(scale, std::abs(rate_of<TwoPowers>(c, r)));
  for (const RateCall& c : r.calls) {
    const double d = std::abs(rate_of<OnePower>(c, r) - rate_of<TwoPowers>(c, r)) / (scale > 0 ? scale : 1);
    worst = std::max(worst, std::isnan(d) ? std::numeric_limits<double>::infinity() : d);
  }
  return worst;
}

// The physics floor beside a heat-release bits floor: its own copy of the
// recorded calls, so that each kernel walks through them on its own.
Floor with_one_power(Floor bits, EntryFn physics, RateCalls& r) {
  RateCalls& own = keep<RateCalls>();
  own = r;
  own.next = 0;
  return std::move(bits).with_physics(physics, "each Wiebe component's x^(m+1) as x x^m: one pow and one exp", &own,
                                      1e-12, [&own](const State&, EntryFn) { return rate_deviation(own); });
}

}  // namespace

Floor combustion(const State& s, EntryFn entry) {
  const std::string_view e = s.entry, n = s.name;
  if (e == "kvo_N_CG") {
    if (starts_with(n, "below")) return {n_cg_complete_floor, "oxidiser ratios, complete combustion: 25 divisions"};
    PerCall<Passes>& passes = keep<PerCall<Passes>>();
    for (std::size_t i = 0; i < s.calls(); ++i) {
      const double* in = &s.vectors[i * s.inputs];
      const std::array<double, 12> rho = oxidiser_ratios(in);
      ec::Vec<12> ratios;
      std::copy(rho.begin(), rho.end(), ratios.begin());
      const ec::combustion::Fuel fuel{in[in_c], in[in_h], in[in_o], in[in_n]};
      const auto solution = ec::combustion::solve_equilibrium(in[in_p], in[in_T], in[in_phi], fuel, ratios);
      passes.count.push_back({solution.outer_passes, solution.inner_passes_total});
    }
    if (starts_with(n, "above")) {
      return {n_cg_equilibrium_floor, "log, 7 exp, 59 divisions; per inner pass 2 sqrt, 9 divisions; per outer pass 4",
              &passes};
    }
    return {n_cg_blend_floor,
            "both compositions, the weight: log, 7 exp, 73 divisions; per inner pass 2 sqrt, 9 divisions; per outer pass 4",
            &passes};
  }
  if (e == "kvo_rohr" && entry) {
    const bool triple = n.find("triple") != n.npos;
    RateCalls& r = keep<RateCalls>();
    record_rohr(s, entry, r, triple ? 3 : 2);
    return with_one_power({rohr_floor<TwoPowers>, "the ignition delay's pow, exp; each rate component's 2 pow, exp", &r},
                          rohr_floor<OnePower>, r);
  }
  if (e == "kvo_rohr2" && entry) {
    RateCalls& r = keep<RateCalls>();
    record_rohr2(s, entry, r);
    return with_one_power(
        {rohr2_floor<TwoPowers>, "the ignition delay's pow, exp; each rate component's 2 pow, exp; the carried values", &r},
        rohr2_floor<OnePower>, r);
  }
  return {};
}

}  // namespace ecbench::floors
