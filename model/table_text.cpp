#include "model/table_text.h"

#include <sstream>

namespace ec::model {

std::string table_text(const std::vector<LabelledAxis>& axes, const std::vector<std::vector<double>>& rows) {
  std::ostringstream o;
  o.precision(10);
  const char* separator = "";
  for (const auto& [label, values] : axes) {
    o << separator << label;
    for (double v : values) o << " " << v;
    separator = "; ";
  }
  for (const auto& row : rows) {
    o << ";";
    for (double v : row) o << " " << v;
  }
  return o.str();
}

}  // namespace ec::model
