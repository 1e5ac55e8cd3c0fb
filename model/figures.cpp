#include "model/figures.h"

namespace ec::model {

double& Books::work_of(int cylinder_number) { return work_cyl.at(static_cast<std::size_t>(cylinder_number - 1)); }
double& Books::heat_of(int cylinder_number) { return heat_cyl.at(static_cast<std::size_t>(cylinder_number - 1)); }

void add(Books& b, const Books& r, double w) {
#define EC_MODEL_ADD(name) b.name += w * r.name;
  EC_MODEL_BOOKS(EC_MODEL_ADD)
#undef EC_MODEL_ADD
  for (std::size_t j = 0; j < b.work_cyl.size(); ++j) {
    b.work_cyl[j] += w * r.work_cyl[j];
    b.heat_cyl[j] += w * r.heat_cyl[j];
  }
}

Burn burn_angles(const std::vector<double>& angle, const std::vector<double>& cumulative) {
  Burn b;
  if (angle.empty()) return b;
  b.total = cumulative.back() - cumulative.front();
  if (!(b.total > 0)) return b;
  // the angle at which the cumulative release crosses share q of the total,
  // linear between samples
  const auto at = [&](double q) {
    const double target = cumulative.front() + q * b.total;
    for (std::size_t i = 1; i < angle.size(); ++i) {
      if (cumulative[i] >= target) {
        const double span = cumulative[i] - cumulative[i - 1];
        const double w = span > 0 ? (target - cumulative[i - 1]) / span : 0;
        return angle[i - 1] + w * (angle[i] - angle[i - 1]);
      }
    }
    return angle.back();
  };
  b.ca10 = at(0.1);
  b.ca50 = at(0.5);
  b.ca90 = at(0.9);
  return b;
}

}  // namespace ec::model
