// Output positions of th_PT by name, for the tests that read its results.
#pragma once

#include <cstddef>

#include "enginecycle/catalogue.hpp"

namespace th_pt {
// constexpr makes the compiler do these lookups, so the positions follow the catalogue when
// th_PT's outputs are reordered, and they cost nothing when a test runs.
constexpr std::size_t rho = ec::catalogue::output_index("th_PT", "rho");
constexpr std::size_t cp = ec::catalogue::output_index("th_PT", "cp");
constexpr std::size_t cv = ec::catalogue::output_index("th_PT", "cv");
constexpr std::size_t u = ec::catalogue::output_index("th_PT", "u");
constexpr std::size_t h = ec::catalogue::output_index("th_PT", "h");
constexpr std::size_t s = ec::catalogue::output_index("th_PT", "s");
constexpr std::size_t R = ec::catalogue::output_index("th_PT", "R");
constexpr std::size_t kappa = ec::catalogue::output_index("th_PT", "kappa");
// In a name such as du_dp the part after the second d is the input varied: du_dp is per pascal,
// while du_dx keeps the unit of u because x has none.
constexpr std::size_t du_dp = ec::catalogue::output_index("th_PT", "du_dp");
constexpr std::size_t du_dT = ec::catalogue::output_index("th_PT", "du_dT");
constexpr std::size_t du_dx = ec::catalogue::output_index("th_PT", "du_dx");
constexpr std::size_t dR_dp = ec::catalogue::output_index("th_PT", "dR_dp");
constexpr std::size_t dR_dT = ec::catalogue::output_index("th_PT", "dR_dT");
constexpr std::size_t dR_dx = ec::catalogue::output_index("th_PT", "dR_dx");
}  // namespace th_pt
