// The books kept over a cycle and the figures of a cycle drawn from them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/config.h"

namespace ec::model {

// Integrals over the cycle (all cylinders unless named), kept as rates while
// a step is formed and summed over the steps.
#define EC_MODEL_BOOKS(X)                                                                          \
  X(m_compressor)     /* kg into the intake plenum */                                             \
  X(m_turbine)        /* kg out through the turbine */                                            \
  X(m_wastegate)      /* kg out through the wastegate */                                          \
  X(m_exhaust_air)    /* kg of air (not burnt fuel) out through turbine and wastegate */          \
  X(m_fuel)           /* kg of fuel burnt, its unreleased share included */                       \
  X(fuel_energy)      /* J released */                                                            \
  X(work)             /* J of piston work */                                                      \
  X(wall_heat)        /* J to the walls, the sum of the three below */                            \
  X(wall_heat_piston) /* J to the piston crown and bowl */                                        \
  X(wall_heat_head)   /* J to the cylinder head */                                                \
  X(wall_heat_liner)  /* J to the liner */                                                        \
  X(H_intake_valves)  /* J through the intake valves into the cylinders */                        \
  X(H_exhaust_valves) /* J through the exhaust valves out of the cylinders */                     \
  X(cooler_heat)      /* J removed by the charge-air cooler */                                    \
  X(H_compressor_rise) /* J, mdot (h2 - h1) of the compressor */                                  \
  X(H_turbine_drop)   /* J, mdot (ha - hb) of the turbine */                                      \
  X(H_turbine_isentropic) /* J, mdot dh_s of the turbine, inlet state to outlet pressure */       \
  X(turbine_bsr_energy) /* J, mdot dh_s times the blade speed ratio */                            \
  X(turbine_T_out_mass) /* kg K, mdot times the turbine outlet temperature */                     \
  X(H_compressor_isentropic) /* J, mdot dh_s of the compressor */                                 \
  X(turbine_work)     /* J, turbine torque times shaft speed */                                   \
  X(compressor_work)  /* J, compressor torque times shaft speed */                                \
  X(air_cyl1)         /* kg of air into cylinder 1 (for kvo_NOPC) */                              \
  X(heat_cyl1)        /* J released in cylinder 1 */                                              \
  X(m_egr)            /* kg recirculated from the exhaust to the intake plenum */                 \
  X(mf_egr)           /* kg of burnt fuel in it */                                                \
  X(egr_cooler_heat)  /* J removed by the EGR cooler */

struct Books {
#define EC_MODEL_FIELD(name) double name = 0;
  EC_MODEL_BOOKS(EC_MODEL_FIELD)
#undef EC_MODEL_FIELD
  // Per cylinder number (index number - 1): J of piston work, J released
  std::array<double, max_cylinders> work_cyl{}, heat_cyl{};
  double& work_of(int cylinder_number);
  double& heat_of(int cylinder_number);
};

// b += w r, field by field.
void add(Books& b, const Books& r, double w);

// One burn of cylinder 1: crank angles at which 10, 50 and 90 % of its
// heat release are reached, deg of its cycle (firing TDC at 360).
struct Burn {
  double ca10 = 0, ca50 = 0, ca90 = 0;
  double total = 0;  // J released
};

// From (angle, cumulative release) samples in rising angle.
Burn burn_angles(const std::vector<double>& angle, const std::vector<double>& cumulative);

// Ignition at the starts of injection of a step or a cycle (all
// cylinders): how many found a charge below the heat-release model's
// ignition threshold, how many ignited only at its cap on the ignition
// delay, how many had a delay that shortens faster than the crank turns (a
// later start would burn earlier); the charge at the last such start and
// the last such delay.
struct IgnitionEvents {
  int no_ignition = 0, delay_capped = 0, delay_reversed = 0;
  double angle = 0, p = 0, T = 0;  // deg, Pa, K
  double delay = 0;  // deg, of the last reversed delay
};

// The figures of one simulated cycle.
struct CycleFigures {
  int cycle = 0;
  double imep = 0;                    // Pa, engine mean from kvo_mip
  std::vector<double> imep_cyl;       // Pa, per cylinder number, integrated here
  std::vector<double> heat_cyl;       // J released per cylinder number
  double fmep = 0, bmep = 0;          // Pa; bmep = imep - fmep - amep
  double amep = 0;                    // Pa, auxiliaries: the sum of the three below
  double amep_pumps = 0, amep_fuel_pump = 0, amep_accessories = 0;  // Pa
  double indicated_torque = 0, brake_torque = 0;  // N m
  double indicated_power = 0, brake_power = 0;    // W
  double indicated_efficiency = 0, brake_efficiency = 0;
  double bsfc = 0;                    // g/kWh
  double p_max = 0, p_max_angle = 0;  // cylinder 1, from kvo_pfimax
  double T_max = 0, T_max_angle = 0;  // cylinder 1, from kvo_tfimax
  Burn burn;                          // cylinder 1's last complete burn
  double injection_start = 0;         // deg, the start of injection of that burn
  bool timing_pressure_limited = false;  // the CA50 controller was held back by the peak-pressure limit
  bool timing_ignition_limited = false;  // or by the earliest start that ignites properly
  IgnitionEvents ignition;  // in this cycle's starts of injection
  // Pressure drops of the gas path held over this cycle, Pa
  double air_filter_drop = 0, cooler_drop = 0, aftertreatment_drop = 0;
  double trapped_air = 0;             // kg, cylinder 1 per cycle from kvo_NOPC
  double lambda = 0, afr = 0;
  double no_ppm = 0;                  // equilibrium NO at cylinder 1's peak, from kvo_eq
  int no_status = 0;
  // Exhaust-gas recirculation: its share of the mass the cylinders take in,
  // the valve's opening over this cycle, and the CO2 mole fractions of the
  // plenums' cycle-mean gas (%).
  double egr_rate = 0, egr_opening = 0, egr_mdot = 0;
  double co2_intake = 0, co2_exhaust = 0;
  // Engine-out NO of cylinder 1's last burn from the two-zone model: mole
  // fractions in ppm of the wet and the dry exhaust, brake-specific mass as
  // NO2 (g/kWh, all cylinders), and the burnt zone's peak temperature, K.
  double nox_ppm = 0, nox_ppm_wet = 0, nox_g_per_kWh = 0, T_burnt_max = 0;
  double boost = 0, T_intake = 0;     // cycle means of the intake plenum
  double p_exhaust = 0, T_exhaust = 0;
  double turbo_rpm = 0, turbo_rpm_max = 0;
  Books books;
  double exhaust_enthalpy_rise = 0;   // J, valve enthalpy flows referred to fuel and air at 298.15 K
  double mass_residual = 0;           // kg, change of the mass held minus net inflow
  double mass_balance = 0;            // (out - in) / in through the engine's boundary
  double energy_balance = 0;          // (work + wall heat + exhaust rise - fuel) / fuel
  // Turbocharger operating point, cycle means
  double compressor_ratio = 0, compressor_speed_corr = 0, compressor_flow_corr = 0;
  double compressor_mdot = 0, compressor_eff = 0, compressor_T_out = 0;
  // Efficiencies are mass-weighted over the cycle (the actual over the
  // isentropic enthalpy change, each step from its own inlet state to its
  // outlet pressure); the blade speed ratio is weighted by isentropic energy.
  double turbine_ratio = 0, turbine_mdot = 0, turbine_eff = 0, turbine_bsr = 0;
  double turbine_T_out = 0;           // K, mass-weighted turbine outlet temperature
  double wastegate_mdot = 0;
  double turbine_power = 0, compressor_power = 0;  // W
  double wastegate_opening = 0;       // 0..1, cycle mean
  double turbine_area = 0;            // m2, cycle mean
  // Share of the cycle's steps at which the compressor lookup fell back to
  // its default flow, moved off its speed line, or the boost was held at
  // the map's top.
  double fallback_share = 0, off_line_share = 0, capped_share = 0, surge_share = 0;
  std::vector<std::string> reasons;   // why the point is not valid; empty: valid
};

}  // namespace ec::model
