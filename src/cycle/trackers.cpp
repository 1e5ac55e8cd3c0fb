#include "cycle/trackers.h"

namespace ec::cycle {

double cycle_growth(GrowthState& state, double angle, double cumulative) {
  if (angle > state.threshold) {
    // Measured from this sample, so the crossing drifts by up to one step.
    state.threshold = angle + sp(12.56636f);
    state.last = cumulative - state.stored;
    state.stored = cumulative;
  }
  return state.last;
}

// Kept out of line: inlined into its entries, the compiler reads in[1] and
// in[2] with one 16-byte load, which straddles the two stores that copied
// them into the entry's argument vector and so cannot be forwarded from
// them; the call passes the three values one by one instead.
[[gnu::noinline]] Peak windowed_peak(PeakState& state, const PeakWindow& window, double step, double angle,
                                     double signal) {
  if (step > state.last_step) {
    const bool qualifies =
        angle > window.angle_low && angle < window.angle_high && signal > window.threshold;
    if (qualifies) {
      if (state.new_window) {
        state.published_peak = state.running_peak;
        state.published_angle = state.running_angle;
        state.running_peak = 0;
        state.new_window = false;
      }
      if (signal > state.running_peak) {
        state.running_peak = signal;
        state.running_angle = angle;
      }
    } else {
      state.new_window = true;
    }
    state.last_step = step;
  }
  return {state.published_peak, state.published_angle};
}

Vec<1> kvo_nopc(const Vec<2>& in) {
  static GrowthState state;
  return {cycle_growth(state, in[0], in[1])};
}

Vec<1> kvo_mip(const Vec<2>& in) {
  static GrowthState state;
  return {cycle_growth(state, in[0], in[1])};
}

Vec<2> kvo_tfimax(const Vec<3>& in) {
  static PeakState state = initial_peak_state(temperature_window);
  const Peak peak = windowed_peak(state, temperature_window, in[0], in[1], in[2]);
  return {peak.value, peak.angle};
}

Vec<2> kvo_pfimax(const Vec<3>& in) {
  static PeakState state = initial_peak_state(pressure_window);
  const Peak peak = windowed_peak(state, pressure_window, in[0], in[1], in[2]);
  return {peak.value, peak.angle};
}

Vec<1> kvo_ffmax(const Vec<2>& in) {
  static double sample = 0;
  if (in[0] > 500 && in[0] < 505) sample = in[1];
  return {sample};
}

}  // namespace ec::cycle
