/*
 * Turns the text form of a speed and pressure table into two parallel vectors, writes them back as
 * text, and looks up the target at a given speed. The checks on order, counts and pressure range
 * sit in the reader, so the lookup relies on them: it divides by the difference of neighbouring
 * speeds without a test of its own. An empty table is what 'none' reads as, and the lookup then
 * returns the caller's fallback.
 */
#include "model/boost_target.h"

#include <algorithm>
#include <optional>

#include "model/error.h"
#include "model/table_text.h"

namespace ec::model {

namespace {

// The numbers after `name` in one group of the text.
std::vector<double> read_group(const std::string& group, const std::string& name) {
  const auto w = table_words(group);
  if (w.empty() || w[0] != name) throw Error("expected '" + name + "' to start a group");
  std::vector<double> values;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::optional<double> v = table_number(w[i]);
    if (!v) throw Error("'" + w[i] + "' is not a number");
    values.push_back(*v);
  }
  return values;
}

}  // namespace

BoostTargetTable read_boost_target_table(const std::string& text) {
  const auto words = table_words(text);
  if (words.size() == 1 && words[0] == "none") return {};
  const auto semicolon = text.find(';');
  if (semicolon == std::string::npos || text.find(';', semicolon + 1) != std::string::npos) {
    throw Error("expected 'rpm N1 N2 ..; Pa P1 P2 ..' or 'none'");
  }
  BoostTargetTable t;
  t.speeds_rpm = read_group(text.substr(0, semicolon), "rpm");
  t.pressure = read_group(text.substr(semicolon + 1), "Pa");
  if (t.speeds_rpm.empty() || t.speeds_rpm.size() != t.pressure.size()) {
    throw Error(std::to_string(t.pressure.size()) + " pressures for " + std::to_string(t.speeds_rpm.size()) +
                " speeds");
  }
  for (std::size_t k = 0; k < t.speeds_rpm.size(); ++k) {
    if (k > 0 && !(t.speeds_rpm[k] > t.speeds_rpm[k - 1])) throw Error("the speeds must ascend");
    if (!(t.pressure[k] >= 5e4 && t.pressure[k] <= 6e5)) throw Error("a pressure outside 50000 .. 600000 Pa");
  }
  return t;
}

std::string format_boost_target_table(const BoostTargetTable& t) {
  if (t.empty()) return "none";
  return table_text({{"rpm", t.speeds_rpm}, {"Pa", t.pressure}});
}

double boost_target(const BoostTargetTable& t, double speed_rpm, double fallback) {
  if (t.empty()) return fallback;
  const auto& n = t.speeds_rpm;
  if (speed_rpm <= n.front()) return t.pressure.front();
  if (speed_rpm >= n.back()) return t.pressure.back();
  // The speed now lies strictly between the first and last entry, so i runs from 1 to size - 1 and
  // both neighbours exist. Speeds 1000 2000 with pressures 150000 250000 give i = 1 at 1500 rpm
  // and 150000 + 500 * 100000 / 1000 = 200000 Pa.
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(n.begin(), n.end(), speed_rpm) - n.begin());
  return t.pressure[i - 1] + (speed_rpm - n[i - 1]) * (t.pressure[i] - t.pressure[i - 1]) / (n[i] - n[i - 1]);
}

}  // namespace ec::model
