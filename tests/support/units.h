// The naming rule of the tool's files: a column or key names its unit
// after its last underscore, a quotient with "_per_"; quantities without a
// unit (ratios, efficiencies, shares, openings, lambda, balances, counts,
// flags, text) have none.
#pragma once

#include <string>
#include <vector>

namespace ectest {

// The names of `names` that break the rule: neither a known unitless name
// nor ending in a unit of the engine's files (bar, kPa, K, deg, rpm, kg,
// J, kW, m3, kg_per_s, J_per_deg, g_per_kWh, ...). Pascals are the
// library's unit, not the files': p_Pa breaks the rule, and so does a
// quotient without "_per_" such as mdot_kg_s.
std::vector<std::string> names_without_unit(const std::vector<std::string>& names);

}  // namespace ectest
