#include "model/table_text.h"

#include <charconv>
#include <cmath>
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

std::vector<std::string> table_words(const std::string& group) {
  std::vector<std::string> words;
  std::istringstream in(group);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::optional<double> table_number(const std::string& word) {
  double v = 0;
  const char* end = word.data() + word.size();
  const auto [stop, ec] = std::from_chars(word.data(), end, v, std::chars_format::general);
  if (word.empty() || ec != std::errc() || stop != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace ec::model
