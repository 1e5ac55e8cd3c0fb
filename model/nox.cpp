#include "model/nox.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ec::model::nox {

namespace {

constexpr std::string_view species[12] = {"H", "O", "N", "H2", "OH", "CO", "NO", "O2", "H2O", "CO2", "N2", "Ar"};

constexpr std::size_t species_index(std::string_view name) {
  for (std::size_t i = 0; i < 12; ++i) {
    if (species[i] == name) return i;
  }
  return 12;
}

using NcgIn = decltype(Library{}.kvo_N_CG)::In;

// kvo_N_CG's inputs for fuel burnt at phi with the oxidiser, at p and T,
// between the blend temperatures T1 and T2.
NcgIn ncg_input(const ZoneSetup& k, double p, double T, double phi, double T1, double T2,
                const std::array<double, 12>& oxidiser) {
  NcgIn in{};
  in[EC_IN(kvo_N_CG, "p")] = p;
  in[EC_IN(kvo_N_CG, "T")] = T;
  in[EC_IN(kvo_N_CG, "phi")] = phi;
  in[EC_IN(kvo_N_CG, "T1")] = T1;
  in[EC_IN(kvo_N_CG, "T2")] = T2;
  in[EC_IN(kvo_N_CG, "c")] = k.fuel_C;
  in[EC_IN(kvo_N_CG, "h")] = k.fuel_H;
  in[EC_IN(kvo_N_CG, "o")] = k.fuel_O;
  in[EC_IN(kvo_N_CG, "n")] = k.fuel_N;
  const std::size_t ox0 = EC_IN(kvo_N_CG, "ox_H");
  static_assert(EC_IN(kvo_N_CG, "ox_Ar") == EC_IN(kvo_N_CG, "ox_H") + 11);
  for (std::size_t i = 0; i < 12; ++i) in[ox0 + i] = oxidiser[i];
  return in;
}

std::array<double, 12> fractions(const decltype(Library{}.kvo_N_CG)::Out& out) {
  static_assert(EC_OUT(kvo_N_CG, "y_Ar") == EC_OUT(kvo_N_CG, "y_H") + 11);
  std::array<double, 12> y{};
  for (std::size_t i = 0; i < 12; ++i) y[i] = out[EC_OUT(kvo_N_CG, "y_H") + i];
  return y;
}

// The equilibrium radicals of the zone at p and T: kvo_N_CG with the blend
// below 1 K, so that its result is its dissociation equilibrium alone.
Radicals equilibrium(const ZoneSetup& k, const BurntZone& z, double p, double T) {
  const auto y = fractions(k.lib->kvo_N_CG(ncg_input(k, p, T, z.phi_zone, 0, 1, z.oxidiser)));
  return {y[species_index("O")], y[species_index("H")], y[species_index("OH")], y[species_index("N2")],
          y[species_index("O2")]};
}

// Standard enthalpies of formation at 298.15 K, J/mol, and molar masses,
// kg/mol, of the twelve species in their order (JANAF tables, Chase 1998).
constexpr double formation_enthalpy[12] = {217999, 249173, 472680, 0, 37278, -110527,
                                           90291,  0,      -241826, -393522, 0, 0};
constexpr double molar_mass[12] = {1.00794e-3, 15.9994e-3, 14.0067e-3, 2.01588e-3, 17.00734e-3, 28.0101e-3,
                                   30.0061e-3, 31.9988e-3, 18.01528e-3, 44.0095e-3, 28.0134e-3, 39.948e-3};

// Formation enthalpy per kg of a composition of mole fractions y:
// sum_i y_i dHf_i / sum_i y_i M_i.
double formation_per_kg(const std::array<double, 12>& y) {
  double h = 0, M = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    h += y[i] * formation_enthalpy[i];
    M += y[i] * molar_mass[i];
  }
  return M > 0 ? h / M : 0;
}

