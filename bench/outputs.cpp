// enginecycle_outputs LIBRARY [--grid]: every output bit of the library on
// a fixed table of inputs, one line per call with each output as the
// hexadecimal pattern of its 64 bits. Two libraries give the same text
// exactly when they compute the same bits, so a change that must not alter
// any result is checked by comparing this text before and after it
// (bench/compare_outputs.sh).
//
// --grid adds dense grids over the operating range of the entries whose
// iterations and searches take shortcuts (kvo_eq, th_mEV in both table
// modes, kvo_comres, kvo_N_CG): about 1.2 million calls, printed as one
// hash of the output bits per block of 4096 calls.
//
// The table: every representative state of the benchmark, two passes
// through each; each first vector with every non-integer input moved by
// -3 % and +3 % in turn; and edge inputs of the entries (clamps, modes,
// cache tolerances, NaN). Each group runs on a fresh copy of the library,
// so kept state starts from load, in a working directory with the
// benchmark's data files.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library.h"
#include "states.h"

namespace {

namespace fs = std::filesystem;
using ecbench::EntryFn;

// A private copy of the library file, loaded on its own.
std::unique_ptr<ecbench::Library> fresh(const fs::path& library, const fs::path& scratch) {
  // Each call copies to a new name, copy0, copy1 and so on, because a loader asked for a file it
  // already holds gives back the same image with its static data. Reusing one name while an
  // earlier copy is loaded would let one group's kept state leak into the next. The extension is
  // kept from the original file.
  static int copies = 0;
  const fs::path copy = scratch / ("copy" + std::to_string(copies++) + library.extension().string());
  fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
  auto lib = std::make_unique<ecbench::Library>(copy.string());
  // A failed load ends the process here, so callers may use the returned pointer and its handle
  // without a check.
  if (!lib->handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", copy.c_str(), ecbench::Library::error().c_str());
    std::exit(1);
  }
  return lib;
}

// `in` must hold at least as many values as the catalogue lists inputs for the entry. The outputs
// are zeroed before the call, so one that the entry leaves unwritten prints as sixteen zeros
// instead of leftover memory. The extra element keeps the buffer non-empty for an entry without
// outputs.
void print_call(const std::string& what, const ec::catalogue::Entry& info, EntryFn fn, const double* in) {
  std::vector<double> out(info.outputs.size() + 1, 0.0);
  fn(in, nullptr, out.data());
  std::printf("%s:", what.c_str());
  for (std::size_t k = 0; k < info.outputs.size(); ++k) {
    std::uint64_t bits;
    // Copying the bytes keeps what a decimal print would blur: 1.0 gives 3ff0000000000000, while
    // 0.0 and -0.0 give different patterns although they compare equal, and a NaN shows its sign
    // and payload.
    std::memcpy(&bits, &out[k], sizeof bits);
    std::printf(" %016" PRIx64, bits);
  }
  std::printf("\n");
}

// Calls `entry` on each vector in turn and prints the outputs.
void print_calls(const ecbench::Library& lib, const std::string& entry, const std::string& what,
                 const std::vector<std::vector<double>>& vectors) {
  // An entry that the catalogue does not know or the library does not export prints nothing here;
  // main has already listed the entries that are not exported.
  const ec::catalogue::Entry* info = ec::catalogue::find(entry);
  const EntryFn fn = lib.find(entry);
  if (!info || !fn) return;
  int n = 0;
  for (std::vector<double> in : vectors) {
    // Each vector is taken by copy so that it can be fitted to the entry: missing trailing inputs
    // become 0, and one spare element keeps the pointer valid for an entry with no inputs. This
    // also lets one set of vectors serve two entries of different length.
    in.resize(info->inputs.size() + 1, 0.0);
    print_call(entry + " " + what + " #" + std::to_string(n++), *info, fn, in.data());
  }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using ec::catalogue::input_index;
using ec::catalogue::output_index;

// Input vectors of an entry written as rows of values, one column per named
// input (its position from the catalogue); inputs without a column are 0.
template <std::size_t N>
struct Columns {
  std::size_t inputs;
  std::array<std::size_t, N> at;

  // The entry must be in the catalogue, since the result of find is dereferenced unchecked. The
  // order of `positions` fixes the order of the values in every row, so the two must be edited
  // together.
  Columns(std::string_view entry, const std::array<std::size_t, N>& positions)
      : inputs(ec::catalogue::find(entry)->inputs.size()), at(positions) {}

  // With th_PT_columns, the values 2e5, 800, 0.5, 1 land at the positions of p, T, x and mode,
  // wherever the catalogue has them. A row written with fewer than N values still compiles, and
  // its last columns are then 0.
  std::vector<double> row(const std::array<double, N>& values) const {
    std::vector<double> in(inputs, 0.0);
    for (std::size_t k = 0; k < N; ++k) in[at[k]] = values[k];
    return in;
  }
  // The vectors keep the order in which they are written, which becomes the order of the calls and
  // the numbers in the printed labels.
  std::vector<std::vector<double>> rows(std::initializer_list<std::array<double, N>> values) const {
    std::vector<std::vector<double>> r;
    for (const auto& v : values) r.push_back(row(v));
    return r;
  }
};

const Columns<4> th_PT_columns("th_PT", {input_index("th_PT", "p"), input_index("th_PT", "T"),
                                         input_index("th_PT", "x"), input_index("th_PT", "mode")});
const Columns<9> valve_columns("kvo_valve", {input_index("kvo_valve", "pa"), input_index("kvo_valve", "pb"),
                                             input_index("kvo_valve", "xa"), input_index("kvo_valve", "xb"),
                                             input_index("kvo_valve", "Ta"), input_index("kvo_valve", "Tb"),
                                             input_index("kvo_valve", "A"), input_index("kvo_valve", "mode"),
                                             input_index("kvo_valve", "F")});

// Edge inputs, each group in one process in this order.
void edges(const fs::path& library, const fs::path& scratch) {
  {
    auto lib = fresh(library, scratch);
    // The last row repeats the first after the NaN, infinite and out-of-range inputs, so anything
    // those calls leave behind shows as a difference between lines #0 and #23.
    print_calls(*lib, "th_PT", "mode 0 edges",
                th_PT_columns.rows(
                    {{2e5, 800, 0.5, 0},   {1e7, 1500, 0, 0},    {2e5, 150, 0.5, 0},    {2e5, 7000, 0.5, 0},
                     {2e5, 800, -0.2, 0},  {2e5, 800, 1.4, 0},   {50, 800, 0.5, 0},     {2e8, 800, 0.5, 0},
                     {2e5, 800, 0.5, 5},   {2e5, 800, 0.5, -1},  {2e5, 800, 0.5, 0.9},  {2e5, 800, 0.5, -0.5},
                     {nan, 800, 0.5, 0},   {2e5, nan, 0.5, 0},   {2e5, 800, nan, 0},    {2e5, 0, 0.5, 0},
                     {0, 800, 0.5, 0},     {-1e5, 800, 0.5, 0},  {2e5, -800, 0.5, 0},   {inf, 800, 0.5, 0},
                     {2e5, inf, 0.5, 0},   {2e5, 800, 0.5, nan}, {2e5, 800, 0.5, 1e10}, {2e5, 800, 0.5, 0}}));
  }
  {
    // Mode 1: the three caches and their tolerances, in this order.
    auto lib = fresh(library, scratch);
    // Each result may depend on the calls before it, so a row moved, added or dropped can change
    // the lines after it as well as their numbers. The start moves one input at a time by small
    // steps: T by 0.01 and then 0.02, x by 5e-7 and then 1.5e-6, p by 50 and then 100. Pairs of
    // equal rows call again with the state the first call left. Rows with -0.0 followed by 0.0 use
    // values that compare equal but differ in their bits.
    print_calls(*lib, "th_PT", "mode 1 cache sequence",
                th_PT_columns.rows(
                    {{2e5, 800, 0.5, 1},        {2e5, 800, 0.5, 1},         {2e5, 800.01, 0.5, 1},
                     {2e5, 800.03, 0.5, 1},     {2e5, 800.03, 0.5000005, 1}, {2e5, 800.03, 0.500002, 1},
                     {2e5 + 50, 800.03, 0.500002, 1}, {2e5 + 150, 800.03, 0.500002, 1}, {2e5, 800, 0.2, 1},
                     {2e5, 800, 0.5, 1},        {2e5, 4000, 0.5, 1},        {2e5, 4000.01, 0.5, 1},
                     {2e5, 4500, 0.5, 1},       {2e5, 4500, 0.5, 1},        {2e5, -10, 0.5, 1},
                     {2e5, 0, 0.5, 1},          {2e5, nan, 0.5, 1},         {2e5, 300, 5, 1},
                     {2e5, 300, 5, 1},          {2e5, 300, 2, 1},           {2e5, 300, 1.2, 1},
                     {2e5, 300, -1, 1},         {2e5, 300, nan, 1},         {0, 300, 0.5, 1},
                     {-5, 300, 0.5, 1},         {nan, 300, 0.5, 1},         {nan, 300, 0.5, 1},
                     {2e5, 300, 0.5, 1.7},      {2e5, 300, 0.5, 1},         {2e5, 300.0, 0.0, 1},
                     {2e5, 2000, 1.0, 1},       {2e5, 2000, 1.0, 1},        {1e5, 2000, 1.0, 1},
                     {2e5, 1000, 0.5, 1},       {2e5, 4000.01, 0.5, 1},     {2e5, 4000.01, 0.5, 1},
                     {2e5, 4000.01, 0.5, 1},    {2e5, -0.01, 0.5, 1},       {2e5, -0.01, 0.5, 1},
                     {2e5, 1000, 2.9000004, 1}, {2e5, 1000, 2.9000004, 1},  {2e5, 1000, 2.9, 1},
                     {2e5, 1000, 0.5, 1},       {2e5 + 99, 1000, 0.5, 1},   {2e5 + 99, 1000, 0.5, 1},
                     {2e5 + 99, 1000.01, 0.5, 1}, {2e5 + 99, 1000.01, 0.5, 1}, {2e5 + 199, 1000.01, 0.5, 1},
                     {2e5, 1000, 0.5, 1},       {-0.0, 1000, 0.5, 1},       {-0.0, 1000, 0.5, 1},
                     {2e5, -0.0, 0.5, 1},       {2e5, -0.0, 0.5, 1},        {2e5, 0.0, 0.5, 1},
                     {2e5, 1000, -0.0, 1},      {2e5, 1000, -0.0, 1},       {2e5, 1000, 0.0, 1}}));
    // kvo_valve in mode 1 shares the caches of th_PT.
    print_calls(*lib, "kvo_valve", "mode 1 after th_PT",
                valve_columns.rows({{1.3e5, 1e5, 0.5, 0, 800, 300, 5e-4, 1, 0.069},
                                    {1e5, 1.3e5, 0, 0.5, 300, 800, 5e-4, 1, 0.069},
                                    {1.3e5, 1e5, 0.5, 0, 800, 300, 5e-4, 1, 0.069}}));
    // These calls use the same loaded copy as the valve calls above. The second vector is side a
    // of the first valve row (1.3e5, 800, 0.5), so it asks for a state that the valve entry has
    // just been given.
    print_calls(*lib, "th_PT", "mode 1 after kvo_valve", th_PT_columns.rows({{2e5, 800, 0.5, 1}, {1.3e5, 800, 0.5, 1}}));
  }
  const Columns<6> charge_columns("th_mEV", {input_index("th_mEV", "m"), input_index("th_mEV", "mf"),
                                             input_index("th_mEV", "U"), input_index("th_mEV", "V"),
                                             input_index("th_mEV", "mode"), input_index("th_mEV", "fs")});
  // Each mode gets its own copy of the library, so the sequence for mode 1 starts from load
  // exactly as that for mode 0 does.
  for (const double mode : {0.0, 1.0}) {
    auto lib = fresh(library, scratch);
    std::vector<std::vector<double>> charges;
    // This number, about 0.069, hides the namespace alias of the same name inside the loop. A name
    // in front of :: is looked up among namespaces and types only, so fs::path would still compile
    // here.
    const double fs = 1 / 14.5;
    // With m = 1e-3 the last two values put mf equal to m and then above it. Solving the grid's
    // formula for x gives x = mf / ((m - mf) * fs), so 6.4e-5 stands at about 0.99, close to the
    // end of the 0..1 range.
    for (const double mf : {0.0, 1e-5, 6.4e-5, 1e-3, 2e-3}) {
      // Divided by m = 1e-3, these energies run from -5e6 to 1e7 J/kg, beyond both ends of the
      // range that the dense grid covers.
      for (const double U : {-5e3, -1.0, 0.0, 50.0, 1e2, 3e2, 1e3, 2e3, 3e3, 4e3, 1e4}) {
        charges.push_back(charge_columns.row({1e-3, mf, U, 5e-4, mode, fs}));
      }
    }
    // The extra rows follow the 55 of the loops as #55 to #58: fs = 0 without and with fuel, zero
    // volume, and a NaN energy.
    for (const auto& more : charge_columns.rows({{1e-3, 0, 1, 5e-4, mode, 0},
                                                 {1e-3, 1e-5, 1, 5e-4, mode, 0},
                                                 {1e-3, 1e-5, 1, 0, mode, fs},
                                                 {1e-3, 1e-5, nan, 5e-4, mode, fs}})) {
      charges.push_back(more);
    }
    print_calls(*lib, "th_mEV", mode == 0 ? "table in mode 0" : "table in mode 1", charges);
  }
  {
    auto lib = fresh(library, scratch);
    // The vectors below are laid out for kvo_valai and passed to kvo_valae too, which is right
    // only while phi has the same position in both; a catalogue change that parts them stops the
    // build.
    static_assert(input_index("kvo_valai", "phi") == input_index("kvo_valae", "phi"));
    const Columns<1> angle_columns("kvo_valai", {input_index("kvo_valai", "phi")});
    std::vector<std::vector<double>> angles;
    // Close pairs such as -230 and -229.99, -20 and -19.999, or 229.99 and 230 put one call on
    // each side of a possible switch, so a comparison changed from < to <= there would show in the
    // text.
    for (const double phi : {-360.0, -230.0, -229.99, -20.0, -19.999, 0.0, 17.5, 100.0, 229.99, 230.0, 400.0, nan}) {
      angles.push_back(angle_columns.row({phi}));
    }
    print_calls(*lib, "kvo_valai", "angles", angles);
    print_calls(*lib, "kvo_valae", "angles", angles);
    print_calls(*lib, "kvo_valve", "edges",
                valve_columns.rows({{1e5, 1e5, 0.5, 0.5, 800, 800, 5e-4, 0, 0.069},
                                    {1.005e5, 1e5, 0.5, 0.5, 800, 800, 5e-4, 0, 0.069},
                                    {1e5, 1.005e5, 0.5, 0.5, 800, 800, 5e-4, 0, 0.069},
                                    {1.01e5, 1e5, 0.5, 0, 800, 300, 5e-4, 0, 0.069},
                                    {1.3e5, 1e5, 0.5, 0, 800, 300, 1e-11, 0, 0.069},
                                    {1.3e5, 1e5, 0.5, 0, 800, 300, 5e-4, 5, 0.069},
                                    {5e5, 1e5, 1, 0, 2000, 300, 5e-4, 0, 0.069},
                                    {1e5, 5e5, 0, 1, 300, 2000, 5e-4, 0.9, 0.069},
                                    {1.9e5, 1e5, 0.3, 0, 700, 300, 5e-4, 0, 0.069},
                                    {1.85e5, 1e5, 0.3, 0, 700, 300, 5e-4, 0, 0.069}}));
  }
}

// Edge inputs of the entries of the species, equilibrium, combustion and
// turbocharger subsystems.
void more_edges(const fs::path& library, const fs::path& scratch) {
  // One loaded copy serves every group in this function, so state kept by one entry is still there
  // for the groups after it. Their order is therefore part of the test.
  auto lib = fresh(library, scratch);
  // Oxidiser and species amounts in species order.
  const std::vector<double> air = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3.7274, 0.0444};
  // Both lists are amounts relative to the eighth value, which is 1, and not fractions that add up
  // to 1. For air, 1 / (1 + 3.7274 + 0.0444) = 0.2096 is the share of that species.
  const std::vector<double> egr = {0, 0, 0, 0, 0, 0.01, 0, 1, 0.3, 0.2, 3.8, 0.05};
  const Columns<9> n_cg_columns("kvo_N_CG", {input_index("kvo_N_CG", "p"), input_index("kvo_N_CG", "T"),
                                             input_index("kvo_N_CG", "phi"), input_index("kvo_N_CG", "T1"),
                                             input_index("kvo_N_CG", "T2"), input_index("kvo_N_CG", "c"),
                                             input_index("kvo_N_CG", "h"), input_index("kvo_N_CG", "o"),
                                             input_index("kvo_N_CG", "n")});
  const std::size_t first_oxidiser = input_index("kvo_N_CG", "ox_H");
  std::vector<std::vector<double>> n_cg;
  for (const auto& ox : {air, egr}) {
    for (const double phi : {0.0, 0.5, 1.0, 1.2, 1.5, 2.0, 3.0, 5.0}) {
      // The rows set T1 = 1500 and T2 = 2000, so these temperatures fall below the band, on its
      // lower edge, inside it, on its upper edge and above it.
      for (const double T : {900.0, 1500.0, 1750.0, 2000.0, 2600.0}) {
        // Fuels as c, h, o, n atoms.
        for (const auto& fuel : {std::array<double, 4>{10.8, 18.7, 0, 0}, std::array<double, 4>{2, 6, 1, 0},
                                 std::array<double, 4>{0, 2, 0, 0}, std::array<double, 4>{1, 0, 1, 0}}) {
          std::vector<double> in = n_cg_columns.row({5e6, T, phi, 1500, 2000, fuel[0], fuel[1], fuel[2], fuel[3]});
          // The nine named columns leave the oxidiser at 0; this fills its twelve amounts in one
          // run from ox_H. It relies on the catalogue listing them one after another in the order
          // of the two lists above.
          std::copy(ox.begin(), ox.end(), in.begin() + static_cast<std::ptrdiff_t>(first_oxidiser));
          n_cg.push_back(in);
        }
      }
    }
  }
  // No O2 in the oxidiser.
  n_cg.push_back(n_cg_columns.row({0, 2000, 1, 0, 0, 1, 4, 0, 0}));
  // The loops give 2 * 8 * 5 * 4 = 320 vectors, so the one without oxidiser is line #320.
  print_calls(*lib, "kvo_N_CG", "edges", n_cg);

  const Columns<7> eq_columns("kvo_eq", {input_index("kvo_eq", "p"), input_index("kvo_eq", "T"),
                                         input_index("kvo_eq", "phi"), input_index("kvo_eq", "m"),
                                         input_index("kvo_eq", "n"), input_index("kvo_eq", "k"),
                                         input_index("kvo_eq", "l")});
  std::vector<std::vector<double>> eq;
  // Values such as 600 and 600.5, 3999 and 4000, and phi 1.0 and 1.0001 lie close together to
  // catch a change in how a limit is compared. The loops give 6 * 7 * 3 = 126 vectors, and the two
  // special fuels follow as #126 and #127.
  for (const double T : {600.0, 600.5, 1000.0, 2000.0, 3999.0, 4000.0}) {
    for (const double phi : {0.0, 0.0001, 0.5, 1.0, 1.0001, 1.5, 3.0}) {
      for (const double l : {0.0, 1.0, 1.7}) eq.push_back(eq_columns.row({5e6, T, phi, 4, 1, 0, l}));
    }
  }
  eq.push_back(eq_columns.row({1e5, 2000, 1, 4, 0, 0, 0}));
  eq.push_back(eq_columns.row({1e5, 2000, 1, 0, 1, 2, 0}));
  print_calls(*lib, "kvo_eq", "edges", eq);

  // The charges are laid out for th_MEP and given to th_MEV2 as well, so m, U, V, T0 and the
  // species amounts must have the same positions in both entries. T0 is the one compared at
  // compile time.
  static_assert(input_index("th_MEP", "T0") == input_index("th_MEV2", "T0"));
  const Columns<4> charge_columns("th_MEP", {input_index("th_MEP", "m"), input_index("th_MEP", "U"),
                                             input_index("th_MEP", "V"), input_index("th_MEP", "T0")});
  const std::size_t first_amount = input_index("th_MEP", "n_H");
  std::vector<std::vector<double>> charges;
  const std::vector<double> air_amounts = {0, 0, 0, 0, 0, 0, 0, 0.21, 0, 0, 0.79, 0};
  // The start temperatures include zero, a negative value and one far above any gas state, each
  // combined with a negative and two positive energies. That makes 15 vectors; the one with all
  // amounts zero is #15.
  for (const double T0 : {0.0, -50.0, 300.0, 1200.0, 100000.0}) {
    for (const double U : {-100000.0, 200000.0, 1690838.12}) {
      std::vector<double> in = charge_columns.row({1, U, 1, T0});
      std::copy(air_amounts.begin(), air_amounts.end(), in.begin() + static_cast<std::ptrdiff_t>(first_amount));
      charges.push_back(in);
    }
  }
  // No species at all.
  charges.push_back(charge_columns.row({1, 2e5, 1, 300}));
  print_calls(*lib, "th_MEP", "edges", charges);
  print_calls(*lib, "th_MEV2", "edges", charges);
  const Columns<2> thdyp_columns("Thdyp", {input_index("Thdyp", "p"), input_index("Thdyp", "T")});
  std::vector<std::vector<double>> thdyp;
  // 999.999999 and 1000 stand on either side of a round temperature, so that a change in which
  // side the limit itself belongs to becomes visible.
  for (const double T : {0.0, -10.0, 300.0, 999.999999, 1000.0, 2000.0, 6000.0}) {
    std::vector<double> in = thdyp_columns.row({101325, T});
    std::copy(air_amounts.begin(), air_amounts.end(), in.begin() + static_cast<std::ptrdiff_t>(input_index("Thdyp", "x_H")));
    thdyp.push_back(in);
  }
  print_calls(*lib, "Thdyp", "edges", thdyp);

  // Heat release: a cycle with injection late enough to wrap, shapes 2, 3
  // and 4, negative angles.
  const Columns<11> rohr_columns(
      "kvo_rohr", {input_index("kvo_rohr", "cylinder"), input_index("kvo_rohr", "theta_inj"),
                   input_index("kvo_rohr", "theta"), input_index("kvo_rohr", "p"), input_index("kvo_rohr", "T"),
                   input_index("kvo_rohr", "omega"), input_index("kvo_rohr", "Q"), input_index("kvo_rohr", "factor"),
                   input_index("kvo_rohr", "shape"), input_index("kvo_rohr", "c"), input_index("kvo_rohr", "d")});
  std::vector<std::vector<double>> rohr;
  for (const double shape : {2.0, 3.0, 4.0}) {
    // The angle runs from -30 to 1496 in steps of 7, which is 219 calls per shape and more than
    // two cycles of 720 degrees. With injection at 712 the burn crosses the end of a cycle. At
    // each new shape the angle jumps back to -30 on the same loaded library.
    for (int k = -30; k < 1500; k += 7) {
      const double theta = k;
      rohr.push_back(rohr_columns.row({2, 712, theta, 8e6, 620, 150, 0.05, 1.5, shape, 1.1, 0.9}));
    }
  }
  print_calls(*lib, "kvo_rohr", "edges", rohr);
  const Columns<9> rohr2_columns(
      "kvo_rohr2", {input_index("kvo_rohr2", "cycle_factor"), input_index("kvo_rohr2", "theta_inj"),
                    input_index("kvo_rohr2", "theta"), input_index("kvo_rohr2", "p"), input_index("kvo_rohr2", "T"),
                    input_index("kvo_rohr2", "omega"), input_index("kvo_rohr2", "Q"),
                    input_index("kvo_rohr2", "factor"), input_index("kvo_rohr2", "set")});
  // The phase, angle and nine parameters carried from one call to the next.
  constexpr std::size_t carried_in = input_index("kvo_rohr2", "phase_in");
  constexpr std::size_t carried_out = output_index("kvo_rohr2", "phase");
  // The count comes from the positions of the first and last carried outputs, both included. The
  // copying below needs these values to be contiguous and in the same order among the inputs from
  // phase_in on and among the outputs from phase on.
  constexpr std::size_t carried = output_index("kvo_rohr2", "tw_m3") + 1 - carried_out;
  std::vector<std::vector<double>> rohr2;
  for (const double set : {3.0, 0.0, 21.0, 7.5}) {
    // Every parameter set starts with the carried values at 0, as a caller would at the start of a
    // run, and then steps 3 degrees at a time through two cycles, 480 calls in all.
    std::vector<double> kept(carried, 0.0);
    for (int k = 0; k < 1440; k += 3) {
      std::vector<double> in = rohr2_columns.row({4, 700, double(k) - 0.0, 8e6, 620, 150, 0.05, 1, set});
      std::copy(kept.begin(), kept.end(), in.begin() + carried_in);
      rohr2.push_back(in);
      // The buffer must have room for all outputs of kvo_rohr2, the carried values included.
      std::vector<double> out(14);
      // The entry is called here to learn the values that the next vector has to carry. Nothing is
      // printed at this point: print_calls later runs the finished vectors again on the same
      // library. If the entry is not exported, the carried values stay 0 and print_calls skips the
      // whole list.
      if (const EntryFn fn = lib->find("kvo_rohr2")) {
        in.push_back(0);
        fn(in.data(), nullptr, out.data());
        kept.assign(out.begin() + carried_out, out.begin() + carried_out + carried);
      }
    }
  }
  // These rows leave the carried values at 0 and test the angle limits: below zero, minus zero,
  // exactly 720 and just under 720. The first and last use a zero and a negative cycle_factor.
  for (const auto& more : rohr2_columns.rows({{0, 10, -5, 8e6, 620, 150, 0.05, 1, 3},
                                              {4, 10, -0.0, 8e6, 620, 150, 0.05, 1, 3},
                                              {4, 10, 720, 8e6, 620, 150, 0.05, 1, 3},
                                              {4, 10, 719.9999999999999, 8e6, 620, 150, 0.05, 1, 3},
                                              {-4, 10, 100, 8e6, 620, 150, 0.05, 1, 3}})) {
    rohr2.push_back(more);
  }
  print_calls(*lib, "kvo_rohr2", "edges", rohr2);

  const Columns<8> comres_columns(
      "kvo_comres", {input_index("kvo_comres", "p1"), input_index("kvo_comres", "p2"), input_index("kvo_comres", "x1"),
                     input_index("kvo_comres", "x2"), input_index("kvo_comres", "T1"),
                     input_index("kvo_comres", "omega"), input_index("kvo_comres", "mode"),
                     input_index("kvo_comres", "F")});
  std::vector<std::vector<double>> comres;
  // The ratios start below 1, where the outlet pressure is under the inlet pressure. Each is
  // called at mode 0 and at the non-integer 1.9, which shows how the entry turns its mode into a
  // whole number.
  for (const double ratio : {0.5, 1.0, 1.03, 1.3, 1.8, 2.1}) {
    for (const double omega : {0.0, 100.0, 100.5, 3000.0, 9000.0, 12000.0}) {
      comres.push_back(comres_columns.row({1e5, 1e5 * ratio, 0.2, 0.3, 300, omega, 0, 0.069}));
      comres.push_back(comres_columns.row({1e5, 1e5 * ratio, 0.2, 0.3, 300, omega, 1.9, 0.069}));
    }
  }
  print_calls(*lib, "kvo_comres", "edges", comres);
  const Columns<10> turbin_columns(
      "kvo_turbin", {input_index("kvo_turbin", "pa"), input_index("kvo_turbin", "pb"), input_index("kvo_turbin", "xa"),
                     input_index("kvo_turbin", "xb"), input_index("kvo_turbin", "Ta"), input_index("kvo_turbin", "Tb"),
                     input_index("kvo_turbin", "omega"), input_index("kvo_turbin", "A"), input_index("kvo_turbin", "r"),
                     input_index("kvo_turbin", "mode")});
  std::vector<std::vector<double>> turbin;
  // With pb fixed at 1e5, pa passes from below it through equality to four times its value, and
  // the shaft speeds include a reversed and a stopped shaft.
  for (const double pa : {0.8e5, 1e5, 1.2e5, 2e5, 3e5, 4e5}) {
    for (const double omega : {-5.0, 0.0, 3000.0, 12000.0}) {
      for (const double mode : {0.0, 1.0}) {
        turbin.push_back(turbin_columns.row({pa, 1e5, 0.6, 0.4, 900, 700, omega, 1e-3, 0.025, mode}));
      }
    }
  }
  print_calls(*lib, "kvo_turbin", "edges", turbin);
}

// Calls an entry on each vector it is given and prints, per block of 4096
// calls, the 64-bit FNV-1a hash of all output bits of the block. An entry
// the library does not export is left out.
class GridPrinter {
 public:
  // The entry must be in the catalogue, but the library may lack it: fn_ is then null, every call
  // returns at once and the destructor prints nothing.
  GridPrinter(const ecbench::Library& lib, std::string entry, std::string what)
      : info_(*ec::catalogue::find(entry)), fn_(lib.find(entry)), label_(entry + " grid " + what) {}
  // The number of calls is seldom a multiple of the block length, so the remainder is printed when
  // the printer goes out of scope. Without this the last calls of a grid would go unchecked.
  ~GridPrinter() {
    if (in_block_ > 0) flush();
  }

