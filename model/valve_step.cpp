#include "model/valve_step.h"

#include <cmath>

#include "model/units.h"

namespace ec::model {

namespace {

// One open valve of the end solve: m = c + tK y.
struct EndValve {
  bool open = false;
  double c = 0, tK = 0;
  double dp_H = 0;  // Pa, the drop at Heun's end of the step
  double m_H = 0;   // kg/s, Heun's mean of its two stages
};

// A valve from a to b at the step's start (0), the prediction and Heun's end
// (H), with its stage flows f1, f2 and a_vv, what a kilogram through it does
// to its own drop.
struct ValveStages {
  const Gas &a0, &b0, &a, &b, &aH, &bH;
  const Flow &f1, &f2;
  const FlowLimit &l1, &l2;
};

EndValve end_valve(const ValveStages& v, double a_vv, double dt) {
  EndValve e;
  const double dp0 = v.a0.p - v.b0.p, dp = v.a.p - v.b.p;
  double K = 0;
  if (dp != 0 && v.l2.mdot != 0) {
    K = std::fabs(v.l2.mdot) / std::sqrt(std::fabs(dp));
  } else if (dp0 != 0 && v.l1.mdot != 0) {
    K = std::fabs(v.l1.mdot) / std::sqrt(std::fabs(dp0));
  } else {
    return e;
  }
  const double lh = dp == 0 || v.l2.mdot == 0 ? 1e30 : a_vv * dt * std::fabs(v.l2.mdot) / (2 * std::fabs(dp));
  const double theta = 0.5 + (theta_stiff - 0.5) * lh / (1 + lh);
  e.open = true;
  e.c = (1 - theta) * v.l1.mdot;
  e.tK = theta * K;
  e.dp_H = v.aH.p - v.bH.p;
  e.m_H = 0.5 * (v.f1.m + v.f2.m);
  return e;
}

// One valve alone: with u = tK y and x = D - h a c - h a u = D' - h a u,
// u = tK sgn(x) sqrt|x| gives u = sgn(D') 2 q |D'| / (q h a + sqrt((q h a)^2 + 4 q |D'|)), q = tK^2.
double solve_end_flow(const EndValve& v, double a, double dt) {
  const double Dp = v.dp_H + dt * a * (v.m_H - v.c);
  const double q = v.tK * v.tK, b = q * dt * a;
  return v.c + std::copysign(2 * q * std::fabs(Dp) / (b + std::sqrt(b * b + 4 * q * std::fabs(Dp))), Dp);
}

// Newton's method on y|y| - D + h A (c + tK y) = 0 over the open valves; the
// flows m = c + tK y.
std::array<double, 2> solve_end_flows(const std::array<EndValve, 2>& v, const double A[2][2], double dt) {
  if (!v[1].open) return {solve_end_flow(v[0], A[0][0], dt), 0.0};
  if (!v[0].open) return {0.0, solve_end_flow(v[1], A[1][1], dt)};
  std::array<double, 2> D{}, y{};
  for (int u = 0; u < 2; ++u) {
    if (!v[u].open) continue;
    D[u] = v[u].dp_H;
    for (int w = 0; w < 2; ++w) D[u] += v[w].open ? dt * A[u][w] * v[w].m_H : 0.0;
    y[u] = std::copysign(std::sqrt(std::fabs(v[u].dp_H)), v[u].dp_H);
  }
  for (int it = 0; it < 30; ++it) {
    std::array<double, 2> G{};
    double J[2][2] = {{1, 0}, {0, 1}};
    for (int u = 0; u < 2; ++u) {
      if (!v[u].open) continue;
      G[u] = y[u] * std::fabs(y[u]) - D[u];
      J[u][u] = 2 * std::fabs(y[u]);
      for (int w = 0; w < 2; ++w) {
        if (!v[w].open) continue;
        G[u] += dt * A[u][w] * (v[w].c + v[w].tK * y[w]);
        J[u][w] += dt * A[u][w] * v[w].tK;
      }
    }
    const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    const double d0 = (G[0] * J[1][1] - J[0][1] * G[1]) / det;
    const double d1 = (J[0][0] * G[1] - J[1][0] * G[0]) / det;
    y[0] -= d0;
    y[1] -= d1;
    if (std::fabs(d0) + std::fabs(d1) < 1e-9 * (1 + std::fabs(y[0]) + std::fabs(y[1]))) break;
  }
  return {v[0].open ? v[0].c + v[0].tK * y[0] : 0.0, v[1].open ? v[1].c + v[1].tK * y[1] : 0.0};
}

// The end flow m from a to b less Heun's mean of the stage flows f1 and f2.
// It carries the enthalpy per kilogram of the side it comes from, h = (U +
// pV)/m, and the burnt-fuel share of a stage flow in its direction (the
// library's, from the upstream gas's fuel parameter; the end's first), else
// that side's mf/m.
Flow extra_flow(double m, const Gas& a, const Gas& b, const Flow& f1, const Flow& f2) {
  const Gas& src = m >= 0 ? a : b;
  double x_mf = src.mf / src.m;
  if (f2.m != 0 && (f2.m > 0) == (m >= 0)) {
    x_mf = f2.mf / f2.m;
  } else if (f1.m != 0 && (f1.m > 0) == (m >= 0)) {
    x_mf = f1.mf / f1.m;
  }
  const double h = (src.U + src.p * src.V) / src.m;
  return {m - 0.5 * (f1.m + f2.m), m * x_mf - 0.5 * (f1.mf + f2.mf), m * h - 0.5 * (f1.H + f2.H)};
}

bool valve_open(const StageAngle& a) { return a.here.area_in > 0 || a.here.area_ex > 0; }

}  // namespace

double pressure_rate(const Gas& g, double dm, double dU) {
  return (charge_kappa - 1) / g.V * (dU - g.U / g.m * dm) + g.p / g.m * dm;
}

State heun_end_state(const Stepper& s, const StageAngles& start, const StageAngles& end, const State& pred,
                     const Derivative& d1, const Derivative& d2, const State& heun) {
  State H = heun;
  const double dt = s.dt;
  // a plenum from its prediction: p_H = p_pred + h/2 dp/dt(r2 - r1)
  const auto plenum = [dt](Gas& h, const Gas& p, const Rates& r1, const Rates& r2) {
    h.p = p.p + 0.5 * dt * pressure_rate(p, r2.m - r1.m, r2.U - r1.U);
    h.T = p.T * h.p / p.p;
    h.x = p.x;
  };
  plenum(H.im, pred.im, d1.im, d2.im);
  plenum(H.em, pred.em, d1.em, d2.em);
  if (H.manifolds == 2) plenum(H.em2, pred.em2, d1.em2, d2.em2);
  for (int j = 0; j < H.n; ++j) {
    H.cyl[j].V = end[j].here.V;
    if (valve_open(start[j]) || valve_open(end[j])) evaluate(s.setup.gas_context, H.cyl[j]);
  }
  return H;
}

EndFlows end_flows(const Stepper& s, const StageAngles& start, const StageAngles& end, const State& pred,
                   const Derivative& d1, const Derivative& d2, const State& H) {
  EndFlows e;
  const State& st = s.state;
  for (int j = 0; j < st.n; ++j) {
    const AngleData &a0 = start[j].here, &a1 = end[j].here;
    const bool in = a0.area_in > 0 && a1.area_in > 0, ex = a0.area_ex > 0 && a1.area_ex > 0;
    // a valve that opens or shuts within the step keeps Heun's flows
    if ((a0.area_in > 0) != in || (a0.area_ex > 0) != ex || (!in && !ex)) continue;
    const bool second = s.cyls[j].manifold == 1;
    const Gas& em0 = second ? st.em2 : st.em;
    const Gas& em = second ? pred.em2 : pred.em;
    const Gas& emH = second ? H.em2 : H.em;
    const Gas& c = H.cyl[j];
    const std::array<double, 2> s_in = inflow_inverse_capacities(H.im, c), s_ex = inflow_inverse_capacities(c, emH);
    // A[u][w]: the fall of drop u per kilogram through valve w
    const double A[2][2] = {{s_in[0] + s_in[1], -s_ex[0]}, {-s_in[1], s_ex[0] + s_ex[1]}};
    const ValveFlows &f1 = d1.valves[j], &f2 = d2.valves[j];
    std::array<EndValve, 2> v;
    if (in) {
      v[0] = end_valve({st.im, st.cyl[j], pred.im, pred.cyl[j], H.im, c, f1.in, f2.in, f1.in_limit, f2.in_limit},
                       A[0][0], s.dt);
    }
    if (ex) {
      v[1] = end_valve({st.cyl[j], em0, pred.cyl[j], em, c, emH, f1.ex, f2.ex, f1.ex_limit, f2.ex_limit}, A[1][1],
                       s.dt);
    }
    if (!v[0].open && !v[1].open) continue;
    const std::array<double, 2> m = solve_end_flows(v, A, s.dt);
    if (v[0].open) e.extra[j][0] = extra_flow(m[0], H.im, c, f1.in, f2.in);
    if (v[1].open) e.extra[j][1] = extra_flow(m[1], c, emH, f1.ex, f2.ex);
    e.dp_cyl[j] = s.dt * (s_in[1] * e.extra[j][0].m - s_ex[0] * e.extra[j][1].m);
  }
  return e;
}

void apply_end_flows(const Stepper& s, const EndFlows& e, const StageAngles& start, const StageAngles& end,
                     const State& pred, const State& heun_end, State& next, Books& books, RunTotals& totals,
                     StepOutcome& o) {
  const double dt = s.dt;
  for (int j = 0; j < next.n; ++j) {
    if (!valve_open(start[j]) && !valve_open(end[j])) continue;
    const Flow &fin = e.extra[j][0], &fex = e.extra[j][1];
    Gas& em = s.cyls[j].manifold == 1 ? next.em2 : next.em;
    next.im = advanced(next.im, {-fin.m, -fin.mf, -fin.H}, dt);
    next.cyl[j] = advanced(next.cyl[j], {fin.m - fex.m, fin.mf - fex.mf, fin.H - fex.H}, dt);
    em = advanced(em, {fex.m, fex.mf, fex.H}, dt);
    o.mdot_in[j] += fin.m;
    o.mdot_ex[j] += fex.m;
    books.H_intake_valves += dt * fin.H;
    books.H_exhaust_valves += dt * fex.H;
    const int number = s.cyls[j].number;
    if (number == 1) {
      books.air_cyl1 += dt * (fin.m - fin.mf);
      totals.air += dt * (fin.m - fin.mf);
    }
    // the corrector's p dV/dt at the pressure the step ends at
    const double p_end = heun_end.cyl[j].p + e.dp_cyl[j];
    const double w = 0.5 * dt * (p_end - pred.cyl[j].p) * end[j].here.dV_dtheta * s.setup.crank_deg_per_s;
    next.cyl[j].U -= w;
    books.work += w;
    books.work_of(number) += w;
    totals.work += w;
  }
}

}  // namespace ec::model