// The heat the zone's dissociation at p and T binds, J/kg: the formation
// enthalpy of its equilibrium composition less that of its products of
// complete combustion (the frozen composition the property routine holds).
double dissociation_enthalpy(const ZoneSetup& k, const BurntZone& z, double p, double T) {
  const auto y = fractions(k.lib->kvo_N_CG(ncg_input(k, p, T, k.phi, 0, 1, z.oxidiser)));
  return formation_per_kg(y) - z.formation_complete;
}

// Adiabatic flame temperature at constant pressure of a kg of fuel with its
// charge at T_u, the products in dissociation equilibrium:
//   F(T) = (1 + m_c) (h(T, x_zone) + dh_diss(p, T)) - m_c h(T_u, x_c) - e_burnt = 0,
// by secant steps on F. The first burning step starts from the frozen
// products' temperature (Newton's method on cp) and 50 K below it; every
// later one from the last step's flame temperature, which the charge's
// pressure and temperature move by a few kelvin, and one Newton step on the
// frozen cp from there.
double flame_temperature(const ZoneSetup& k, const BurntZone& z, double p) {
  const GasContext& g = k.gas_context;
  const double m_c = z.charge_per_fuel;
  const double H = m_c * props(g, p, z.T_u, z.x_charge, g.mode).h + k.e_burnt;
  // F at t, from the frozen products' properties there
  const auto F_from = [&](const Props& pr, double t) {
    return (1 + m_c) * (pr.h + dissociation_enthalpy(k, z, p, t)) - H;
  };
  const auto F = [&](double t) { return F_from(props(g, p, t, z.x_flame, g.mode), t); };
  double T0 = 0, F0 = 0, T1 = 0;
  if (z.T_flame > 0) {
    T0 = z.T_flame;
    const Props pr = props(g, p, T0, z.x_flame, g.mode);
    F0 = F_from(pr, T0);
    T1 = std::clamp(T0 - F0 / ((1 + m_c) * pr.cp), 1000.0, 3900.0);
  } else {
    double T = 2500;
    for (int i = 0; i < 8; ++i) {
      const Props pr = props(g, p, T, z.x_flame, g.mode);
      const double step = ((1 + m_c) * pr.h - H) / ((1 + m_c) * pr.cp);
      T = std::clamp(T - step, 1000.0, 3900.0);
      if (std::fabs(step) < 0.05) break;
    }
    T0 = T;
    F0 = F(T0);
    T1 = T0 - 50;
  }
  double F1 = F(T1);
  for (int i = 0; i < 6 && std::fabs(T1 - T0) > 0.2 && F1 != F0; ++i) {
    const double T2 = std::clamp(T1 - F1 * (T1 - T0) / (F1 - F0), 1000.0, 3900.0);
    T0 = T1;
    F0 = F1;
    T1 = T2;
    F1 = F(T1);
  }
  return T1;
}

// Charge and zone of the burn from the charge's fuel parameter x_c: the
// fuel burns with m_c = (1 + x_c fs) / (phi (1 - x_c) fs) kg of charge, the
// charge's unburnt air taken at phi, and its products have the fuel
// parameter x_c + phi (1 - x_c).
void start_burn(BurntZone& z, const ZoneSetup& k) {
  const double fs = k.gas_context.fs;
  z.x_charge = std::clamp(z.x_before, 0.0, 0.95);
  z.charge_per_fuel = (1 + z.x_charge * fs) / (k.phi * (1 - z.x_charge) * fs);
  z.x_flame = z.x_charge + k.phi * (1 - z.x_charge);
  z.x_zone = z.x_flame;
  z.phi_zone = k.phi;
  z.cp_u = props(k.gas_context, z.p_before, z.T_before, z.x_charge, k.gas_context.mode).cp;
  z.oxidiser = charge_composition(k, z.x_charge);
  z.formation_complete = formation_per_kg(fractions(k.lib->kvo_N_CG(ncg_input(k, 1e5, 300, k.phi, 1000, 1001, z.oxidiser))));
  z.p = z.p_before;
  z.T_u = z.T_before;
  z.kappa_u = props(k.gas_context, z.p_before, z.T_before, z.x_charge, k.gas_context.mode).kappa;
  z.active = true;
}

