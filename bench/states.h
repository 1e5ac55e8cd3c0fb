// Representative states of every entry point: the input vectors a host
// passes at typical operating points, shared by the benchmark and by the
// test that counts allocations, so both exercise the same paths.
//
// A state is a list of input vectors that calls go through in order, over
// and over; each pass through the list is one engine cycle or one sweep.
// Header-only, so that the benchmark and the tests can both include it
// without a library of its own.
#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "enginecycle/enginecycle.h"

namespace ecbench {

using EntryFn = ::enginecycle_entry;

// The exported symbol of an entry, or null when the library lacks it.
using Lookup = std::function<EntryFn(std::string_view)>;

struct State {
  std::string entry;  // exported name
  std::string name;   // what the state stands for
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  std::vector<double> vectors;  // calls() input vectors of `inputs` values each, back to back
  // A cycle variable that keeps rising from pass to pass (crank angle
  // counted without wrapping, a step counter): element `rising` of every
  // vector gains `rise` on each new pass through the list.
  int rising = -1;
  double rise = 0;

  std::size_t calls() const { return inputs ? vectors.size() / inputs : 1; }
  std::string label() const { return entry + " " + name; }
};

// Walks through a state's input vectors call after call, wrapping around
// at the end of the list and raising the rising element on every new pass.
// Kept across benchmark runs, so that kept library state sees one
// continuing sequence.
struct Calls {
  std::vector<double> vectors;
  std::size_t stride, count, rising;
  double rise;
  std::size_t next_index = 0;

  explicit Calls(const State& s)
      : vectors(s.vectors), stride(s.inputs), count(s.calls()),
        rising(s.rising >= 0 ? std::size_t(s.rising) : vectors.size()), rise(s.rise) {}

  // The input vector of the next call.
  const double* next() {
    if (next_index == count) {
      next_index = 0;
      for (std::size_t i = rising; i < vectors.size(); i += stride) vectors[i] += rise;
    }
    return vectors.data() + stride * next_index++;
  }
};

namespace detail {

using ec::catalogue::input_index;

constexpr double pi = 3.141592653589793;

inline State make(std::string entry, std::string name) {
  State s;
  const ec::catalogue::Entry* info = ec::catalogue::find(entry);
  s.inputs = info ? info->inputs.size() : 0;
  s.outputs = info ? info->outputs.size() : 0;
  s.entry = std::move(entry);
  s.name = std::move(name);
  return s;
}

// Appends one input vector of zeros to the state and returns it, to be set
// element by element by name.
inline std::span<double> add(State& s) {
  s.vectors.resize(s.vectors.size() + s.inputs, 0.0);
  return {s.vectors.data() + s.vectors.size() - s.inputs, s.inputs};
}

// A smooth bump of height 1 and half-width w centred on c.
inline double bump(double x, double c, double w) { return std::exp(-((x - c) / w) * ((x - c) / w)); }

// Cylinder pressure and temperature over one 720-degree cycle, firing at 360.
inline double cylinder_p(double theta) { return 1e5 + 7e6 * bump(theta, 365, 40); }
inline double cylinder_T(double theta) { return 350 + 1000 * bump(theta, 370, 50); }

// Twelve-species compositions in species order H, O, N, H2, OH, CO, NO,
// O2, H2O, CO2, N2, Ar: the burnt gas of a lean diesel charge.
inline constexpr double burnt[12] = {1e-5, 2e-5, 1e-8, 1e-4, 3e-4, 2e-4, 2e-3, 0.05,
                                     0.12, 0.10, 0.72, 0.00757};

// Air as oxidiser amounts in the same order: 1 O2, 3.7274 N2, 0.0444 Ar.
inline constexpr double air_oxidiser[12] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3.7274, 0.0444};

}  // namespace detail

