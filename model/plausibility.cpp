#include "model/plausibility.h"

#include <cstdio>

namespace ec::model {

std::vector<std::string> implausible_inputs(const EngineConfig& c, const CycleFigures& f) {
  std::vector<std::string> w;
  if (!(c.fuel_mass_mg > 0)) return w;
  char buf[256];
  // Diesels run from lambda about 1.3 at full load (smoke-limited) to 6-8 at
  // idle (Heywood, Internal Combustion Engine Fundamentals, ch. 1 and 10).
  if (!(f.lambda <= leanest_lambda)) {
    std::snprintf(buf, sizeof buf,
                  "fuel_mass_mg = %g gives lambda %.0f, leaner than an engine runs even at idle (above %g); "
                  "the key is in mg per cylinder and cycle",
                  c.fuel_mass_mg, f.lambda, leanest_lambda);
    w.push_back(buf);
  } else if (f.lambda < smoke_limit_lambda) {
    std::snprintf(buf, sizeof buf, "fuel_mass_mg = %g gives lambda %.2f, richer than the smoke limit of about %g",
                  c.fuel_mass_mg, f.lambda, smoke_limit_lambda);
    w.push_back(buf);
  }
  return w;
}

}  // namespace ec::model
