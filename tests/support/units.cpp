/*
 * Sorts out the column and key names that break the unit naming rule. A name passes when it is
 * listed as unitless, has a unitless ending, or splits at its underscores into parts that end in a
 * known unit; the names that fail are returned in their input order.
 */
#include "support/units.h"

#include <set>
#include <sstream>

namespace ectest {

namespace {

const std::set<std::string> units = {"bar", "kPa", "K",  "deg", "rpm", "rps", "g",   "kg", "mg", "J", "kW",
                                     "kWh", "m2",  "m3", "mm2", "s",   "ms",  "Nm",  "ppm", "percent"};

// Named quantities without a unit.
const std::set<std::string> unitless = {
    "cycle", "cycles", "valid", "reasons", "settled", "lambda", "limit_cycle_period", "injection_timing",
    "timing_pressure_limited", "timing_ignition_limited", "rohr_c", "rohr_d", "mass_balance", "energy_balance",
    "wastegate_opening", "pressure_ratio_p3_p2", "point", "kind", "outcome", "exit_status", "beyond_limits",
    "limiting", "cylinder", "smoke_limited", "firings", "settle_cycles", "reference_settled", "lambda_min",
    "lambda_min_smoke", "final_lambda", "settled_lambda", "egr_rate"};
const char* const unitless_endings[] = {"_ratio", "_efficiency", "_share", "_opening"};

std::vector<std::string> parts_of(const std::string& name) {
  std::vector<std::string> parts;
  std::istringstream in(name);
  for (std::string p; std::getline(in, p, '_');) parts.push_back(p);
  return parts;
}

bool names_its_unit(const std::string& name) {
  if (unitless.count(name)) return true;
  for (const char* ending : unitless_endings) {
    if (name.ends_with(ending)) return true;
  }
  const std::vector<std::string> p = parts_of(name);
  const std::size_t n = p.size();
  // A unit alone, such as "bar", has one part and fails: a quantity must stand before it.
  if (n < 2 || !units.count(p[n - 1])) return false;
  // "bsfc_g_per_kWh" has four parts and needs "g" to be a unit. "g_per_kWh" has three, skips this
  // test and passes below, as "per" is no unit; "mdot_kg_s" fails there because "kg" is one.
  if (n >= 4 && p[n - 2] == "per") return units.count(p[n - 3]) > 0;
  // a unit right before the last one is a quotient without "_per_" (kg_s)
  return !units.count(p[n - 2]);
}

}  // namespace

std::vector<std::string> names_without_unit(const std::vector<std::string>& names) {
  std::vector<std::string> bad;
  for (const std::string& name : names) {
    if (!names_its_unit(name)) bad.push_back(name);
  }
  return bad;
}

}  // namespace ectest
