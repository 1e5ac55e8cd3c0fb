// Floor of kvo_eq, the equilibrium of fuel-air products.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include <cstdint>

#include "common.h"
#include "fuel_air_equilibrium/kvo_eq.h"

namespace ecbench::floors {

namespace {

// What one call computes, recorded from the library's solver.
struct Steps {
  int bracket = 0, newton = 0, iterations = 0;
};

// Floor, in single precision where the entry is:
// - the seven constants: ln theta, per constant d/theta and 10^E, sqrt P
//   (1 division) and the three constants divided by it;
// - per step of the oxygen-balance bracket the balance (2 divisions, a
//   square root), per Newton step on it the balance and the slope (4
//   divisions), the step's quotient, the relative step (2 divisions) and
//   the square root;
// - per Newton-Raphson iteration computed (the entry stops computing at a
//   repeated iterate) the three square roots of the major species, the nine
//   divisions of the Jacobian, the elimination of the 4x4 system (6
//   divisions in a chain of 3) and its back-substitution (4 in a chain) and
//   the relative correction's division;
// - the final minor species' square roots and the fuel amount's division.
int kvo_eq_floor(const double* in, void* context, double* out) {
  const Steps& n = static_cast<PerCall<Steps>*>(context)->take();
  const double p = in[input_index("kvo_eq", "p")], T = in[input_index("kvo_eq", "T")];
  const double phi = in[input_index("kvo_eq", "phi")];
  const double fuel_n = in[input_index("kvo_eq", "n")];

  const float theta = static_cast<float>(T * 0.001f);
  const float ln_theta = std::log(theta);
  std::array<float, 7> K;
  for (int i = 0; i < 7; ++i) K[i] = std::pow(10.0f, 0.1f * ln_theta + 0.2f * i - 3.0f / theta);
  const float s = std::sqrt(static_cast<float>(p / 101325));
  const float k1 = K[0] / s, k2 = K[1] / s, k3 = K[2] / s, k4 = K[3], k5 = K[4], k6 = K[5] * s, k7 = K[6] * s;

  float x = 1, w = 1;
  for (int i = n.bracket; i > 0; --i) {
    x = 0.1f * x;
    w = std::sqrt(x);
    const float R = (k7 * w + 1) / (k7 * w + 2) + w / (k6 * w + 1) - 1;
    x = x + 1e-9f * R;
  }
  for (int i = n.newton; i > 0; --i) {
    const float g7 = k7 * w + 1, g6 = k6 * w + 1;
    const float R = (k7 * w + 2) / g7 + w / g6 - 1;
    const float S = 0.25f / (g7 * g7 * w) + 2 + 0.5f / (g6 * g6 * w);
    const float D = R / S;
    x = 0.5f * x + 1e-3f * std::abs(D / x) * x;
    w = std::sqrt(x);
  }

  std::array<double, 4> y = {1e-3 * phi, 1e-3, x, 0.7};
  float sH = 0, sO = 0, sN = 0;
  for (int it = n.iterations; it > 0; --it) {
    sH = std::sqrt(static_cast<float>(y[0]));
    sO = std::sqrt(static_cast<float>(y[2]));
    sN = std::sqrt(static_cast<float>(y[3]));
    const float a = k1 / (2 * sH), b = k4 * sO / (2 * sH);
    const float h = k6 * static_cast<float>(y[0]) / (2 * sO), q = k4 * sH / (2 * sO);
    const float u = k7 * static_cast<float>(y[1]) / (2 * sO), o = k2 / (2 * sO), v = k5 * sN / (2 * sO);
    const float z = k5 * sO / (2 * sN), t = k3 / (2 * sN);
    double A[4][4] = {{a + 2 + b, -1, 2 * h + q - u, 0},
                      {b, 1 + u, o + 2 + q + v, z},
                      {0, -3, v - 3 * u, t + 2 + z},
                      {a + 1, 1.1, o + 1 + q + v + h, t + 1 + z}};
    double r[4] = {1e-6 * y[0], 1e-6 * y[1], 1e-6 * y[2], 1e-6 * y[3]};
    // Elimination and back-substitution written out, as the entry does.
    const auto subtract = [&](int c, int i) {
      const double f = A[i][c] / A[c][c];
      for (int j = c + 1; j < 4; ++j) A[i][j] -= f * A[c][j];
      r[i] -= f * r[c];
    };
    subtract(0, 1), subtract(0, 2), subtract(0, 3), subtract(1, 2), subtract(1, 3), subtract(2, 3);
    double d[4];
    d[3] = r[3] / A[3][3];
    d[2] = (r[2] - A[2][3] * d[3]) / A[2][2];
    d[1] = (r[1] - A[1][2] * d[2] - A[1][3] * d[3]) / A[1][1];
    d[0] = (r[0] - A[0][1] * d[1] - A[0][2] * d[2] - A[0][3] * d[3]) / A[0][0];
    for (int j = 0; j < 4; ++j) y[j] = y[j] + 1e-3 * d[j];
    out[0] = d[0] / y[0];
  }
  const float sO_final = std::sqrt(static_cast<float>(y[2]));
  out[output_index("kvo_eq", "y_H")] = k1 * std::sqrt(static_cast<float>(y[0]));
  out[output_index("kvo_eq", "y_N")] = k3 * std::sqrt(static_cast<float>(y[3]));
  out[output_index("kvo_eq", "fuel")] = (y[1] + k7 * y[1] * sO_final) / fuel_n;
  return 0;
}

// The iteration stopped once every relative correction is at most this:
// the same equilibrium to the tolerance below, in a tenth of the
// iterations or fewer.
constexpr double physics_stop = 1e-6;
constexpr double physics_tolerance = 1e-6;

ec::equilibrium::Result solved(const double* in, double stop) {
  return ec::equilibrium::solve(in[input_index("kvo_eq", "p")], in[input_index("kvo_eq", "T")],
                                in[input_index("kvo_eq", "phi")], in[input_index("kvo_eq", "m")],
                                in[input_index("kvo_eq", "n")], in[input_index("kvo_eq", "k")],
                                ec::to_int32(in[input_index("kvo_eq", "l")]), true, stop);
}

// The check of the physics floor: the stopped iteration's results against
// the entry's over the state (each relative to its largest magnitude over
// the state); a status that differs counts as infinite.
double stopped_deviation(const State& s, EntryFn entry) {
  const std::size_t n = s.outputs;
  constexpr std::size_t status = output_index("kvo_eq", "status");
  std::vector<double> exact(n * s.calls()), stopped(n * s.calls());
  for (std::size_t i = 0; i < s.calls(); ++i) {
    const double* in = &s.vectors[i * s.inputs];
    entry(in, nullptr, &exact[i * n]);
    const ec::Vec<14> out = solved(in, physics_stop).out;
    std::copy(out.begin(), out.end(), stopped.begin() + static_cast<std::ptrdiff_t>(i * n));
  }
  double worst = 0;
  for (std::size_t k = 0; k < n; ++k) {
    double scale = 0;
    for (std::size_t i = 0; i < s.calls(); ++i) scale = std::max(scale, std::abs(exact[i * n + k]));
    for (std::size_t i = 0; i < s.calls(); ++i) {
      const double a = stopped[i * n + k], b = exact[i * n + k];
      const double d = k == status ? (a == b ? 0 : INFINITY) : std::abs(a - b) / (scale > 0 ? scale : 1);
      worst = std::max(worst, std::isnan(d) ? INFINITY : d);
    }
  }
  return worst;
}

}  // namespace

Floor fuel_air_equilibrium(const State& s) {
  if (s.entry != "kvo_eq") return {};
  PerCall<Steps>& steps = keep<PerCall<Steps>>();
  PerCall<Steps>& physics_steps = keep<PerCall<Steps>>();
  for (std::size_t i = 0; i < s.calls(); ++i) {
    const double* in = &s.vectors[i * s.inputs];
    const auto r = solved(in, 0);
    steps.count.push_back({r.bracket_steps, r.newton_steps, r.computed});
    const auto p = solved(in, physics_stop);
    physics_steps.count.push_back({p.bracket_steps, p.newton_steps, p.computed});
  }
  return Floor(kvo_eq_floor, "log, 7 pow, sqrt, 11 divisions; the O2 search; per iteration computed 3 sqrt, 20 divisions",
               &steps)
      .with_physics(kvo_eq_floor, "as the bits floor, the iteration stopped at relative corrections of 1e-6",
                    &physics_steps, physics_tolerance, stopped_deviation);
}

}  // namespace ecbench::floors