// The states; entries that `find` does not know are left out. Entries that
// carry their state through the host (kvo_rohr2) or whose good starting
// values depend on the library (th_MEP near start) are run once here to
// record their inputs.
inline std::vector<State> representative_states(const Lookup& find) {
  using namespace detail;
  std::vector<State> all;
  auto keep = [&](State s) {
    if (find(s.entry)) all.push_back(std::move(s));
  };

  for (const char* name : {"Initialize", "Terminate"}) keep(make(name, "call"));

  // th_PT: p, T, x, mode.
  const auto th_PT = [](State& s, double p, double T, double x, double mode) {
    const std::span<double> in = add(s);
    in[input_index("th_PT", "p")] = p;
    in[input_index("th_PT", "T")] = T;
    in[input_index("th_PT", "x")] = x;
    in[input_index("th_PT", "mode")] = mode;
  };
  {
    State s = make("th_PT", "mode 0, cycle states");
    for (int k = 0; k < 64; ++k) {
      const double theta = k * 720.0 / 64;
      th_PT(s, cylinder_p(theta), cylinder_T(theta), (k % 8) / 7.0, 0);
    }
    keep(std::move(s));
  }
  {
    State s = make("th_PT", "mode 1, T sweep at fixed p and x");
    for (int k = 0; k < 256; ++k) th_PT(s, 2e6, 300 + 8.5 * k, 0.6, 1);
    keep(std::move(s));
  }
  {
    State s = make("th_PT", "mode 1, x sweep at fixed p and T");
    for (int k = 0; k < 256; ++k) th_PT(s, 2e6, 1200, k / 255.0, 1);
    keep(std::move(s));
  }
  {
    State s = make("th_PT", "mode 1, same state repeated");
    th_PT(s, 2e6, 1200, 0.6, 1);
    keep(std::move(s));
  }
  {
    State s = make("th_PT", "mode 1, p, T and x all change");
    for (int k = 0; k < 256; ++k) th_PT(s, 1e5 + 3e4 * k, 300 + 8.5 * k, (k % 101) / 100.0, 1);
    keep(std::move(s));
  }

  // th_mEV: charges over the range of the table (mode 0): fuel parameter 0
  // to 1, temperatures about 300 to 2700 K.
  {
    State s = make("th_mEV", "after the table is built");
    const double fs = 1 / 14.5;
    for (int k = 0; k < 64; ++k) {
      const double m = 1e-3;
      const double x = (k % 9) / 8.0;
      const double u = 2.2e5 + 3.6e4 * k;  // J/kg
      const std::span<double> in = add(s);
      in[input_index("th_mEV", "m")] = m;
      in[input_index("th_mEV", "mf")] = m * x * fs / (1 + x * fs);
      in[input_index("th_mEV", "U")] = m * u;
      in[input_index("th_mEV", "V")] = 5e-4;
      in[input_index("th_mEV", "mode")] = 0;
      in[input_index("th_mEV", "fs")] = fs;
    }
    keep(std::move(s));
  }

  // th_MEP, th_MEV2: the burnt gas, m, U, V, T0. A far start is the fixed
  // 300 K for a charge near 2000 K; a near start lies 2 K from the answer
  // (taken from a far-start solution).
  for (const char* name : {"th_MEP", "th_MEV2"}) {
    static_assert(input_index("th_MEP", "T0") == input_index("th_MEV2", "T0"));
    State far = make(name, "far start (300 K)");
    for (int k = 0; k < 16; ++k) {
      const std::span<double> in = add(far);
      std::copy(std::begin(burnt), std::end(burnt), in.begin() + input_index("th_MEP", "n_H"));
      in[input_index("th_MEP", "m")] = 0.5;
      in[input_index("th_MEP", "U")] = 0.5 * (1.2e6 + 6e4 * k);
      in[input_index("th_MEP", "V")] = 0.2;
      in[input_index("th_MEP", "T0")] = 300;
    }
    if (EntryFn fn = find(name)) {
      State near = make(name, "near start (2 K off)");
      const std::size_t T_out = std::string_view(name) == "th_MEP" ? ec::catalogue::output_index("th_MEP", "T")
                                                                   : ec::catalogue::output_index("th_MEV2", "T");
      for (std::size_t c = 0; c < far.calls(); ++c) {
        std::vector<double> in(far.vectors.begin() + c * far.inputs, far.vectors.begin() + (c + 1) * far.inputs);
        std::vector<double> out(far.outputs);
        fn(in.data(), nullptr, out.data());
        in[input_index("th_MEP", "T0")] = out[T_out] + 2;
        near.vectors.insert(near.vectors.end(), in.begin(), in.end());
      }
      keep(std::move(near));
    }
    keep(std::move(far));
  }

  // Thdyp: p, T, the burnt gas; both coefficient ranges.
  {
    State s = make("Thdyp", "burnt gas, 300 to 2800 K");
    for (int k = 0; k < 64; ++k) {
      const std::span<double> in = add(s);
      in[input_index("Thdyp", "p")] = 5e6;
      in[input_index("Thdyp", "T")] = 300 + 2500.0 * k / 63;
      std::copy(std::begin(burnt), std::end(burnt), in.begin() + input_index("Thdyp", "x_H"));
    }
    keep(std::move(s));
  }

  // kvo_eq: p, T, phi, H, C, N, O atoms of the fuel (a diesel C10.8 H18.7).
  for (const auto& [label, phi] : {std::pair{"lean (phi 0.8)", 0.8}, std::pair{"rich (phi 1.2)", 1.2}}) {
    State s = make("kvo_eq", label);
    for (int k = 0; k < 16; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_eq", "p")] = 5e6;
      in[input_index("kvo_eq", "T")] = 1800 + 60.0 * k;
      in[input_index("kvo_eq", "phi")] = phi;
      in[input_index("kvo_eq", "m")] = 18.7;
      in[input_index("kvo_eq", "n")] = 10.8;
    }
    keep(std::move(s));
  }

  // kvo_N_CG: the diesel fuel burnt in air, blend band 1500 to 2000 K.
  for (const auto& [label, T0] : {std::pair{"below T1", 900.0}, std::pair{"in the blend band", 1600.0},
                                  std::pair{"above T2", 2300.0}}) {
    State s = make("kvo_N_CG", label);
    for (int k = 0; k < 16; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_N_CG", "p")] = 5e6;
      in[input_index("kvo_N_CG", "T")] = T0 + 20.0 * k;
      in[input_index("kvo_N_CG", "phi")] = 0.9;
      in[input_index("kvo_N_CG", "T1")] = 1500;
      in[input_index("kvo_N_CG", "T2")] = 2000;
      in[input_index("kvo_N_CG", "c")] = 10.8;
      in[input_index("kvo_N_CG", "h")] = 18.7;
      std::copy(std::begin(air_oxidiser), std::end(air_oxidiser), in.begin() + input_index("kvo_N_CG", "ox_H"));
    }
    keep(std::move(s));
  }

  // kvo_rohr through a cycle, one call per degree: cylinder 1, injection at
  // 350 deg, 150 rad/s, double and triple Wiebe shapes at c = d = 1.
  for (const auto& [label, shape] : {std::pair{"double Wiebe, one cycle", 2.0}, std::pair{"triple Wiebe, one cycle", 3.0}}) {
    State s = make("kvo_rohr", label);
    for (int k = 0; k < 720; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_rohr", "cylinder")] = 1;
      in[input_index("kvo_rohr", "theta_inj")] = 350;
      in[input_index("kvo_rohr", "theta")] = k;
      in[input_index("kvo_rohr", "p")] = cylinder_p(k);
      in[input_index("kvo_rohr", "T")] = cylinder_T(k);
      in[input_index("kvo_rohr", "omega")] = 150;
      in[input_index("kvo_rohr", "Q")] = 0.05;
      in[input_index("kvo_rohr", "factor")] = 1;
      in[input_index("kvo_rohr", "shape")] = shape;
      in[input_index("kvo_rohr", "c")] = 1;
      in[input_index("kvo_rohr", "d")] = 1;
    }
    keep(std::move(s));
  }

  // kvo_rohr2 through a cycle with the host carrying its state: recorded
  // from a second cycle, whose carried values are those every later cycle
  // starts with.
  if (EntryFn fn = find("kvo_rohr2")) {
    State s = make("kvo_rohr2", "parameter set 3, one cycle");
    constexpr std::size_t carried_in = input_index("kvo_rohr2", "phase_in");
    constexpr std::size_t carried_out = ec::catalogue::output_index("kvo_rohr2", "phase");
    constexpr std::size_t carried = 11;  // phase, theta_soc, nine parameters
    std::vector<double> in(s.inputs, 0.0), out(s.outputs);
    for (int cycle = 0; cycle < 2; ++cycle) {
      for (int k = 0; k < 720; ++k) {
        in[input_index("kvo_rohr2", "cycle_factor")] = 4;
        in[input_index("kvo_rohr2", "theta_inj")] = 350;
        in[input_index("kvo_rohr2", "theta")] = k;
        in[input_index("kvo_rohr2", "p")] = cylinder_p(k);
        in[input_index("kvo_rohr2", "T")] = cylinder_T(k);
        in[input_index("kvo_rohr2", "omega")] = 150;
        in[input_index("kvo_rohr2", "Q")] = 0.05;
        in[input_index("kvo_rohr2", "factor")] = 1;
        in[input_index("kvo_rohr2", "set")] = 3;
        if (cycle == 1) s.vectors.insert(s.vectors.end(), in.begin(), in.end());
        fn(in.data(), nullptr, out.data());
        std::copy_n(out.begin() + carried_out, carried, in.begin() + carried_in);
      }
    }
    keep(std::move(s));
  }

  // kvo_comres: pressure ratios 1.6 to 2.2 around 1500 rev/s corrected.
  {
    State s = make("kvo_comres", "pressure ratio 1.6 to 2.2, mode 0");
    for (int k = 0; k < 16; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_comres", "p1")] = 1e5;
      in[input_index("kvo_comres", "p2")] = 1.6e5 + 4e3 * k;
      in[input_index("kvo_comres", "T1")] = 300;
      in[input_index("kvo_comres", "omega")] = 9300 + 20.0 * k;
      in[input_index("kvo_comres", "mode")] = 0;
      in[input_index("kvo_comres", "F")] = 1 / 14.5;
    }
    keep(std::move(s));
  }

  // kvo_turbin: pressure ratios 1.6 to 2.4 at 9000 rad/s.
  {
    State s = make("kvo_turbin", "pressure ratio 1.6 to 2.4, mode 0");
    for (int k = 0; k < 16; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_turbin", "pa")] = 1.6e5 + 5e3 * k;
      in[input_index("kvo_turbin", "pb")] = 1e5;
      in[input_index("kvo_turbin", "xa")] = 0.6;
      in[input_index("kvo_turbin", "xb")] = 0.6;
      in[input_index("kvo_turbin", "Ta")] = 900;
      in[input_index("kvo_turbin", "Tb")] = 700;
      in[input_index("kvo_turbin", "omega")] = 9000;
      in[input_index("kvo_turbin", "A")] = 1e-3;
      in[input_index("kvo_turbin", "r")] = 0.025;
      in[input_index("kvo_turbin", "mode")] = 0;
    }
    keep(std::move(s));
  }

  // Valve areas over one cycle, one call per degree (-360 to 359).
  for (const char* name : {"kvo_valai", "kvo_valae"}) {
    static_assert(input_index("kvo_valai", "phi") == input_index("kvo_valae", "phi"));
    State s = make(name, "one cycle");
    for (int k = 0; k < 720; ++k) add(s)[input_index("kvo_valai", "phi")] = k - 360.0;
    keep(std::move(s));
  }

  // kvo_valve: burnt gas at 900 K flowing to air at 300 K.
  for (const auto& [label, pa0, step] :
       {std::tuple{"subcritical (ratio 1.1 to 1.7)", 1.1e5, 4e3}, std::tuple{"choked (ratio 2.5 to 4)", 2.5e5, 1e4}}) {
    State s = make("kvo_valve", label);
    for (int k = 0; k < 16; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_valve", "pa")] = pa0 + step * k;
      in[input_index("kvo_valve", "pb")] = 1e5;
      in[input_index("kvo_valve", "xa")] = 0.6;
      in[input_index("kvo_valve", "Ta")] = 900;
      in[input_index("kvo_valve", "Tb")] = 300;
      in[input_index("kvo_valve", "A")] = 5e-4;
      in[input_index("kvo_valve", "mode")] = 0;
      in[input_index("kvo_valve", "F")] = 1 / 14.5;
    }
    keep(std::move(s));
  }

  // Trackers over cycles, one call per degree.
  for (const char* name : {"kvo_NOPC", "kvo_mip"}) {
    static_assert(input_index("kvo_NOPC", "cumulative") == input_index("kvo_mip", "cumulative"));
    State s = make(name, "one cycle per pass");
    for (int k = 0; k < 720; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_NOPC", "angle")] = k * pi / 180;
      in[input_index("kvo_NOPC", "cumulative")] = 1e-3 * k;
    }
    s.rising = input_index("kvo_NOPC", "angle"), s.rise = 4 * pi;
    keep(std::move(s));
  }
  {
    State s = make("kvo_tfimax", "one cycle per pass");
    for (int k = 0; k < 720; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_tfimax", "step")] = k;
      in[input_index("kvo_tfimax", "angle")] = k;
      in[input_index("kvo_tfimax", "T")] = cylinder_T(k) + 800 * bump(k, 370, 30);
    }
    s.rising = input_index("kvo_tfimax", "step"), s.rise = 720;
    keep(std::move(s));
  }
  {
    State s = make("kvo_pfimax", "one cycle per pass");
    for (int k = 0; k < 720; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_pfimax", "step")] = k;
      in[input_index("kvo_pfimax", "angle")] = k;
      in[input_index("kvo_pfimax", "p")] = cylinder_p(k);
    }
    s.rising = input_index("kvo_pfimax", "step"), s.rise = 720;
    keep(std::move(s));
  }
  {
    State s = make("kvo_ffmax", "one cycle per pass");
    for (int k = 0; k < 720; ++k) {
      const std::span<double> in = add(s);
      in[input_index("kvo_ffmax", "angle")] = k;
      in[input_index("kvo_ffmax", "signal")] = cylinder_p(k);
    }
    keep(std::move(s));
  }
  return all;
}

