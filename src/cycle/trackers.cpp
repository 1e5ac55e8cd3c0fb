#include "cycle/trackers.h"

#include <string_view>

#include "core/catalogue.h"

namespace ec::cycle {

namespace {

// Element positions of the entries' vectors, by their catalogue names.
// kvo_NOPC and kvo_mip share one pair of vectors.
consteval std::size_t growth_in(std::string_view name) { return catalogue::input_index("kvo_NOPC", name); }
consteval std::size_t growth_out(std::string_view name) { return catalogue::output_index("kvo_NOPC", name); }
static_assert(catalogue::find("kvo_mip")->inputs.data() == catalogue::find("kvo_NOPC")->inputs.data() &&
              catalogue::find("kvo_mip")->outputs.data() == catalogue::find("kvo_NOPC")->outputs.data());
consteval std::size_t tfimax_in(std::string_view name) { return catalogue::input_index("kvo_tfimax", name); }
consteval std::size_t tfimax_out(std::string_view name) { return catalogue::output_index("kvo_tfimax", name); }
consteval std::size_t pfimax_in(std::string_view name) { return catalogue::input_index("kvo_pfimax", name); }
consteval std::size_t pfimax_out(std::string_view name) { return catalogue::output_index("kvo_pfimax", name); }
consteval std::size_t ffmax_in(std::string_view name) { return catalogue::input_index("kvo_ffmax", name); }
consteval std::size_t ffmax_out(std::string_view name) { return catalogue::output_index("kvo_ffmax", name); }

Vec<1> growth_result(GrowthState& state, const Vec<2>& in) {
  Vec<1> out;
  out[growth_out("growth")] = cycle_growth(state, in[growth_in("angle")], in[growth_in("cumulative")]);
  return out;
}

}  // namespace

double cycle_growth(GrowthState& state, double angle, double cumulative) {
  if (angle > state.threshold) {
    // Measured from this sample, so the crossing drifts by up to one step.
    state.threshold = angle + sp(12.56636f);
    state.last = cumulative - state.stored;
    state.stored = cumulative;
  }
  return state.last;
}

// Kept out of line: inlined into its entries, the compiler reads the angle
// and the signal with one 16-byte load, which straddles the two stores that
// copied them into the entry's argument vector and so cannot be forwarded
// from them; the call passes the three values one by one instead.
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
  return growth_result(state, in);
}

Vec<1> kvo_mip(const Vec<2>& in) {
  static GrowthState state;
  return growth_result(state, in);
}

Vec<2> kvo_tfimax(const Vec<3>& in) {
  static PeakState state = initial_peak_state(temperature_window);
  const Peak peak = windowed_peak(state, temperature_window, in[tfimax_in("step")], in[tfimax_in("angle")],
                                  in[tfimax_in("T")]);
  Vec<2> out;
  out[tfimax_out("T_max")] = peak.value;
  out[tfimax_out("angle_max")] = peak.angle;
  return out;
}

Vec<2> kvo_pfimax(const Vec<3>& in) {
  static PeakState state = initial_peak_state(pressure_window);
  const Peak peak = windowed_peak(state, pressure_window, in[pfimax_in("step")], in[pfimax_in("angle")],
                                  in[pfimax_in("p")]);
  Vec<2> out;
  out[pfimax_out("p_max")] = peak.value;
  out[pfimax_out("angle_max")] = peak.angle;
  return out;
}

Vec<1> kvo_ffmax(const Vec<2>& in) {
  static double sample = 0;
  const double angle = in[ffmax_in("angle")];
  if (angle > 500 && angle < 505) sample = in[ffmax_in("signal")];
  Vec<1> out;
  out[ffmax_out("sample")] = sample;
  return out;
}

}  // namespace ec::cycle
