// The two equilibrium routines against a full Gibbs-energy minimisation:
// kvo_eq and the equilibrium of kvo_N_CG (above its band) on the states of
// the shared reference table (twelve species, T and p given, air of
// 1 O2 + 3.7274 N2 + 0.0444 Ar, fuels CH4 and C12H23). Per species, over the
// reference fractions above 1e-6: the number of points, the median and the
// worst relative difference and the state of the worst. The figures are
// printed, and each must stay within a small margin of those recorded here
// (and in docs/library.md), so a change that moves a model away from (or
// towards) the full equilibrium is seen. The shift in Gibbs energy that
// each equilibrium constant amounts to is printed beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "species/species.h"
#include "support/library.h"

namespace {

namespace sp = ec::species;
using ec::catalogue::input_index;
using ec::catalogue::output_index;

const char* const species_names[sp::count] = {"H", "O", "N", "H2", "OH", "CO", "NO", "O2", "H2O", "CO2", "N2", "Ar"};

// The table lies beside the checkout: ../shared of the project's root.
const std::string reference_file = std::string(ENGINECYCLE_SOURCE_DIR) + "/../shared/reference/gibbs_equilibrium.csv";

struct Point {
  std::string fuel;
  double T = 0, p = 0, phi = 0;
  std::array<double, sp::count> y{};
};

struct FuelAtoms {
  double c, h;
};
const std::map<std::string, FuelAtoms> fuels = {{"CH4", {1, 4}}, {"C12H23", {12, 23}}};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

// The converged points, columns found by their header names.
std::vector<Point> read_reference() {
  std::ifstream file(reference_file);
  if (!file) {
    ADD_FAILURE() << "cannot read " << reference_file;
    return {};
  }
  std::string line;
  std::getline(file, line);
  const std::vector<std::string> header = split(line);
  const auto column = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) ADD_FAILURE() << "no column " << name << " in " << reference_file;
    return static_cast<std::size_t>(at - header.begin());
  };
  const std::size_t fuel = column("fuel"), T = column("T_K"), p = column("p_Pa"), phi = column("phi");
  const std::size_t converged = column("converged");
  std::array<std::size_t, sp::count> species{};
  for (std::size_t i = 0; i < sp::count; ++i) species[i] = column(species_names[i]);

  std::vector<Point> points;
  while (std::getline(file, line)) {
    const std::vector<std::string> f = split(line);
    if (f.size() != header.size()) {
      ADD_FAILURE() << "short line: " << line;
      continue;
    }
    if (std::stod(f[converged]) != 1) continue;
    Point pt;
    pt.fuel = f[fuel];
    pt.T = std::stod(f[T]);
    pt.p = std::stod(f[p]);
    pt.phi = std::stod(f[phi]);
    for (std::size_t i = 0; i < sp::count; ++i) pt.y[i] = std::stod(f[species[i]]);
    points.push_back(pt);
  }
  return points;
}

// Mole fractions of a routine at a point; false when it gives no result.
using Routine = bool (*)(const Point&, std::array<double, sp::count>&);

bool kvo_eq(const Point& pt, std::array<double, sp::count>& y) {
  const FuelAtoms f = fuels.at(pt.fuel);
  std::vector<double> in(7, 0.0);
  in[input_index("kvo_eq", "p")] = pt.p;
  in[input_index("kvo_eq", "T")] = pt.T;
  in[input_index("kvo_eq", "phi")] = pt.phi;
  in[input_index("kvo_eq", "m")] = f.h;
  in[input_index("kvo_eq", "n")] = f.c;
  const std::vector<double> out = ectest::library().call("kvo_eq", in);
  std::copy_n(out.begin() + output_index("kvo_eq", "y_H"), sp::count, y.begin());
  return out[output_index("kvo_eq", "status")] == 0;
}

