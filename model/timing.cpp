#include "model/timing.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "model/config.h"
#include "model/error.h"
#include "model/table_text.h"

namespace ec::model {

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// A labelled axis `label v1 v2 ..`, strictly rising.
std::vector<double> read_axis(const std::string& group, const std::string& label) {
  const auto w = table_words(group);
  if (w.empty() || w[0] != label) throw Error("the " + std::string(label == "rpm" ? "first" : "second") +
                                              " group must start with '" + label + "'");
  std::vector<double> axis;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::optional<double> v = table_number(w[i]);
    if (!v) throw Error(label + " axis: '" + w[i] + "' is not a number");
    if (!(*v > 0)) throw Error(label + " axis: " + w[i] + " is not positive");
    if (!axis.empty() && !(*v > axis.back())) throw Error(label + " axis: values must rise strictly");
    axis.push_back(*v);
  }
  if (axis.empty()) throw Error(label + " axis: no values");
  return axis;
}

// Index i with axis[i] <= v < axis[i+1] and the weight of axis[i+1], held at the ends.
std::pair<std::size_t, double> place(const std::vector<double>& axis, double v) {
  if (axis.size() == 1 || v <= axis.front()) return {0, 0.0};
  if (v >= axis.back()) return {axis.size() - 2, 1.0};
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(axis.begin(), axis.end(), v) - axis.begin()) - 1;
  return {i, (v - axis[i]) / (axis[i + 1] - axis[i])};
}

}  // namespace

TimingTable read_timing_table(const std::string& text) {
  const auto all = table_words(text);
  if (all.size() == 1 && all[0] == "none") return {};
  const auto groups = split(text, ';');
  if (groups.size() < 3) {
    throw Error("expected 'rpm N1 N2 ..; mg M1 M2 ..; ' and one row of starts per speed, or 'none'");
  }
  TimingTable t;
  t.speeds_rpm = read_axis(groups[0], "rpm");
  t.fuel_mg = read_axis(groups[1], "mg");
  if (groups.size() - 2 != t.speeds_rpm.size()) {
    throw Error(std::to_string(groups.size() - 2) + " rows of starts for " + std::to_string(t.speeds_rpm.size()) +
                " speeds");
  }
  for (std::size_t i = 2; i < groups.size(); ++i) {
    std::vector<double> row;
    for (const auto& item : table_words(groups[i])) {
      const std::optional<double> v = table_number(item);
      if (!v) throw Error("row " + std::to_string(i - 1) + ": '" + item + "' is not a number");
      if (*v < TimingControl::soi_min || *v > TimingControl::soi_max) {
        throw Error("row " + std::to_string(i - 1) + ": start " + item + " deg outside 300 .. 400 deg");
      }
      row.push_back(*v);
    }
    if (row.size() != t.fuel_mg.size()) {
      throw Error("row " + std::to_string(i - 1) + " holds " + std::to_string(row.size()) + " starts for " +
                  std::to_string(t.fuel_mg.size()) + " fuel masses");
    }
    t.soi.push_back(row);
  }
  return t;
}

std::string format_timing_table(const TimingTable& t) {
  if (t.empty()) return "none";
  return table_text({{"rpm", t.speeds_rpm}, {"mg", t.fuel_mg}}, t.soi);
}

// s = (1-u)(1-w) s00 + (1-u) w s01 + u (1-w) s10 + u w s11
double table_injection_start(const TimingTable& t, double speed_rpm, double fuel_mg) {
  const auto [i, u] = place(t.speeds_rpm, speed_rpm);
  const auto [j, w] = place(t.fuel_mg, fuel_mg);
  const std::size_t i1 = std::min(i + 1, t.speeds_rpm.size() - 1), j1 = std::min(j + 1, t.fuel_mg.size() - 1);
  return (1 - u) * ((1 - w) * t.soi[i][j] + w * t.soi[i][j1]) + u * ((1 - w) * t.soi[i1][j] + w * t.soi[i1][j1]);
}

void update_timing(TimingControl& t, const BurnOutcome& b) {
  if (!t.active) return;
  t.pressure_limited = false;
  if (!b.ignited || b.delay_unsound) {
    t.soi_earliest = std::min(TimingControl::soi_max, std::max(t.soi_earliest, t.soi + TimingControl::ignition_margin));
    t.soi = t.soi_earliest;
    t.ignition_limited = true;
    return;
  }
  double advance = TimingControl::gain * (b.ca50 - t.ca50_target);
  if (t.p_limit > 0) {
    const double p_aim = (1 - TimingControl::pressure_margin) * t.p_limit;
    const double by_pressure = TimingControl::pressure_gain * (p_aim - b.p_max);
    if (by_pressure < advance) {
      advance = by_pressure;
      t.pressure_limited = true;
    }
  }
  advance = std::clamp(advance, -TimingControl::step_max, TimingControl::step_max);
  const double wanted = t.soi - advance;
  t.ignition_limited = wanted < t.soi_earliest;
  t.soi = std::clamp(wanted, t.soi_earliest, TimingControl::soi_max);
}

double first_injection_start(const EngineConfig& c) {
  if (!c.injection_timing_table.empty()) {
    return table_injection_start(c.injection_timing_table, c.speed_rpm, c.fuel_mass_mg);
  }
  return c.injection_start;
}

TimingControl timing_control(const EngineConfig& c) {
  TimingControl t;
  t.active = c.ca50_target_deg.has_value() && c.fuel_mass_mg > 0;  // nothing to time without fuel
  t.ca50_target = 360 + c.ca50_target_deg.value_or(0);
  t.p_limit = c.peak_pressure_limit_bar * 1e5;
  t.soi = first_injection_start(c);
  return t;
}

}  // namespace ec::model
