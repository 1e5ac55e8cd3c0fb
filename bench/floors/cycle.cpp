// Floors of the cycle trackers: kvo_NOPC, kvo_mip, kvo_tfimax, kvo_pfimax,
// kvo_ffmax. Floor: the comparisons of the rule and, for the growth
// trackers, the one subtraction.
#include <string_view>

#include "common.h"

namespace ecbench::floors {

namespace {

// Remembers what a growth tracker carries between calls: the next angle at which it fires, the
// cumulative value at the last firing, and the growth found then. With the start values, angle 4
// and cumulative 10 give a growth of 10 and a threshold of 16.56636; angle 17 with cumulative 25
// then gives 15.
struct Growth {
  double threshold = 3.14159, stored = 0, last = 0;
};
// One state per entry, so that calls of one do not move the other's threshold. Both last for the
// whole run.
Growth growth_nopc, growth_mip;

double grow(Growth& g, double angle, double cumulative) {
  // Until the angle passes the threshold, the previous growth is returned unchanged.
  if (angle > g.threshold) {
    g.threshold = angle + 12.56636;
    // Must come before stored is overwritten, or the growth would always be 0.
    g.last = cumulative - g.stored;
    g.stored = cumulative;
  }
  return g.last;
}

// mip_floor uses these indices too, so kvo_NOPC and kvo_mip must keep the same input and output
// positions.
constexpr std::size_t in_angle = input_index("kvo_NOPC", "angle"), in_cumulative = input_index("kvo_NOPC", "cumulative");
constexpr std::size_t out_growth = output_index("kvo_NOPC", "growth");

int nopc_floor(const double* in, void*, double* out) {
  out[out_growth] = grow(growth_nopc, in[in_angle], in[in_cumulative]);
  return 0;
}

int mip_floor(const double* in, void*, double* out) {
  out[out_growth] = grow(growth_mip, in[in_angle], in[in_cumulative]);
  return 0;
}

// Holds two peaks: the running one of the current window and the published one, which is what
// callers see.
struct PeakFloor {
  double low, high, threshold;
  double running, running_angle = 0, published, published_angle = 0, last_step = -1;
  bool fresh = true;
};
// Running and published start equal, so the first window entered publishes the start value again.
PeakFloor peak_T{350, 420, 700, 1500, 0, 1500}, peak_p{350, 400, 500000, 15e6, 0, 15e6};

constexpr std::size_t in_step = input_index("kvo_tfimax", "step"), in_deg = input_index("kvo_tfimax", "angle");
constexpr std::size_t in_signal = input_index("kvo_tfimax", "T");
static_assert(in_signal == input_index("kvo_pfimax", "p"));
constexpr std::size_t out_peak = output_index("kvo_tfimax", "T_max"), out_at = output_index("kvo_tfimax", "angle_max");

void peak(PeakFloor& s, const double* in, double* out) {
  if (in[in_step] > s.last_step) {
    if (in[in_deg] > s.low && in[in_deg] < s.high && in[in_signal] > s.threshold) {
      // The first qualifying sample of a window publishes the previous window's peak, then
      // restarts the search from 0. A peak of 900 at 370 therefore appears only when the next
      // window opens.
      if (s.fresh) s.published = s.running, s.published_angle = s.running_angle, s.running = 0, s.fresh = false;
      if (in[in_signal] > s.running) s.running = in[in_signal], s.running_angle = in[in_deg];
    } else {
      // A signal at or below the threshold also ends the window, even between the two angles.
      s.fresh = true;
    }
    s.last_step = in[in_step];
  }
  out[out_peak] = s.published;
  out[out_at] = s.published_angle;
}

int tfimax_floor(const double* in, void*, double* out) {
  peak(peak_T, in, out);
  return 0;
}

int pfimax_floor(const double* in, void*, double* out) {
  peak(peak_p, in, out);
  return 0;
}

double sample = 0;

int ffmax_floor(const double* in, void*, double* out) {
  const double angle = in[input_index("kvo_ffmax", "angle")];
  // Both bounds are exclusive; outside them the last sample is held, 0 before the first.
  if (angle > 500 && angle < 505) sample = in[input_index("kvo_ffmax", "signal")];
  out[output_index("kvo_ffmax", "sample")] = sample;
  return 0;
}

}  // namespace

Floor cycle(const State& s) {
  const std::string_view e = s.entry;
  if (e == "kvo_NOPC") return {nopc_floor, "a comparison, a subtraction"};
  if (e == "kvo_mip") return {mip_floor, "a comparison, a subtraction"};
  if (e == "kvo_tfimax") return {tfimax_floor, "the window comparisons"};
  if (e == "kvo_pfimax") return {pfimax_floor, "the window comparisons"};
  if (e == "kvo_ffmax") return {ffmax_floor, "the window comparisons"};
  return {};
}

}  // namespace ecbench::floors