// T2 = 1 K below every point: the composition is the dissociation
// equilibrium alone.
bool kvo_n_cg(const Point& pt, std::array<double, sp::count>& y) {
  const FuelAtoms f = fuels.at(pt.fuel);
  std::vector<double> in(21, 0.0);
  in[input_index("kvo_N_CG", "p")] = pt.p;
  in[input_index("kvo_N_CG", "T")] = pt.T;
  in[input_index("kvo_N_CG", "phi")] = pt.phi;
  in[input_index("kvo_N_CG", "T1")] = 0;
  in[input_index("kvo_N_CG", "T2")] = 1;
  in[input_index("kvo_N_CG", "c")] = f.c;
  in[input_index("kvo_N_CG", "h")] = f.h;
  in[input_index("kvo_N_CG", "ox_O2")] = 1;
  in[input_index("kvo_N_CG", "ox_N2")] = 3.7274;
  in[input_index("kvo_N_CG", "ox_Ar")] = 0.0444;
  const std::vector<double> out = ectest::library().call("kvo_N_CG", in);
  std::copy_n(out.begin() + output_index("kvo_N_CG", "y_H"), sp::count, y.begin());
  return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
}

struct Figures {
  int points = 0;
  double median = 0, worst = 0;
  std::string worst_at;
};

struct Comparison {
  std::array<Figures, sp::count> species;
  int no_result = 0;
};

// Relative differences |y - y_ref| / y_ref where y_ref > 1e-6.
Comparison compare(const std::vector<Point>& points, Routine routine) {
  std::array<std::vector<double>, sp::count> differences;
  Comparison c;
  for (const Point& pt : points) {
    std::array<double, sp::count> y{};
    if (!routine(pt, y)) {
      ++c.no_result;
      continue;
    }
    for (std::size_t i = 0; i < sp::count; ++i) {
      if (!(pt.y[i] > 1e-6)) continue;
      const double d = std::abs(y[i] - pt.y[i]) / pt.y[i];
      differences[i].push_back(d);
      Figures& f = c.species[i];
      if (!(d <= f.worst)) {
        f.worst = d;
        char at[96];
        std::snprintf(at, sizeof at, "%s %g K %g bar phi %g", pt.fuel.c_str(), pt.T, pt.p / 1e5, pt.phi);
        f.worst_at = at;
      }
    }
  }
  for (std::size_t i = 0; i < sp::count; ++i) {
    std::vector<double>& d = differences[i];
    Figures& f = c.species[i];
    f.points = static_cast<int>(d.size());
    if (d.empty()) continue;
    std::sort(d.begin(), d.end());
    const std::size_t n = d.size();
    f.median = n % 2 ? d[n / 2] : (d[n / 2 - 1] + d[n / 2]) / 2;
  }
  return c;
}

void print(const char* routine, const Comparison& c) {
  std::printf("%s (%d points without a result)\n| species | points | median | worst | worst at |\n|---|---:|---:|---:|---|\n",
              routine, c.no_result);
  for (std::size_t i = 0; i < sp::count; ++i) {
    const Figures& f = c.species[i];
    std::printf("| %s | %d | %.4g | %.4g | %s |\n", species_names[i], f.points, f.median, f.worst, f.worst_at.c_str());
  }
}

// The seven dissociation equilibria, as the ratio each forms of the mole
// fractions (x_product over the reactants' powers), and the species that
// enter it.
struct Reaction {
  const char* product;
  sp::Index a, b;  // reactants (b == a for one reactant)
  double power_a, power_b;
};
const Reaction reactions[] = {
    {"H", sp::H2, sp::H2, 0.5, 0},    {"O", sp::O2, sp::O2, 0.5, 0},    {"N", sp::N2, sp::N2, 0.5, 0},
    {"OH", sp::H2, sp::O2, 0.5, 0.5}, {"NO", sp::O2, sp::N2, 0.5, 0.5}, {"H2O", sp::H2, sp::O2, 1, 0.5},
    {"CO2", sp::CO, sp::O2, 1, 0.5},
};
const sp::Index products[] = {sp::H, sp::O, sp::N, sp::OH, sp::NO, sp::H2O, sp::CO2};

double ratio(const Reaction& r, sp::Index product, const std::array<double, sp::count>& y) {
  return y[product] / (std::pow(y[r.a], r.power_a) * std::pow(y[r.b], r.power_b));
}

