#include "simulate_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace ec::simulate {

namespace {

constexpr double pi = std::numbers::pi;

// Calls an entry point with its input vector and returns its outputs.
template <std::size_t NOut, std::size_t NIn>
std::array<double, NOut> call(EntryFn entry, const std::array<double, NIn>& in) {
  std::array<double, NOut> out{};
  entry(in.data(), nullptr, out.data());
  return out;
}

// ---------------------------------------------------------------- geometry

struct Geometry {
  double piston_area = 0;   // m2
  double displacement = 0;  // m3 per cylinder
  double clearance = 0;     // m3
  double crank_radius = 0;  // m
  double rod = 0;           // m
  double bore = 0;          // m
  double mean_piston_speed = 0;  // m/s
};

Geometry geometry(const EngineConfig& c) {
  Geometry g;
  g.bore = c.bore;
  g.piston_area = pi / 4 * c.bore * c.bore;
  g.displacement = g.piston_area * c.stroke;
  g.clearance = g.displacement / (c.compression_ratio - 1);
  g.crank_radius = 0.5 * c.stroke;
  g.rod = c.con_rod;
  // S_p = 2 S n / 60
  g.mean_piston_speed = 2 * c.stroke * c.speed_rpm / 60;
  return g;
}

// Piston distance from top dead centre at crank angle theta (deg, 0 = TDC):
// s = r (1 - cos theta) + l - sqrt(l^2 - r^2 sin^2 theta)
double piston_travel(const Geometry& g, double theta_deg) {
  const double th = theta_deg * pi / 180;
  const double r = g.crank_radius, l = g.rod;
  const double sn = std::sin(th);
  return r * (1 - std::cos(th)) + l - std::sqrt(l * l - r * r * sn * sn);
}

double cylinder_volume(const Geometry& g, double theta_deg) {
  return g.clearance + g.piston_area * piston_travel(g, theta_deg);
}

// ------------------------------------------------------------------ gases

// A gas volume: its conserved contents and the state th_mEV gives for them.
struct Gas {
  double m = 0, mf = 0, U = 0, V = 0;  // kg, kg of burnt fuel, J, m3
  double p = 0, T = 0, x = 0;          // from th_mEV
};

// Changes to a volume's contents collected over one step.
struct Change {
  double m = 0, mf = 0, U = 0;
};

// Moves mass dm with fuel part dmf and energy dH from one volume to the
// other: the same values leave one and enter the other.
void transfer(Change& from, Change& to, double dm, double dmf, double dH) {
  from.m -= dm;
  from.mf -= dmf;
  from.U -= dH;
  to.m += dm;
  to.mf += dmf;
  to.U += dH;
}

struct Context {
  const EngineConfig& c;
  const Library& lib;
  FuelFigures fuel;
  Geometry geo;
  double mode = 0;
  double dt = 0;       // s per step
  double omega = 0;    // crank speed, rad/s
};

void evaluate(const Context& k, Gas& g) {
  const auto s = call<3>(k.lib.th_mEV, std::array<double, 6>{g.m, g.mf, g.U, g.V, k.mode, k.fuel.fs});
  g.p = s[0];
  g.T = s[1];
  g.x = s[2];
}

struct Props {
  double R = 0, u = 0, h = 0, cp = 0, kappa = 0;
};

Props props(const Context& k, double p, double T, double x, double mode) {
  const auto o = call<14>(k.lib.th_PT, std::array<double, 4>{p, T, x, mode});
  return {o[6], o[3], o[4], o[1], o[7]};
}

// A volume filled with gas of fuel parameter x at p and T.
Gas fill(const Context& k, double p, double T, double x, double V) {
  const Props pr = props(k, p, T, x, k.mode);
  Gas g;
  g.V = V;
  g.m = p * V / (pr.R * T);
  // fuel share of the mass: mf / m = x fs / (1 + x fs)
  g.mf = g.m * x * k.fuel.fs / (1 + x * k.fuel.fs);
  g.U = g.m * pr.u;
  return g;
}

// 1/C for a volume, C = dm/dp of isentropic filling = m / (kappa p).
double inverse_capacity(const Gas& g) {
  constexpr double kappa = 1.35;
  return kappa * g.p / g.m;
}

// Mass that would bring two volumes to equal pressure, to linear order.
// Flows are limited to it over one step: near top dead centre the cylinder
// is so small that an explicit step would otherwise overshoot.
double equalising_mass(double pa, double pb, double inv_ca, double inv_cb) {
  return std::fabs(pa - pb) / (inv_ca + inv_cb);
}

struct FlowStep {
  double dm = 0, dmf = 0, dH = 0;  // from side a to side b over the step
};

// Flow through a valve of effective area A from kvo_valve, over one step.
FlowStep valve_step(const Context& k, const Gas& a, const Gas& b, double area) {
  if (area <= 0) return {};
  const auto o = call<6>(k.lib.kvo_valve,
                         std::array<double, 9>{a.p, b.p, a.x, b.x, a.T, b.T, area, k.mode, k.fuel.fs});
  const double mdot = o[0];
  if (mdot == 0) return {};
  double dm = mdot * k.dt;
  const double limit = equalising_mass(a.p, b.p, inverse_capacity(a), inverse_capacity(b));
  if (std::fabs(dm) > limit) dm = std::copysign(limit, dm);
  const double share = dm / mdot;
  return {dm, o[2] * share, o[4] * share};
}

// Sum of the scan areas at theta and one cycle either side, so that a scan
// window given in any 720-degree span of angles is found.
double valve_area(EntryFn entry, double theta) {
  double area = 0;
  for (double shift : {-720.0, 0.0, 720.0}) {
    area += call<1>(entry, std::array<double, 1>{theta + shift})[0];
  }
  return area;
}

// ---------------------------------------------------------------- cylinder

struct Cylinder {
  int number = 1;        // 1..4
  double offset = 0;     // deg: cylinder angle = engine angle - offset
  Gas gas;
  // Woschni reference state at intake valve closing
  bool have_ref = false;
  double p_ref = 0, V_ref = 0, T_ref = 0;
  bool intake_was_open = false;
  // kvo_rohr2 state carried by the host
  double phase = 0, soc = 0;
  std::array<double, 9> wiebe{};
  double work_cycle = 0;  // J, this cycle
};

double local_angle(double engine_angle, double offset) {
  double a = std::fmod(engine_angle - offset, 720.0);
  if (a < 0) a += 720.0;
  return a;
}

// Woschni heat transfer coefficient, W/(m2 K):
// h = 3.26 B^-0.2 p^0.8 T^-0.55 w^0.8 (p in kPa),
// w = C1 S_p + C2 (V_d T_r / (p_r V_r)) (p - p_mot), p_mot = p_r (V_r / V)^1.35
double woschni(const Context& k, const Cylinder& cyl, bool closed, double theta) {
  const Gas& g = cyl.gas;
  const double C1 = closed ? 2.28 : 6.18;
  double w = C1 * k.geo.mean_piston_speed;
  if (closed && cyl.have_ref && theta >= k.c.injection_start) {
    const double C2 = 3.24e-3;
    const double p_mot = cyl.p_ref * std::pow(cyl.V_ref / g.V, 1.35);
    w += C2 * (k.geo.displacement * cyl.T_ref / (cyl.p_ref * cyl.V_ref)) * std::max(0.0, g.p - p_mot);
  }
  return 3.26 * std::pow(k.geo.bore, -0.2) * std::pow(g.p / 1000, 0.8) * std::pow(g.T, -0.55) *
         std::pow(w, 0.8);
}

// Chamber surface: head and piston crown plus the exposed liner.
double wall_area(const Geometry& g, double theta) {
  const double clearance_height = g.clearance / g.piston_area;
  return 2 * g.piston_area + pi * g.bore * (clearance_height + piston_travel(g, theta));
}

// Heat-release rate of one cylinder, J/s, from the chosen entry point.
double release_rate(const Context& k, Cylinder& cyl, double theta, double Q) {
  const Gas& g = cyl.gas;
  if (k.c.combustion == Combustion::rohr) {
    const auto o = call<4>(k.lib.kvo_rohr,
                           std::array<double, 17>{double(cyl.number), 0, 0, k.c.injection_start, theta, g.p, g.T,
                                                  0, 0, 0, 0, k.omega, Q, 1, double(k.c.rohr_shape), k.c.rohr_c,
                                                  k.c.rohr_d});
    return o[0];
  }
  std::array<double, 21> in{4, k.c.injection_start, theta, g.p, g.T, k.omega, Q, 1, 0,
                            double(k.c.rohr2_set), cyl.phase, cyl.soc};
  std::copy(cyl.wiebe.begin(), cyl.wiebe.end(), in.begin() + 12);
  const auto o = call<13>(k.lib.kvo_rohr2, in);
  cyl.phase = o[2];
  cyl.soc = o[3];
  std::copy(o.begin() + 4, o.end(), cyl.wiebe.begin());
  return o[0];
}

// ------------------------------------------------------- compressor map

bool inside(const MapRange& map, double speed, double ratio) {
  const auto& z = map.speeds;
  if (z.empty() || speed < z.front() || speed > z.back()) return false;
  std::size_t i = 1;
  while (i < z.size() && z[i] < speed) ++i;
  if (i == z.size()) i = z.size() - 1;
  const std::size_t j = i - (i > 0 ? 1 : 0);
  const double w = z[i] > z[j] ? (speed - z[j]) / (z[i] - z[j]) : 0.0;
  const double lo = map.line_ratio_min[j] + w * (map.line_ratio_min[i] - map.line_ratio_min[j]);
  const double hi = map.line_ratio_max[j] + w * (map.line_ratio_max[i] - map.line_ratio_max[j]);
  return ratio >= lo && ratio <= hi;
}

// -------------------------------------------------------------- the books

struct Totals {
  double m_compressor = 0, m_turbine = 0, m_turbine_air = 0, m_fuel = 0;
  double work = 0, wall_heat = 0, H_exhaust_valves = 0, H_intake_valves = 0, fuel_energy = 0;
  double cooler_heat = 0;
  double sum_boost = 0, sum_T_intake = 0, sum_p_exhaust = 0, sum_T_exhaust = 0, sum_rpm = 0;
  double sum_flow_corr = 0, sum_speed_corr = 0, sum_T2 = 0;
  double H_compressor_rise = 0;  // J, sum of mdot (h2 - h1) dt
  double H_turbine_drop = 0;     // J, sum of mdot (ha - hb) dt
  double turbine_work = 0, compressor_work = 0;
  double T1_peak = 0, x_at_T1_peak = 0;
  long steps = 0;
};

double total_mass(const std::vector<Cylinder>& cyls, const Gas& im, const Gas& em) {
  double m = im.m + em.m;
  for (const auto& c : cyls) m += c.gas.m;
  return m;
}

bool sound(const Gas& g) {
  return g.m > 0 && std::isfinite(g.U) && std::isfinite(g.p) && g.p > 0 && g.T > 50 && g.T < 6000;
}

// Settled: IMEP and turbocharger speed each changed by no more than the
// tolerance from one cycle to the next, over the last `settle_run` cycle
// changes, so that one quiet cycle in a slow drift does not end the run.
constexpr std::size_t settle_run = 3;

bool settled(const std::vector<CycleFigures>& cs, double tolerance) {
  if (cs.size() < settle_run + 2) return false;  // the first cycle starts from guesses
  for (std::size_t i = cs.size() - settle_run; i < cs.size(); ++i) {
    const auto& a = cs[i - 1];
    const auto& b = cs[i];
    if (!(std::fabs(b.imep - a.imep) <= tolerance * std::fabs(b.imep))) return false;
    if (!(std::fabs(b.turbo_rpm - a.turbo_rpm) <= tolerance * b.turbo_rpm)) return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ public parts

LibraryResult resolve_library(const EntryLookup& lookup) {
  LibraryResult r;
  Library& l = r.library;
  const std::pair<const char*, EntryFn*> wanted[] = {
      {"th_PT", &l.th_PT},         {"th_mEV", &l.th_mEV},         {"kvo_eq", &l.kvo_eq},
      {"kvo_rohr", &l.kvo_rohr},   {"kvo_rohr2", &l.kvo_rohr2},   {"kvo_comres", &l.kvo_comres},
      {"kvo_turbin", &l.kvo_turbin}, {"kvo_valai", &l.kvo_valai}, {"kvo_valae", &l.kvo_valae},
      {"kvo_valve", &l.kvo_valve}, {"kvo_NOPC", &l.kvo_NOPC},     {"kvo_mip", &l.kvo_mip},
      {"kvo_pfimax", &l.kvo_pfimax}, {"kvo_tfimax", &l.kvo_tfimax},
  };
  for (const auto& [name, slot] : wanted) {
    *slot = lookup(name);
    if (!*slot) {
      r.error = std::string("the library does not export ") + name;
      return r;
    }
  }
  return r;
}

FuelFigures fuel_figures(const EngineConfig& c) {
  // Atomic masses, kg/kmol
  constexpr double M_C = 12.011, M_H = 1.008, M_O = 15.999, M_N = 14.007, M_Ar = 39.948;
  constexpr double M_O2 = 2 * M_O, M_N2 = 2 * M_N, M_H2O = 2 * M_H + M_O;
  FuelFigures f;
  f.molar_mass = c.fuel_C * M_C + c.fuel_H * M_H + c.fuel_O * M_O + c.fuel_N * M_N;
  // O2 for complete combustion to CO2 and H2O: o = C + H/4 - O/2
  f.o2_demand = c.fuel_C + 0.25 * c.fuel_H - 0.5 * c.fuel_O;
  // air per mole of O2: 1 O2 + n_N2 N2 + n_Ar Ar
  const double air_per_o2 = M_O2 + c.air_N2_per_O2 * M_N2 + c.air_Ar_per_O2 * M_Ar;
  f.afr_stoich = f.o2_demand * air_per_o2 / f.molar_mass;
  f.fs = 1 / f.afr_stoich;
  // Higher heating value from the elemental mass percentages (Channiwala and
  // Parikh): HHV [MJ/kg] = 0.3491 C + 1.1783 H - 0.1034 O - 0.0151 N
  const double wC = 100 * c.fuel_C * M_C / f.molar_mass, wH = 100 * c.fuel_H * M_H / f.molar_mass;
  const double wO = 100 * c.fuel_O * M_O / f.molar_mass, wN = 100 * c.fuel_N * M_N / f.molar_mass;
  f.hhv = (0.3491 * wC + 1.1783 * wH - 0.1034 * wO - 0.0151 * wN) * 1e6;
  // LHV = HHV - m_H2O h_fg: H/2 mol water per mol fuel, h_fg = 2.442 MJ/kg at 25 C
  const double water = 0.5 * c.fuel_H * M_H2O / f.molar_mass;
  f.lhv = f.hhv - water * 2.442e6;
  return f;
}

std::optional<MapRange> read_map_range(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  // One read statement: `count` values from the next lines, the rest of
  // its last line skipped; commas count as blanks.
  auto statement = [&in](std::size_t count) -> std::optional<std::vector<double>> {
    std::vector<double> values;
    std::string line;
    while (values.size() < count && std::getline(in, line)) {
      std::replace(line.begin(), line.end(), ',', ' ');
      std::replace(line.begin(), line.end(), 'D', 'E');
      std::replace(line.begin(), line.end(), 'd', 'e');
      std::istringstream words(line);
      std::string w;
      while (values.size() < count && words >> w) {
        try {
          std::size_t used = 0;
          values.push_back(std::stod(w, &used));
          if (used != w.size()) return std::nullopt;
        } catch (...) {
          return std::nullopt;
        }
      }
    }
    if (values.size() < count) return std::nullopt;
    return values;
  };
  const auto nl = statement(1);
  if (!nl || (*nl)[0] < 1) return std::nullopt;
  MapRange map;
  for (int line = 0; line < static_cast<int>((*nl)[0]); ++line) {
    const auto head = statement(2);
    if (!head || (*head)[1] < 1) return std::nullopt;
    double lo = 1e300, hi = -1e300;
    for (int p = 0; p < static_cast<int>((*head)[1]); ++p) {
      const auto point = statement(2);
      if (!point) return std::nullopt;
      lo = std::min(lo, (*point)[0]);
      hi = std::max(hi, (*point)[0]);
    }
    map.speeds.push_back((*head)[0]);
    map.line_ratio_min.push_back(lo);
    map.line_ratio_max.push_back(hi);
    map.ratio_max = std::max(map.ratio_max, hi);
  }
  map.speed_min = map.speeds.front();
  map.speed_max = map.speeds.back();
  return map;
}

RunResult run_engine(const EngineConfig& c, const Library& lib, const CycleReport& report) {
  RunResult result;
  Context k{c, lib, fuel_figures(c), geometry(c), double(c.gas_mode), 0, 0};
  result.fuel = k.fuel;
  k.omega = 2 * pi * c.speed_rpm / 60;
  k.dt = c.crank_step / (6 * c.speed_rpm);  // deg / (deg/s), 6 n deg/s
  const int z = c.cylinders;
  const long steps_per_cycle = std::lround(720.0 / c.crank_step);
  result.map = read_map_range("komdat.dat");

  // Energy the fuel brings in per kg: the enthalpy that makes burning at
  // 298.15 K and constant pressure release exactly the lower heating value,
  // e_f = (1 + 1/fs) h(298.15, x=1) - h(298.15, x=0)/fs + LHV,
  // in the property scale of the chosen mode.
  const double h_air_ref = props(k, 1e5, 298.15, 0, k.mode).h;
  const double h_burnt_ref = props(k, 1e5, 298.15, 1, k.mode).h;
  const double e_fuel = (1 + 1 / k.fuel.fs) * h_burnt_ref - h_air_ref / k.fuel.fs + k.fuel.lhv;
  const double fuel_mass = c.fuel_mass_mg * 1e-6;
  const double Q_event = fuel_mass * k.fuel.lhv;  // J released per cylinder and cycle

  // Start: manifolds at their start states; cylinders filled from the
  // intake manifold and compressed or expanded polytropically from BDC.
  const double theta0 = 360.0;
  Gas im = fill(k, c.initial_intake_pressure, c.initial_intake_temperature, 0, c.intake_manifold_volume);
  Gas em = fill(k, c.initial_exhaust_pressure, c.initial_exhaust_temperature, 0.5, c.exhaust_manifold_volume);
  evaluate(k, im);
  evaluate(k, em);
  std::vector<Cylinder> cyls(z);
  const double V_bdc = k.geo.clearance + k.geo.displacement;
  for (int j = 0; j < z; ++j) {
    Cylinder& cyl = cyls[j];
    cyl.number = c.firing_order[j];
    cyl.offset = 720.0 * j / z;
    const double th = local_angle(theta0, cyl.offset);
    const double V = cylinder_volume(k.geo, th);
    double p = c.initial_intake_pressure, T = c.initial_intake_temperature, x = 0;
    if (th >= 180 && th <= 540) {
      // p = p_im (V_bdc / V)^1.35, T = T_im (V_bdc / V)^0.35
      p *= std::pow(V_bdc / V, 1.35);
      T *= std::pow(V_bdc / V, 0.35);
    } else if (th > 540) {
      p = c.initial_exhaust_pressure;
      T = c.initial_exhaust_temperature;
      x = 0.5;
    }
    cyl.gas = fill(k, p, T, x, V);
  }

  double turbo_omega = c.turbo_speed_rpm * pi / 30;
  const Props ambient = props(k, c.ambient_pressure, c.ambient_temperature, 0, k.mode);
  double T2 = c.ambient_temperature + 80;  // compressor delivery temperature, refined by Newton steps
  double work_total = 0, air_cyl1 = 0;
  double mass_at_cycle_start = total_mass(cyls, im, em);
  Totals tot;
  std::vector<Sample> trace;
  trace.reserve(steps_per_cycle);
  std::vector<Change> d_cyl(z);  // changes of each cylinder in one step
  const auto start = std::chrono::steady_clock::now();

  for (long step = 0;; ++step) {
    const double theta_engine = theta0 + step * c.crank_step;
    evaluate(k, im);
    evaluate(k, em);
    for (auto& cyl : cyls) evaluate(k, cyl.gas);
    bool healthy = sound(im) && sound(em);
    for (const auto& cyl : cyls) healthy = healthy && sound(cyl.gas);
    if (!healthy) {
      std::ostringstream msg;
      msg << "the simulation diverged in cycle " << result.cycles.size() + 1 << " at " << theta_engine
          << " deg (intake " << im.p << " Pa, exhaust " << em.p << " Pa";
      for (const auto& cyl : cyls) msg << ", cylinder " << cyl.number << " " << cyl.gas.p << " Pa " << cyl.gas.T << " K";
      msg << ")";
      result.error = msg.str();
      break;
    }

    // Cycle trackers, fed with the state at this angle.
    const Cylinder& c1 = *std::find_if(cyls.begin(), cyls.end(), [](const Cylinder& y) { return y.number == 1; });
    const double theta1 = local_angle(theta_engine, c1.offset);
    const double theta_rad = theta_engine * pi / 180;
    const double work_last = call<1>(lib.kvo_mip, std::array<double, 2>{theta_rad, work_total})[0];
    const double air_last = call<1>(lib.kvo_NOPC, std::array<double, 2>{theta_rad, air_cyl1})[0];
    const auto pmax = call<2>(lib.kvo_pfimax, std::array<double, 3>{double(step), theta1, c1.gas.p});
    const auto tmax = call<2>(lib.kvo_tfimax, std::array<double, 3>{double(step), theta1, c1.gas.T});

    if (step > 0 && step % steps_per_cycle == 0) {
      CycleFigures f;
      f.cycle = static_cast<int>(result.cycles.size()) + 1;
      f.imep = work_last / (z * k.geo.displacement);
      for (int cyl = 1; cyl <= 4; ++cyl) {
        for (auto& y : cyls) {
          if (y.number == cyl) f.imep_cyl.push_back(y.work_cycle / k.geo.displacement);
        }
      }
      f.p_max = pmax[0];
      f.p_max_angle = pmax[1];
      f.T_max = tmax[0];
      f.T_max_angle = tmax[1];
      f.trapped_air = air_last;
      f.afr = fuel_mass > 0 ? air_last / fuel_mass : 0;
      f.lambda = f.afr * k.fuel.fs;
      const double phi = tot.x_at_T1_peak;
      const auto eq = call<14>(lib.kvo_eq, std::array<double, 7>{f.p_max, f.T_max, phi, c.fuel_H, c.fuel_C,
                                                                c.fuel_N, c.fuel_O});
      f.no_ppm = eq[6] * 1e6;
      f.no_status = static_cast<int>(eq[13]);
      const double n = static_cast<double>(tot.steps);
      f.boost = tot.sum_boost / n;
      f.T_intake = tot.sum_T_intake / n;
      f.p_exhaust = tot.sum_p_exhaust / n;
      f.T_exhaust = tot.sum_T_exhaust / n;
      f.turbo_rpm = tot.sum_rpm / n;
      f.m_compressor = tot.m_compressor;
      f.m_turbine = tot.m_turbine;
      f.m_turbine_air = tot.m_turbine_air;
      f.m_fuel = tot.m_fuel;
      f.work = tot.work;
      f.wall_heat = tot.wall_heat;
      // Rise of the enthalpy flow through the valves, referred to fuel and
      // air at 298.15 K: the burnt fuel's share of the product enthalpy at
      // that state, (e_f - LHV) per kg of fuel, is taken off, so the balance
      // reads the same in both property scales (mode 1 holds formation
      // enthalpies).
      f.exhaust_enthalpy_rise = tot.H_exhaust_valves - tot.H_intake_valves - tot.m_fuel * (e_fuel - k.fuel.lhv);
      f.fuel_energy = tot.fuel_energy;
      f.cooler_heat = tot.cooler_heat;
      const double mass_now = total_mass(cyls, im, em);
      f.mass_residual = (mass_now - mass_at_cycle_start) - (tot.m_compressor - tot.m_turbine + tot.m_fuel);
      mass_at_cycle_start = mass_now;
      // Operating points of the compressor and the turbine, from cycle means.
      const double cycle_time = n * k.dt;
      f.compressor_ratio = f.boost / c.ambient_pressure;
      f.compressor_speed_corr = tot.sum_speed_corr / n;
      f.compressor_flow_corr = tot.sum_flow_corr / n;
      f.compressor_mdot = tot.m_compressor / cycle_time;
      f.compressor_T_out = tot.sum_T2 / n;
      f.compressor_power = tot.compressor_work / cycle_time;
      f.turbine_power = tot.turbine_work / cycle_time;
      if (tot.m_compressor > 0 && tot.H_compressor_rise > 0) {
        // isentropic rise from the ambient state to the boost pressure
        const double T2s = c.ambient_temperature *
                           std::pow(f.compressor_ratio, (ambient.kappa - 1) / ambient.kappa);
        const double dh_s = props(k, f.boost, T2s, 0, 0).h - props(k, c.ambient_pressure, c.ambient_temperature, 0, 0).h;
        f.compressor_eff = dh_s / (tot.H_compressor_rise / tot.m_compressor);
      }
      f.turbine_ratio = f.p_exhaust / c.ambient_pressure;
      f.turbine_mdot = tot.m_turbine / cycle_time;
      if (tot.m_turbine > 0 && f.turbine_ratio > 1) {
        const double x_em = em.x;
        const Props in_t = props(k, f.p_exhaust, f.T_exhaust, x_em, k.mode);
        // T_s = T_a (p_b / p_a)^((kappa - 1) / kappa)
        const double Ts = f.T_exhaust * std::pow(1 / f.turbine_ratio, (in_t.kappa - 1) / in_t.kappa);
        const double dh_s = in_t.h - props(k, c.ambient_pressure, Ts, x_em, k.mode).h;
        f.turbine_eff = (tot.H_turbine_drop / tot.m_turbine) / dh_s;
        // sigma = r omega / sqrt(2 dh_s)
        f.turbine_bsr = c.turbine_radius * (f.turbo_rpm * pi / 30) / std::sqrt(2 * dh_s);
      }
      f.inside_map = result.map && inside(*result.map, f.compressor_speed_corr, f.compressor_ratio);
      result.cycles.push_back(f);
      result.trace.swap(trace);
      trace.clear();
      if (report) report(f);

      if (settled(result.cycles, c.settle_tolerance)) {
        result.settled = true;
        break;
      }
      if (static_cast<int>(result.cycles.size()) >= c.max_cycles) break;
      tot = Totals{};
      for (auto& y : cyls) y.work_cycle = 0;
    }

    // ---- flows of this step
    Change d_im, d_em;
    d_cyl.assign(z, Change{});
    Sample sample;
    sample.angle = theta1;
    double hrr1 = 0, mdot_in1 = 0, mdot_ex1 = 0;
    for (int j = 0; j < z; ++j) {
      Cylinder& cyl = cyls[j];
      const double th = local_angle(theta_engine, cyl.offset);
      const double a_in = valve_area(lib.kvo_valai, th);
      const double a_ex = valve_area(lib.kvo_valae, th);
      const FlowStep fin = valve_step(k, im, cyl.gas, a_in);
      const FlowStep fex = valve_step(k, cyl.gas, em, a_ex);
      transfer(d_im, d_cyl[j], fin.dm, fin.dmf, fin.dH);
      transfer(d_cyl[j], d_em, fex.dm, fex.dmf, fex.dH);
      tot.H_intake_valves += fin.dH;
      tot.H_exhaust_valves += fex.dH;

      // Woschni reference at intake valve closing.
      const bool intake_open = a_in > 0;
      if (cyl.intake_was_open && !intake_open) {
        cyl.have_ref = true;
        cyl.p_ref = cyl.gas.p;
        cyl.V_ref = cyl.gas.V;
        cyl.T_ref = cyl.gas.T;
      }
      cyl.intake_was_open = intake_open;
      const bool closed = a_in <= 0 && a_ex <= 0;

      // Heat release: burnt fuel enters the charge with its energy.
      const double rate = release_rate(k, cyl, th, Q_event);
      const double dm_burn = rate * k.dt / k.fuel.lhv;
      d_cyl[j].m += dm_burn;
      d_cyl[j].mf += dm_burn;
      d_cyl[j].U += e_fuel * dm_burn;
      tot.m_fuel += dm_burn;
      tot.fuel_energy += dm_burn * k.fuel.lhv;

      // Wall heat and piston work.
      const double q_wall = c.heat_transfer_scale * woschni(k, cyl, closed, th) * wall_area(k.geo, th) *
                            (cyl.gas.T - c.wall_temperature) * k.dt;
      const double V_next = cylinder_volume(k.geo, th + c.crank_step);
      const double work = cyl.gas.p * (V_next - cyl.gas.V);
      d_cyl[j].U -= q_wall + work;
      tot.wall_heat += q_wall;
      tot.work += work;
      cyl.work_cycle += work;
      work_total += work;

      if (cyl.number == 1) {
        air_cyl1 += fin.dm - fin.dmf;
        hrr1 = rate / (6 * c.speed_rpm);
        mdot_in1 = fin.dm / k.dt;
        mdot_ex1 = fex.dm / k.dt;
        if (cyl.gas.T > tot.T1_peak) {
          tot.T1_peak = cyl.gas.T;
          tot.x_at_T1_peak = cyl.gas.x;
        }
      }
    }

    // Compressor: ambient air into the intake manifold through the cooler.
    // Above the top of its map the library would stop the process, so the
    // pressure ratio handed to it is held at the map's top.
    double p2 = im.p;
    if (result.map && p2 > c.ambient_pressure * result.map->ratio_max) {
      p2 = c.ambient_pressure * result.map->ratio_max * (1 - 1e-9);
    }
    const auto comp = call<8>(lib.kvo_comres, std::array<double, 9>{c.ambient_pressure, p2, 0, 0,
                                                                    c.ambient_temperature, 0, turbo_omega, k.mode,
                                                                    k.fuel.fs});
    const double mdot_c = comp[1];
    double torque_c = comp[0];
    if (mdot_c > 0) {
      const double h1 = comp[5] / mdot_c, h2 = comp[6] / mdot_c;
      // delivery temperature from h(p2, T2) = h2, two Newton steps from the last value
      for (int it = 0; it < 2; ++it) {
        const Props pr = props(k, p2, T2, 0, 0);
        T2 += (h2 - pr.h) / pr.cp;
      }
      // T_cooled = T2 - eps (T2 - T_coolant)
      const double T_cooled = T2 - c.cooler_effectiveness * (T2 - c.coolant_temperature);
      const double h_cooled = props(k, im.p, T_cooled, 0, k.mode).h;
      const double dm = mdot_c * k.dt;
      d_im.m += dm;
      d_im.U += dm * h_cooled;
      tot.m_compressor += dm;
      tot.cooler_heat += dm * (h2 - h_cooled);
      tot.H_compressor_rise += dm * (h2 - h1);
      tot.sum_flow_corr += comp[7];
    }
    tot.sum_T2 += T2;
    tot.sum_speed_corr += turbo_omega / (2 * pi) * std::sqrt(298.0 / c.ambient_temperature);

    // Turbine: exhaust manifold to ambient.
    const auto turb = call<7>(lib.kvo_turbin,
                              std::array<double, 10>{em.p, c.ambient_pressure, em.x, 0, em.T, c.ambient_temperature,
                                                     turbo_omega, c.turbine_area, c.turbine_radius, k.mode});
    const double mdot_t = turb[1];
    if (mdot_t != 0) {
      double dm = mdot_t * k.dt;
      const double limit = equalising_mass(em.p, c.ambient_pressure, inverse_capacity(em), 0);
      if (std::fabs(dm) > limit) dm = std::copysign(limit, dm);
      if (dm > 0) {
        const double dmf = dm * em.mf / em.m;
        d_em.m -= dm;
        d_em.mf -= dmf;
        d_em.U -= dm * turb[5] / mdot_t;
        tot.m_turbine_air += dm - dmf;
        tot.H_turbine_drop += dm * (turb[5] - turb[6]) / mdot_t;
      } else {
        // back flow from ambient
        d_em.m -= dm;
        d_em.U -= dm * ambient.h;
        tot.m_turbine_air += dm;
      }
      tot.m_turbine += dm;
    }
    const double torque_t = turb[0];

    // Shaft.
    tot.turbine_work += torque_t * turbo_omega * k.dt;
    tot.compressor_work += torque_c * turbo_omega * k.dt;
    switch (c.turbo_mode) {
      case TurboMode::free:
        // J d(omega)/dt = eta_m tau_t - tau_c
        turbo_omega += k.dt * (c.turbo_mechanical_efficiency * torque_t - torque_c) / c.turbo_inertia;
        break;
      case TurboMode::fixed_speed:
        break;
      case TurboMode::fixed_boost:
        // speed governed so that the intake manifold holds the boost:
        // d(omega)/dt = g omega (p_target - p_im) / p_target
        turbo_omega += k.dt * 20.0 * turbo_omega * (c.boost_pressure - im.p) / c.boost_pressure;
        break;
    }
    turbo_omega = std::max(turbo_omega, 0.0);

    // Trace and means.
    sample.p = c1.gas.p;
    sample.T = c1.gas.T;
    sample.V = c1.gas.V;
    sample.hrr = hrr1;
    sample.mdot_in = mdot_in1;
    sample.mdot_ex = mdot_ex1;
    sample.p_intake = im.p;
    sample.p_exhaust = em.p;
    sample.turbo_rpm = turbo_omega * 30 / pi;
    trace.push_back(sample);
    tot.sum_boost += im.p;
    tot.sum_T_intake += im.T;
    tot.sum_p_exhaust += em.p;
    tot.sum_T_exhaust += em.T;
    tot.sum_rpm += turbo_omega * 30 / pi;
    ++tot.steps;

    // Apply the step.
    auto apply = [](Gas& g, const Change& d) {
      g.m += d.m;
      g.mf += d.mf;
      g.U += d.U;
    };
    apply(im, d_im);
    apply(em, d_em);
    for (int j = 0; j < z; ++j) {
      apply(cyls[j].gas, d_cyl[j]);
      cyls[j].gas.V = cylinder_volume(k.geo, local_angle(theta_engine + c.crank_step, cyls[j].offset));
    }
  }

  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(result.trace.begin(), result.trace.end(),
            [](const Sample& a, const Sample& b) { return a.angle < b.angle; });
  return result;
}

}  // namespace ec::simulate
