// summary.json of `simulate`: the settled figures of a run.
#pragma once

#include <string>

#include "model/config.h"
#include "model/engine.h"

namespace ec::simulate {

// The settled figures (the last cycle's) as one JSON object, each key
// named with its unit; numbers in shortest round-trip form, non-finite
// values as null.
std::string summary_json(const model::EngineConfig& c, const model::RunResult& run);

}  // namespace ec::simulate