// Per temperature and equilibrium, the mean of dg = -R T ln(K / K_ref), K
// and K_ref formed from the routine's and the reference fractions (all
// involved above 1e-8): the shift of the product's Gibbs energy against its
// reactants that the routine's constant amounts to. A constant dg over T is
// an offset in a species' Gibbs energy; a dg that drifts is a fit error.
void print_offsets(const char* routine, const std::vector<Point>& points, Routine model) {
  std::map<double, std::array<std::vector<double>, 7>> dg;
  for (const Point& pt : points) {
    std::array<double, sp::count> y{};
    if (!model(pt, y)) continue;
    for (std::size_t k = 0; k < 7; ++k) {
      const Reaction& r = reactions[k];
      const sp::Index x = products[k];
      if (!(pt.y[x] > 1e-8 && pt.y[r.a] > 1e-8 && pt.y[r.b] > 1e-8)) continue;
      dg[pt.T][k].push_back(-8.314462618 * pt.T * std::log(ratio(r, x, y) / ratio(r, x, pt.y)));
    }
  }
  std::printf("%s: dg = -R T ln(K/K_ref), J/mol\n| T K |", routine);
  for (const Reaction& r : reactions) std::printf(" %s |", r.product);
  std::printf("\n|---:|");
  for (std::size_t k = 0; k < 7; ++k) std::printf("---:|");
  std::printf("\n");
  for (const auto& [T, by_reaction] : dg) {
    std::printf("| %g |", T);
    for (const std::vector<double>& v : by_reaction) {
      double mean = 0;
      for (double d : v) mean += d / static_cast<double>(v.size());
      if (v.empty()) {
        std::printf(" – |");
      } else {
        std::printf(" %.0f |", std::round(mean) + 0.0);  // no "-0"
      }
    }
    std::printf("\n");
  }
}

struct Recorded {
  int points;
  double median, worst;
};

// The figures may move by 1 % of themselves plus 2e-5: room for the last
// places of exp, log and pow on another platform, none for a change of
// model.
void expect_recorded(const char* routine, const Comparison& c, int no_result,
                     const std::array<Recorded, sp::count>& recorded) {
  EXPECT_EQ(c.no_result, no_result) << routine;
  for (std::size_t i = 0; i < sp::count; ++i) {
    const Figures& f = c.species[i];
    const Recorded& r = recorded[i];
    const auto what = [&] { return testing::Message() << routine << ", " << species_names[i]; };
    EXPECT_EQ(f.points, r.points) << what();
    EXPECT_NEAR(f.median, r.median, 0.01 * r.median + 2e-5) << what();
    EXPECT_NEAR(f.worst, r.worst, 0.01 * r.worst + 2e-5) << what();
  }
}

TEST(GibbsEquilibrium, KvoEqStaysAtItsRecordedDistance) {
  const std::vector<Point> points = read_reference();
  ASSERT_EQ(points.size(), 880u);
  const Comparison c = compare(points, kvo_eq);
  print("kvo_eq", c);
  print_offsets("kvo_eq", points, kvo_eq);
  expect_recorded("kvo_eq", c, 0,
                  {{
                      {584, 0.008754, 0.02862},  // H
                      {558, 0.001631, 0.02129},  // O
                      {240, 0.004182, 0.004948},  // N
                      {737, 0.0119, 0.0555},  // H2
                      {724, 0.09402, 0.1905},  // OH
                      {748, 0.0034, 0.00664},  // CO
                      {739, 0.05358, 0.1267},  // NO
                      {708, 0.002633, 0.04283},  // O2
                      {880, 0.001054, 0.02569},  // H2O
                      {880, 0.0008797, 0.02319},  // CO2
                      {880, 4.49e-05, 0.001916},  // N2
                      {880, 2.894e-05, 0.001024},  // Ar
                  }});
}

TEST(GibbsEquilibrium, KvoNCgStaysAtItsRecordedDistance) {
  const std::vector<Point> points = read_reference();
  ASSERT_EQ(points.size(), 880u);
  const Comparison c = compare(points, kvo_n_cg);
  print("kvo_N_CG", c);
  print_offsets("kvo_N_CG", points, kvo_n_cg);
  expect_recorded("kvo_N_CG", c, 0,
                  {{
                      {584, 0.001147, 0.001854},  // H
                      {558, 0.001887, 0.003237},  // O
                      {240, 0.00134, 0.001769},  // N
                      {737, 0.0006728, 0.003079},  // H2
                      {724, 0.0005657, 0.002109},  // OH
                      {748, 0.001033, 0.002803},  // CO
                      {739, 0.001513, 0.00279},  // NO
                      {708, 0.002452, 0.005209},  // O2
                      {880, 0.0007623, 0.002407},  // H2O
                      {880, 0.0006741, 0.001409},  // CO2
                      {880, 0.0007268, 0.001502},  // N2
                      {880, 0.0007293, 0.001499},  // Ar
                  }});
}

}  // namespace
