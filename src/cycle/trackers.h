// Once-per-cycle statistics of running signals, each tracker on its own
// kept state.
#pragma once

#include "core/types.h"

namespace ec::cycle {

// Growth of a cumulative quantity over the last cycle.
struct GrowthState {
  double threshold = sp(3.14159f);  // next crossing of the cycle variable, rad
  double stored = 0;                // cumulative value at the last crossing
  double last = 0;                  // last result
};

// When angle (rad, not wrapped) passes the threshold strictly, the result
// becomes cumulative - stored and the next threshold angle + 12.56636;
// otherwise the last result is returned.
double cycle_growth(GrowthState& state, double angle, double cumulative);

// Window and constants of a peak tracker.
struct PeakWindow {
  double angle_low;   // deg, exclusive
  double angle_high;  // deg, exclusive
  double threshold;   // the signal must exceed this
  double initial;     // running and published peak before any window
};

struct PeakState {
  double running_peak;
  double running_angle = 0;
  double published_peak;
  double published_angle = 0;
  bool new_window = true;
  double last_step = -1;  // step variable of the last accepted call
};

constexpr PeakState initial_peak_state(const PeakWindow& window) {
  return {window.initial, 0, window.initial, 0, true, -1};
}

struct Peak {
  double value;
  double angle;
};

// Peak of the signal over the previous run of qualifying samples (angle
// inside the window, signal above the threshold); calls whose step does not
// rise are ignored.
Peak windowed_peak(PeakState& state, const PeakWindow& window, double step, double angle,
                   double signal);

inline constexpr PeakWindow temperature_window{350, 420, 700, 1500};
inline constexpr PeakWindow pressure_window{350, 400, 500000, 15000000};

// Entry workers, each on its own kept state.
Vec<1> kvo_nopc(const Vec<2>& in);
Vec<1> kvo_mip(const Vec<2>& in);
Vec<2> kvo_tfimax(const Vec<3>& in);
Vec<2> kvo_pfimax(const Vec<3>& in);
// The signal sampled while 500 < angle < 505 deg; outside the window the
// last sample, 0 before any.
Vec<1> kvo_ffmax(const Vec<2>& in);

}  // namespace ec::cycle