// The zone's equivalence ratio with the charge and its fuel parameter from
// its fuel and charge: phi_z = (m_fuel / m_charge) (1 + x_c fs) / ((1 - x_c) fs),
// x_z = x_c + phi_z (1 - x_c).
void set_zone_mixture(BurntZone& z, double fs) {
  z.phi_zone = z.m_charge > 0 ? z.m_fuel * (1 + z.x_charge * fs) / (z.m_charge * (1 - z.x_charge) * fs) : 0;
  z.x_zone = z.x_charge + z.phi_zone * (1 - z.x_charge);
}

// The zone takes up unburnt charge, dm = m dt / tau_mix, at T_u; the mixed
// temperature weighted by heat capacity, (m cp_z T + dm cp_u T_u) / (m cp_z + dm cp_u).
void entrain(BurntZone& z, const ZoneSetup& k, double cp_zone, double dt, double m_cylinder) {
  if (!(k.mixing_time > 0) || !(z.m > 0)) return;
  const double dm = std::min(z.m * dt / k.mixing_time, std::max(0.0, m_cylinder - z.m));
  if (!(dm > 0)) return;
  z.y_no *= z.m / (z.m + dm);
  z.T = (z.m * cp_zone * z.T + dm * z.cp_u * z.T_u) / (z.m * cp_zone + dm * z.cp_u);
  z.m += dm;
  z.m_charge += dm;
  set_zone_mixture(z, k.gas_context.fs);
}

// Isentropic change of both zones to the pressure p: T ~ p^((kappa - 1) / kappa).
// The zone's cp at the start of the change, J/(kg K).
double compress(BurntZone& z, const ZoneSetup& k, double p) {
  const double r = p / z.p;
  z.T_u *= std::pow(r, (z.kappa_u - 1) / z.kappa_u);
  double cp = 0;
  if (z.m > 0) {
    const Props pr = props(k.gas_context, z.p, z.T, z.x_zone, k.gas_context.mode);
    z.T *= std::pow(r, (pr.kappa - 1) / pr.kappa);
    cp = pr.cp;
  }
  z.p = p;
  return cp;
}

}  // namespace

RateConstants rate_constants(double T, double scale) {
  return {scale * 7.6e13 * std::exp(-38000 / T), scale * 1.6e13,
          scale * 6.4e9 * T * std::exp(-3150 / T), scale * 1.5e9 * T * std::exp(-19500 / T),
          scale * 4.1e13, scale * 2.0e14 * std::exp(-23650 / T)};
}

Kinetics kinetics(double T, double p, const Radicals& y, double scale) {
  // mol/cm3 = p / (R_u T) * 1e-6
  const double c = p / (R_u * T) * 1e-6;
  return {rate_constants(T, scale), y.O * c, y.H * c, y.OH * c, y.N2 * c, y.O2 * c, c};
}

Rate no_rate(const Kinetics& k, double y_no) {
  const RateConstants& r = k.k;
  const double NO = y_no * k.c;
  const double a = r.k1f * k.O * k.N2;              // N from N2
  const double b = r.k2r * k.O + r.k3r * k.H;       // N from NO
  const double B = r.k2f * k.O2 + r.k3f * k.OH;     // N to NO
  const double L = r.k1r * NO + B;
  const double P = a + b * NO;
  const double G = B - r.k1r * NO;
  if (!(L > 0)) return {};
  const double g = a - b * NO + P * G / L;
  const double dg = -b + ((b * G - r.k1r * P) * L - P * G * r.k1r) / (L * L);
  return {g / k.c, dg};
}

