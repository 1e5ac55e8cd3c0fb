#include "turbo/compressor_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/datafile.h"
#include "core/fatal.h"

namespace ec::turbo {

namespace {

bool present(double v) { return v > 0; }
bool missing(double v) { return v < 0; }

// 1-based reads; outside the grid a speed or ratio reads as the fill value.
double Z(const MapGrid& g, int k) { return k >= 1 && k <= g.lines ? g.Z[k - 1] : missing_value; }
double X(const MapGrid& g, int n) { return n >= 1 && n <= g.points ? g.X[n - 1] : missing_value; }

void swap_positions(MapGrid& g, int n, int m) {
  std::swap(g.X[n - 1], g.X[m - 1]);
  for (int k = 1; k <= g.lines; ++k) std::swap(g.S[k - 1][n - 1], g.S[k - 1][m - 1]);
}

// Stable exchange sort of the axis: neighbours change places only when the
// left one is strictly greater, carrying their whole columns along, so
// equal pressure ratios keep the order in which the file gave them.
void sort_axis(MapGrid& g) {
  for (int pass = 1; pass < g.points; ++pass) {
    bool swapped = false;
    for (int n = 1; n <= g.points - pass; ++n) {
      if (g.X[n - 1] > g.X[n]) {
        swap_positions(g, n, n + 1);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// Interior gaps of each line are filled along the axis between the present
// entries a and b that bound a run of missing ones:
//   S(k,n) = S(k,a) + (X(n) - X(a)) (S(k,b) - S(k,a)) / (X(b) - X(a)),  a < n < b.
// Before the first and after the last present entry a line stays missing;
// an entry of exactly 0 ends a run without filling it.
void fill_gaps(MapGrid& g) {
  for (int k = 1; k <= g.lines; ++k) {
    auto& S = g.S[k - 1];
    int a = 0;  // last present position, 0 while there is none
    for (int n = 1; n <= g.points; ++n) {
      const double v = S[n - 1];
      if (missing(v)) continue;
      if (!present(v)) {
        a = 0;
        continue;
      }
      if (a != 0) {
        const int b = n;
        for (int m = a + 1; m < b; ++m) {
          S[m - 1] = S[a - 1] + (g.X[m - 1] - g.X[a - 1]) * (S[b - 1] - S[a - 1]) / (g.X[b - 1] - g.X[a - 1]);
        }
      }
      a = n;
    }
  }
}

// Axis positions with a negative pressure ratio are dropped.
void drop_negative_ratios(MapGrid& g) {
  int kept = 0;
  for (int n = 1; n <= g.points; ++n) {
    if (g.X[n - 1] < 0) continue;
    ++kept;
    if (kept != n) {
      g.X[kept - 1] = g.X[n - 1];
      for (int k = 1; k <= g.lines; ++k) g.S[k - 1][kept - 1] = g.S[k - 1][n - 1];
    }
  }
  for (int n = kept + 1; n <= g.points; ++n) {
    g.X[n - 1] = missing_value;
    for (int k = 1; k <= g.lines; ++k) g.S[k - 1][n - 1] = missing_value;
  }
  g.points = kept;
}

// The stop above the map: one line on standard error, non-zero exit.
[[noreturn]] void stop_above_map(const MapGrid& g, double Pi) {
  char ratios[160];
  if (g.points == 0) {
    std::snprintf(ratios, sizeof ratios, "pressure ratio %.12g above the compressor map, which has no points", Pi);
  } else {
    std::snprintf(ratios, sizeof ratios, "pressure ratio %.12g above the largest pressure ratio %.12g of the compressor map",
                  Pi, X(g, g.points));
  }
  end_process(std::string(ratios) + ", file " + g.file);
}

}  // namespace

double map_value(const MapGrid& g, int k, int n) {
  if (k < 1 || k > g.lines || n < 1 || n > g.points) return missing_value;
  return g.S[k - 1][n - 1];
}

MapGrid mapread(std::string_view file) {
  MapGrid g;
  g.file = std::string(file);
  g.Z.fill(missing_value);
  g.X.fill(missing_value);
  for (auto& line : g.S) line.fill(missing_value);

  std::vector<MapFileLine> lines;
  if (const auto e = read_map_file(file, lines)) datafile::fail(*e);
  g.lines = static_cast<int>(lines.size());

  // Every point of every line gets an axis position of its own; the other
  // lines are missing there.
  int n = 0;  // positions used so far
  for (int k = 1; k <= g.lines; ++k) {
    const MapFileLine& line = lines[k - 1];
    g.Z[k - 1] = line.speed;
    for (const auto& [ratio, value] : line.points) {
      g.X[n] = ratio;
      g.S[k - 1][n] = value;
      ++n;
    }
  }
  g.points = n;

  sort_axis(g);
  fill_gaps(g);
  drop_negative_ratios(g);
  const auto end = g.Z.begin() + g.lines;
  g.speeds_ascending = std::adjacent_find(g.Z.begin(), end, [](double a, double b) { return !(a <= b); }) == end;
  return g;
}

double maplookup(const MapGrid& g, double& N, double Pi) {
  const int NL = g.lines, NP = g.points;
  auto S = [&g](int k, int n) { return map_value(g, k, n); };

  // Bracket the speed: the first line at or above N; beyond the top line
  // both i and i - 1 lie outside the grid.
  int i = 1;
  if (!(N <= Z(g, 1))) {
    i = NL + 2;
    if (g.speeds_ascending) {
      // N <= Z(k) fails for a leading run of lines 2..NL and holds for the
      // rest, so the first line where it holds is found by bisection.
      const auto first = std::partition_point(g.Z.begin() + 1, g.Z.begin() + std::max(NL, 1),
                                              [N](double z) { return !(N <= z); });
      if (first != g.Z.begin() + std::max(NL, 1)) i = 1 + static_cast<int>(first - g.Z.begin());
    } else {
      for (int k = 2; k <= NL; ++k) {
        if (N <= Z(g, k)) {
          i = k;
          break;
        }
      }
    }
  }

  // Bracket the pressure ratio: the first position with Pi <= X(j).
  if (NP == 0 || !(Pi <= X(g, NP))) stop_above_map(g, Pi);
  int j = 1;
  if (Pi <= X(g, 1)) {
    // At or below the first axis point the value is looked up at X(1), in
    // the cell just above it: the value the map approaches as Pi falls to
    // X(1). Equal first ratios of several lines are all taken as the lower
    // column's side, so the cell never has zero width.
    Pi = X(g, 1);
    j = 2;
    while (j <= NP && !(X(g, j) > Pi)) ++j;
  } else {
    // The first j with Pi <= X(j), by bisection: the axis is sorted and
    // holds only finite values (the reader takes no others), so X(j) < Pi
    // holds for a leading run of positions and for no later one.
    j = 1 + static_cast<int>(std::partition_point(g.X.begin(), g.X.begin() + NP, [Pi](double x) { return x < Pi; }) -
                             g.X.begin());
  }
  const int i0 = i - 1, j0 = j - 1;
  const double A = S(i0, j0), B = S(i0, j), C = S(i, j0), D = S(i, j);

  // Missing lower corner: the nearest line with data in column j0, first
  // upwards from i0, then downwards; N becomes that line's speed.
  if (missing(A)) {
    int found = 0;
    for (int k = i0; k <= NL && found == 0; ++k) {
      if (present(S(k, j0))) found = k;
    }
    for (int k = i0; k >= 1 && found == 0; --k) {
      if (present(S(k, j0))) found = k;
    }
    if (found != 0) {
      N = Z(g, found);
      const double S0 = S(found, j0), S1 = S(found, j);
      if (!present(S1)) return S0;
      // S0 + (Pi - X(j0)) (S1 - S0) / (X(j) - X(j0))
      return S0 + (Pi - X(g, j0)) * (S1 - S0) / (X(g, j) - X(g, j0));
    }
  }

  // Full cell: along Pi on both lines, then along speed.
  //   V0 = A + (B - A)(Pi - X(j0))/(X(j) - X(j0)),  V1 likewise from C, D
  //   value = V0 + (V1 - V0)(N - Z(i0))/(Z(i) - Z(i0))
  if (present(A) && present(B) && present(C) && present(D)) {
    const double V0 = A + (B - A) * (Pi - X(g, j0)) / (X(g, j) - X(g, j0));
    const double V1 = C + (D - C) * (Pi - X(g, j0)) / (X(g, j) - X(g, j0));
    return V0 + (V1 - V0) * (N - Z(g, i0)) / (Z(g, i) - Z(g, i0));
  }

  if (missing(D)) return A;
  if (missing(C) || missing(B)) {
    // Along the diagonal from (Z(i0), X(j0)) to (Z(i), X(j)), by unscaled
    // distances in the plane of speed and pressure ratio:
    //   A + (D - A) sqrt((N - Z(i0))^2 + (Pi - X(j0))^2) / sqrt((X(j) - X(j0))^2 + (Z(i) - Z(i0))^2)
    const double dN = N - Z(g, i0), dPi = Pi - X(g, j0);
    const double dX = X(g, j) - X(g, j0), dZ = Z(g, i) - Z(g, i0);
    return A + (D - A) * std::sqrt(dN * dN + dPi * dPi) / std::sqrt(dX * dX + dZ * dZ);
  }
  return A;
}

}  // namespace ec::turbo
