// The boost controller's target over engine speed: a table of speeds and
// boost pressures, linear between them and held beyond its ends; without a
// table the target is boost_pressure at every speed.
#pragma once

#include <string>
#include <vector>

namespace ec::model {

struct BoostTargetTable {
  std::vector<double> speeds_rpm;  // ascending
  std::vector<double> pressure;    // Pa, one per speed
  bool empty() const { return speeds_rpm.empty(); }
};

// Reads 'rpm N1 N2 ..; Pa P1 P2 ..' or 'none'; throws Error at the first fault.
BoostTargetTable read_boost_target_table(const std::string& text);

// The table in the form read_boost_target_table reads; `none` when empty.
std::string format_boost_target_table(const BoostTargetTable& t);

// p = p_i + (n - n_i) (p_i+1 - p_i) / (n_i+1 - n_i), held at the ends;
// `fallback` without a table.
double boost_target(const BoostTargetTable& t, double speed_rpm, double fallback);

}  // namespace ec::model