double no_step(double y0, const Kinetics& start, const Kinetics& end, double dt) {
  const Rate r0 = no_rate(start, y0);
  const double theta = std::max(0.5, 1 - 1 / (dt * std::fabs(r0.slope)));
  double y = y0;
  for (int i = 0; i < 30; ++i) {
    const Rate f1 = no_rate(end, y);
    const double F = y - y0 - dt * ((1 - theta) * r0.value + theta * f1.value);
    const double dF = 1 - dt * theta * f1.slope;
    const double next = std::max(0.0, y - F / dF);
    const bool done = std::fabs(next - y) <= 1e-12 * std::max(next, 1e-12);
    y = next;
    if (done) break;
  }
  return y;
}

std::array<double, 12> charge_composition(const ZoneSetup& k, double x) {
  std::array<double, 12> air{};
  air[species_index("O2")] = 1;
  air[species_index("N2")] = k.air_N2;
  air[species_index("Ar")] = k.air_Ar;
  return fractions(k.lib->kvo_N_CG(ncg_input(k, 1e5, 300, x, 1000, 1001, air)));
}

BurntZone armed_zone(double heat1) {
  BurntZone z;
  z.armed = true;
  z.heat_last = heat1;
  return z;
}

void follow(BurntZone& z, const ZoneSetup& k, const Gas& cyl, double heat1, double dt) {
  if (!z.armed) return;
  const double released = heat1 - z.heat_last;
  z.heat_last = heat1;
  if (!z.active) {
    if (!(released > 0) || !(z.p_before > 0)) {
      z.p_before = cyl.p;
      z.T_before = cyl.T;
      z.x_before = cyl.x;
      return;
    }
    start_burn(z, k);
  }
  const double cp_zone = compress(z, k, cyl.p);
  entrain(z, k, cp_zone, dt, cyl.m);
  const double m_fuel = released / k.released_per_kg;
  if (m_fuel > 0) {
    z.T_flame = flame_temperature(k, z, cyl.p);
    const double dm = m_fuel * (1 + z.charge_per_fuel);
    // the new gas brings no NO; its molar mass is the zone's
    z.y_no *= z.m / (z.m + dm);
    z.T = (z.m * z.T + dm * z.T_flame) / (z.m + dm);
    z.m += dm;
    z.m_fuel += m_fuel;
    z.m_charge += dm - m_fuel;
    set_zone_mixture(z, k.gas_context.fs);
  }
  if (!(z.m > 0)) return;
  z.T_max = std::max(z.T_max, z.T);
  if (z.T < T_freeze) {
    z.have_last = false;
    return;
  }
  const Kinetics now = kinetics(z.T, cyl.p, equilibrium(k, z, cyl.p, z.T), k.scale);
  if (z.have_last) z.y_no = no_step(z.y_no, z.last, now, dt);
  z.last = now;
  z.have_last = true;
}

Result finish(const BurntZone& z, const ZoneSetup& k, const Gas& cyl) {
  Result r;
  r.T_burnt_max = z.T_max;
  if (!(z.m > 0) || !(cyl.m > 0)) return r;
  // moles: n = m R / R_u for each gas
  const double R_zone = props(k.gas_context, cyl.p, z.T, z.x_zone, k.gas_context.mode).R;
  const double R_cyl = props(k.gas_context, cyl.p, cyl.T, cyl.x, k.gas_context.mode).R;
  const double n_no = z.y_no * z.m * R_zone / R_u;
  const double n_cyl = cyl.m * R_cyl / R_u;
  r.mass = n_no * M_NO;
  r.ppm_wet = 1e6 * n_no / n_cyl;
  const double y_h2o = charge_composition(k, std::clamp(cyl.x, 0.0, 1.0))[species_index("H2O")];
  r.ppm_dry = r.ppm_wet / (1 - y_h2o);
  return r;
}

}  // namespace ec::model::nox