// Fuel and oxidiser of mode 1 when examples/ has no fuelairc.dat: a fuel
// CH1.8 burnt in air with argon.
inline constexpr std::string_view fallback_fuelair = "1.0 1.8 0.0 0.0   C, H, O, N atoms of the fuel\n"
                                                     "3.7274 0.0444 0.0 0.0 0.0 0.0   N2, Ar, CO, CO2, H2O, H2 per O2\n";

// Writes the data files into `dir`: every file of `examples` there is,
// and the fallback fuel-air file when examples/ has none.
inline void write_data_files(const std::filesystem::path& examples, const std::filesystem::path& dir) {
  for (const ec::catalogue::DataFile& file : ec::catalogue::data_files) {
    const std::string name(file.name);
    const std::filesystem::path from = examples / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(from, ec)) {
      std::filesystem::copy_file(from, dir / name, std::filesystem::copy_options::overwrite_existing);
    } else if (name == "fuelairc.dat") {
      std::ofstream(dir / name, std::ios::binary) << fallback_fuelair;
    }
  }
}

// True when every data file the entry reads whatever its inputs is in `dir`.
inline bool data_files_present(std::string_view entry, const std::filesystem::path& dir) {
  for (const ec::catalogue::FileRead& r : ec::catalogue::file_reads) {
    std::error_code ec;
    if (r.entry == entry && r.mode_input == ec::catalogue::always &&
        !std::filesystem::is_regular_file(dir / r.file, ec)) {
      return false;
    }
  }
  return true;
}

}  // namespace ecbench