  void call(std::vector<double> in) {
    if (!fn_) return;
    in.resize(info_.inputs.size() + 1, 0.0);
    std::vector<double> out(info_.outputs.size() + 1, 0.0);
    fn_(in.data(), nullptr, out.data());
    for (std::size_t k = 0; k < info_.outputs.size(); ++k) {
      std::uint64_t bits;
      std::memcpy(&bits, &out[k], sizeof bits);
      // The bytes are taken from the lowest up by shifting, so the hash does not depend on the
      // machine's byte order. The product wraps modulo 2^64, as FNV-1a requires. The hash runs on
      // over all outputs and calls of a block, so their order counts too.
      for (int b = 0; b < 8; ++b) hash_ = (hash_ ^ ((bits >> (8 * b)) & 0xff)) * 0x100000001b3u;
    }
    ++calls;
    if (++in_block_ == block_calls) flush();
  }

  static inline long calls = 0;  // over all grids

 private:
  // The block length shapes the text itself, so two texts can be compared only if both were
  // printed with the same value.
  static constexpr int block_calls = 4096;
  void flush() {
    // The range includes both ends: a full first block prints 0..4095, and a third block closed
    // after 100 calls prints 8192..8291.
    std::printf("%s calls %d..%d: %016" PRIx64 "\n", label_.c_str(), block_ * block_calls,
                block_ * block_calls + in_block_ - 1, hash_);
    ++block_;
    in_block_ = 0;
    // Starting each block from the same value keeps the hashes independent, so a changed result
    // alters its own block's line and narrows the search to 4096 calls.
    hash_ = fnv_offset;
  }
  static constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325u;
  const ec::catalogue::Entry& info_;
  EntryFn fn_;
  std::string label_;
  std::uint64_t hash_ = fnv_offset;
  int block_ = 0, in_block_ = 0;
};

void grids(const fs::path& library, const fs::path& scratch) {
  using ec::catalogue::input_index;
  {
    // kvo_eq: T 700..3500 K, p 1..200 bar, phi 0.3..1.5, three fuels.
    auto lib = fresh(library, scratch);
    GridPrinter grid(*lib, "kvo_eq", "T p phi fuel");
    struct Fuel {
      double m, n;
    };
    for (const Fuel fuel : {Fuel{4, 1}, Fuel{23, 12}, Fuel{18.7, 10.8}}) {
      for (int iT = 0; iT <= 280; ++iT) {
        for (int ip = 0; ip < 20; ++ip) {
          for (int iphi = 0; iphi <= 40; ++iphi) {
            std::vector<double> in(7, 0.0);
            // The pressures are spaced evenly in their logarithm: step 0 gives 1e5, step 19 gives
            // 2e7, and each is about 1.32 times the one before. The whole grid has 3 * 281 * 20 *
            // 41 = 691260 calls.
            in[input_index("kvo_eq", "p")] = 1e5 * std::pow(200.0, ip / 19.0);
            in[input_index("kvo_eq", "T")] = 700 + 10.0 * iT;
            in[input_index("kvo_eq", "phi")] = 0.3 + 0.03 * iphi;
            in[input_index("kvo_eq", "m")] = fuel.m;
            in[input_index("kvo_eq", "n")] = fuel.n;
            grid.call(in);
          }
        }
      }
    }
  }
  for (const double mode : {0.0, 1.0}) {
    // th_mEV: fuel parameter 0..1, energies -4e6..5e6 J/kg, and mf >= m.
    auto lib = fresh(library, scratch);
    GridPrinter grid(*lib, "th_mEV", mode == 0 ? "table in mode 0" : "table in mode 1");
    const double m = 1e-3, fs = 1 / 14.5;
    for (int ix = 0; ix <= 101; ++ix) {
      // The last step leaves the even spacing of 0.01 and jumps to x = 1000, a charge that is
      // almost all fuel.
      const double x = ix == 101 ? 1e3 : ix / 100.0;
      for (int ie = 0; ie <= 900; ++ie) {
        std::vector<double> in(6, 0.0);
        in[input_index("th_mEV", "m")] = m;
        // This solves mf / (m - mf) = x * fs for mf, so that m stays the total mass. At x = 1 it
        // gives m / 15.5 = 6.45e-5, and at x = 1000 about 0.986 m, still below m.
        in[input_index("th_mEV", "mf")] = m * x * fs / (1 + x * fs);
        // The step is 1e4 J/kg, so ie = 400 gives zero energy and ie = 900 gives 5e6 J/kg, or 5000
        // J for this mass.
        in[input_index("th_mEV", "U")] = m * (-4e6 + 1e4 * ie);
        in[input_index("th_mEV", "V")] = 5e-4;
        in[input_index("th_mEV", "mode")] = mode;
        in[input_index("th_mEV", "fs")] = fs;
        grid.call(in);
      }
    }
  }
  {
    // kvo_comres: shaft speeds 0..12000 rad/s, pressure ratios 0.9..3.4,
    // two inlet temperatures, both inlet modes.
    auto lib = fresh(library, scratch);
    GridPrinter grid(*lib, "kvo_comres", "omega ratio T1 mode");
    for (const double mode : {0.0, 1.0}) {
      for (const double T1 : {300.0, 345.0}) {
        for (int iw = 0; iw <= 600; ++iw) {
          for (int ir = 0; ir <= 125; ++ir) {
            // Inputs are set by name, and the one not named below stays 0. The four loops make 2 *
            // 2 * 601 * 126 = 302904 calls.
            std::vector<double> in(9, 0.0);
            in[input_index("kvo_comres", "p1")] = 1e5;
            in[input_index("kvo_comres", "p2")] = 1e5 * (0.9 + 0.02 * ir);
            in[input_index("kvo_comres", "x1")] = 0.2;
            in[input_index("kvo_comres", "x2")] = 0.3;
            in[input_index("kvo_comres", "T1")] = T1;
            in[input_index("kvo_comres", "omega")] = 20.0 * iw;
            in[input_index("kvo_comres", "mode")] = mode;
            in[input_index("kvo_comres", "F")] = 0.069;
            grid.call(in);
          }
        }
      }
    }
  }
  {
    // kvo_N_CG: T 300..3000 K across the band 1500..2000 K, phi 0.1..3,
    // two fuels, air and a recirculated-gas oxidiser.
    auto lib = fresh(library, scratch);
    GridPrinter grid(*lib, "kvo_N_CG", "T phi fuel oxidiser");
    const std::vector<double> air = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3.7274, 0.0444};
    const std::vector<double> egr = {0, 0, 0, 0, 0, 0.01, 0, 1, 0.3, 0.2, 3.8, 0.05};
    const std::size_t first_oxidiser = input_index("kvo_N_CG", "ox_H");
    for (const auto& ox : {air, egr}) {
      for (const auto& fuel : {std::vector<double>{10.8, 18.7, 0, 0}, std::vector<double>{2, 6, 1, 0}}) {
        for (int iT = 0; iT <= 270; ++iT) {
          for (int iphi = 0; iphi <= 58; ++iphi) {
            // The size is the nine named inputs plus the twelve oxidiser amounts copied in below.
            std::vector<double> in(21, 0.0);
            in[input_index("kvo_N_CG", "p")] = 5e6;
            in[input_index("kvo_N_CG", "T")] = 300 + 10.0 * iT;
            in[input_index("kvo_N_CG", "phi")] = 0.1 + 0.05 * iphi;
            in[input_index("kvo_N_CG", "T1")] = 1500;
            in[input_index("kvo_N_CG", "T2")] = 2000;
            in[input_index("kvo_N_CG", "c")] = fuel[0];
            in[input_index("kvo_N_CG", "h")] = fuel[1];
            in[input_index("kvo_N_CG", "o")] = fuel[2];
            in[input_index("kvo_N_CG", "n")] = fuel[3];
            std::copy(ox.begin(), ox.end(), in.begin() + static_cast<std::ptrdiff_t>(first_oxidiser));
            grid.call(in);
          }
        }
      }
    }
  }
  // With all four entries exported the total is 1241924. A smaller number tells that an entry was
  // left out, since skipped calls are not counted.
  std::printf("grid calls: %ld\n", GridPrinter::calls);
}

}  // namespace

