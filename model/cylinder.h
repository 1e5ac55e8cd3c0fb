// One cylinder: a single zone charge between the intake and the exhaust
// plenum, with its valves, heat release, wall heat and piston work.
#pragma once

#include "model/gas.h"
#include "model/geometry.h"
#include "model/heat_release.h"

namespace ec::model {

struct Cylinder {
  int number = 1;        // 1..cylinders
  double offset = 0;     // deg: cylinder angle = engine angle - offset
  int manifold = 0;      // the exhaust manifold it feeds: 0 the first, 1 the second
  Gas gas;
  // Woschni reference state at intake valve closing
  bool have_ref = false;
  double p_ref = 0, V_ref = 0, T_ref = 0;
  bool intake_was_open = false;
  HeatReleaseState heat_release;
  // Start of injection of this cycle, taken from the timing at angle 180
  // (before the start, after the last burn has been re-armed).
  double injection_start = 0;
  int release_phase = phase_waiting;  // the heat release's phase at the last call
  bool ignition_failed = false;       // this cycle's start found no ignition
  bool delay_capped = false;          // this cycle's ignition delay reached the cap
  bool delay_reversed = false;        // or shortened faster than the crank turns there
  double p_last = 0, T_last = 0, theta_last = 0;  // the charge at the last step's start
  double m_ivc = 0, mf_ivc = 0;  // kg, the charge and its burnt fuel at the last intake valve closing
  // Heat released per cycle, J, and the rate shape of this cylinder's next
  // burn: the fuel may differ from cylinder to cylinder in a driven run.
  double release_energy = 0;
  CombustionSetup combustion;
};

// The angle at which a cylinder takes the start of injection of its next
// burn, deg of its cycle.
inline constexpr double injection_latch_angle = 180;

// Woschni's heat transfer coefficient, W/(m2 K):
//   h = 3.26 B^-0.2 p^0.8 T^-0.55 w^0.8 (p in kPa),
//   w = C1 S_p + C2 (V_d T_r / (p_r V_r)) (p - p_mot), p_mot = p_r (V_r / V)^1.35,
// C1 = 2.28 closed, 6.18 during gas exchange; C2 = 3.24e-3 m/(s K) from the
// cylinder's start of injection on. 3.26 B^-0.2 is a constant of the engine.
struct Woschni {
  double bore_factor = 0;  // 3.26 B^-0.2
  double mean_piston_speed = 0;
  double displacement = 0;
};

Woschni woschni_setup(const EngineConfig& c, const Geometry& g);

// The chamber's surfaces, each at its own temperature.
struct WallSetup {
  double scale = 1;                   // factor on the Woschni coefficient
  double A_head = 0, A_crown = 0;     // m2
  double T_piston = 0, T_head = 0, T_liner = 0;  // K
};

WallSetup wall_setup(const EngineConfig& c, const Geometry& g);

// Heat to each surface, W: Q_i = s h A_i (T - T_w,i).
struct WallHeat {
  double piston = 0, head = 0, liner = 0;
  double total() const { return piston + head + liner; }
};

WallHeat wall_heat(const WallSetup& w, double h, double A_liner, double T);

double woschni(const Woschni& w, const Cylinder& cyl, const Gas& g, bool closed, double theta);

// Records the Woschni reference at the step where the intake valve closes.
void note_intake(Cylinder& cyl, bool intake_open);

}  // namespace ec::model
