// The trace: every cylinder and the plenums at every step of the last cycle.
#pragma once

#include <vector>

#include "model/controller.h"
#include "model/cylinder.h"
#include "model/stepper.h"

namespace ec::model {

// One cylinder at a step of the trace.
struct CylinderSample {
  double angle = 0;                 // deg of this cylinder's cycle, 0..720 (firing TDC at 360)
  double p = 0, T = 0, V = 0;       // Pa, K, m3
  double hrr = 0;                   // heat release rate, J/deg
  double area_in = 0, area_ex = 0;  // effective valve areas, m2
  double mdot_in = 0, mdot_ex = 0;  // intake valve flow in, exhaust valve flow out, kg/s, as mdot_in below
};

// One crank-angle step of the engine, for the trace: every cylinder in
// `cylinders` (cylinder 1's angle is the step's), and the plenums.
struct Sample {
  double angle = 0;           // deg of cylinder 1's cycle, 0..720
  double p_intake = 0, T_intake = 0, p_exhaust = 0, T_exhaust = 0;  // the exhaust: its first manifold
  double p_exhaust2 = 0, T_exhaust2 = 0;  // the second exhaust manifold; 0 with one
  double turbo_rpm = 0;
  double mdot_compressor = 0, mdot_turbine = 0, mdot_wastegate = 0;  // kg/s
  double compressor_ratio = 0, compressor_speed_corr = 0;
  double compressor_map_flow = 0;  // corrected volume flow the map lookup gave, m3/s
  double wastegate_opening = 0, turbine_area = 0;
  double mdot_egr = 0;        // kg/s recirculated into the intake plenum
  double T_burnt = 0;         // K, cylinder 1's burnt zone; 0 outside its burn
  double y_no_burnt = 0;      // NO mole fraction in the burnt zone
  std::vector<CylinderSample> cylinders;  // by cylinder number: [0] is cylinder 1
  const CylinderSample& cylinder1() const { return cylinders.front(); }
};

// The sample of a step from engine angle theta_engine: the state at its
// start (`s`, the cylinders `cyls` in firing order) and what the step moved.
Sample trace_sample(const EngineConfig& c, double theta_engine, const std::vector<Cylinder>& cyls, const State& s,
                    const StepOutcome& o, const BoostController& control);

// Sorted by angle, for the output.
void sort_by_angle(std::vector<Sample>& trace);

}  // namespace ec::model
