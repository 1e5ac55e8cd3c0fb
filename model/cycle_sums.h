// What a cycle accumulates step by step for its figures: the books and the
// time-weighted sums of the cycle means. Reset as a whole at each cycle's
// start (`sums = CycleSums{}`).
#pragma once

#include "model/compressor_map.h"
#include "model/config.h"
#include "model/cylinder.h"
#include "model/figures.h"
#include "model/stepper.h"
#include "model/trace.h"

namespace ec::model {

struct CycleSums {
  Books books;
  // Sums over the steps, each weighted by its fine steps.
  double boost = 0, T_intake = 0, p_exhaust = 0, T_exhaust = 0, rpm = 0;
  double flow_corr = 0, speed_corr = 0, T_delivery = 0, ratio = 0;
  double wastegate = 0, turbine_area = 0;
  double x_intake = 0, x_exhaust = 0;  // fuel parameters of the plenums
  double rpm_max = 0;
  // Fine steps: all, and those at which the compressor lookup fell back to
  // its default flow, held the ratio at the map's top, or left its line, and
  // those at which its flow lay left of the measured surge line.
  long steps = 0, fallback = 0, capped = 0, off_line = 0, surge = 0;
  // Cylinder 1's peak temperature and its fuel parameter there.
  double T1_peak = 0, x_at_T1_peak = 0;
  IgnitionEvents ignition;  // the starts of injection that did not ignite properly
};

// Adds a step of `parts` fine steps: the state at its start (`s`, cylinder
// 1 `c1`), what it moved, its trace sample and the delivery temperature T_delivery.
void add_step(CycleSums& sums, const State& s, const Cylinder& c1,
              const StepOutcome& o, const Sample& sample, double T_delivery, int parts);

}  // namespace ec::model
