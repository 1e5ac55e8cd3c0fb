// Whether a cycle's operating point is physically credible: the compressor
// inside its map, the shaft below its speed limit and in power balance,
// the boost target met, the fuel burnt and the balances closed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/compressor_map.h"
#include "model/config.h"
#include "model/figures.h"

namespace ec::model {

struct ValidityLimits {
  const CompressorMap* map = nullptr;  // null: the map's edges are unknown
  double turbo_speed_max_rpm = 0;
  bool boost_target = false;           // fixed_boost or a boost controller: the boost must meet its target
  double injected_fuel = 0;            // kg per cycle, all cylinders
};

// The shaft speed limit: the key, or the map's fastest line at the ambient
// temperature plus 5 %; 0 when neither is known.
double turbo_speed_limit(const EngineConfig& c, const CompressorMap* map);

ValidityLimits validity_limits(const EngineConfig& c, const CompressorMap* map);

// Every reason the cycle is not valid, in words with its figures; empty
// when it is.
std::vector<std::string> invalid_reasons(const EngineConfig& c, const ValidityLimits& l, const CycleFigures& f,
                                         bool controller_saturated);

}  // namespace ec::model
