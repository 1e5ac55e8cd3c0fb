#include "grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "error.h"
#include "values.h"

namespace ec::map {

namespace {

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

double finite_value(std::string_view text, std::string_view what) {
  const double v = tool::parse_value(text, what);
  if (!std::isfinite(v)) throw tool::Error(std::string(what) + ": \"" + std::string(text) + "\" is not finite");
  return v;
}

}  // namespace

std::vector<double> parse_axis(std::string_view text, std::string_view what) {
  const std::string name(what);
  std::vector<double> values;
  const std::vector<std::string_view> range = split(text, ':');
  if (range.size() == 3) {
    const double start = finite_value(range[0], what);
    const double stop = finite_value(range[1], what);
    const double step = finite_value(range[2], what);
    if (!(step > 0)) throw tool::Error(name + ": the step of " + std::string(text) + " must be positive");
    if (stop < start) throw tool::Error(name + ": " + std::string(text) + " ends below its start");
    // n = floor((STOP - START)/STEP + 1e-6), values START + k·STEP for k = 0..n
    const double n = std::floor((stop - start) / step + 1e-6);
    if (n > 10000) throw tool::Error(name + ": " + std::string(text) + " has more than 10000 values");
    for (int k = 0; k <= static_cast<int>(n); ++k) values.push_back(start + k * step);
  } else if (range.size() == 1) {
    for (const std::string_view item : split(text, ',')) values.push_back(finite_value(item, what));
  } else {
    throw tool::Error(name + ": \"" + std::string(text) + "\" is neither a list A,B,C nor a range START:STOP:STEP");
  }
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    throw tool::Error(name + ": a value is given twice in " + std::string(text));
  }
  return values;
}

}  // namespace ec::map