int main(int argc, char** argv) {
  const bool with_grids = argc == 3 && std::string(argv[2]) == "--grid";
  if (argc != 2 && !with_grids) {
    std::fprintf(stderr, "usage: %s LIBRARY [--grid]\n", argv[0]);
    return 2;
  }
  // The path is made absolute before the working directory changes below; a relative one would
  // otherwise be looked for in the scratch directory.
  const fs::path library = fs::absolute(argv[1]);
  const fs::path scratch = fs::temp_directory_path() / ("enginecycle-outputs-" + std::to_string(std::rand()));
  fs::create_directories(scratch);
  ecbench::write_data_files(fs::path(ENGINECYCLE_SOURCE_DIR) / "examples", scratch);
  // The entries find their data files through the working directory, so the files must be written
  // and the directory entered before the first library call.
  fs::current_path(scratch);

  // Which entries there are, and the states (recorded with a library of
  // their own, so that recording leaves no state behind).
  std::vector<ecbench::State> states;
  {
    auto lib = fresh(library, scratch);
    for (const auto& e : ec::catalogue::entries) {
      // The missing names are part of the text, so an entry that disappears between two builds
      // shows up in the comparison.
      if (!lib->find(e.name)) std::printf("not exported: %.*s\n", int(e.name.size()), e.name.data());
    }
    states = ecbench::representative_states(lib->lookup());
  }

  for (const ecbench::State& s : states) {
    if (!ecbench::data_files_present(s.entry, scratch)) continue;
    const ec::catalogue::Entry& info = *ec::catalogue::find(s.entry);
    auto lib = fresh(library, scratch);
    const EntryFn fn = lib->find(s.entry);
    ecbench::Calls calls(s);
    // The second pass repeats the same vectors on the same loaded copy, now with the state that
    // the first pass left, so results that depend on kept values are covered as well.
    for (std::size_t i = 0; i < 2 * s.calls(); ++i) {
      print_call(s.label() + " #" + std::to_string(i), info, fn, calls.next());
    }
  }

  for (const ecbench::State& s : states) {
    if (!ecbench::data_files_present(s.entry, scratch) || s.inputs == 0) continue;
    const ec::catalogue::Entry& info = *ec::catalogue::find(s.entry);
    auto lib = fresh(library, scratch);
    const EntryFn fn = lib->find(s.entry);
    // A compressor pressure ratio above its map ends the process: its
    // pressures stay as they are.
    const bool compressor = s.entry == "kvo_comres";
    const auto compressor_pressure = [](std::size_t k) {
      return k == input_index("kvo_comres", "p1") || k == input_index("kvo_comres", "p2");
    };
    for (std::size_t k = 0; k < s.inputs; ++k) {
      if (info.inputs[k].integer || (compressor && compressor_pressure(k))) continue;
      for (const double factor : {0.97, 1.03}) {
        // Every variant starts again from the state's first vector, so one input at a time differs
        // from it: a temperature of 800 becomes 776 and then 824. An input that is 0 stays 0 under
        // both factors. The variants of a state share one loaded copy and run in input order.
        std::vector<double> in(s.vectors.begin(), s.vectors.begin() + s.inputs);
        in[k] *= factor;
        in.push_back(0);
        print_call(s.label() + " in[" + std::to_string(k) + "]*" + std::to_string(factor), info, fn, in.data());
      }
    }
  }

  edges(library, scratch);
  more_edges(library, scratch);
  // The grids come last, so the text printed without --grid is the beginning of the text printed
  // with it.
  if (with_grids) grids(library, scratch);

  // The process leaves the scratch directory first, because some systems refuse to remove a
  // current directory. By now every copy has been closed by its owner. Errors go to `ec` and are
  // ignored, so a failed cleanup does not change the exit code.
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  fs::remove_all(scratch, ec);
  return 0;
}
