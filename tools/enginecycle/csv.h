// The tool's CSV writer: a table of columns, each a header name beside the
// field it takes from a row, so that a header and its values cannot drift
// apart.
//
// Column names carry their unit after the last underscore where the
// quantity has one (p_max_bar, T_exhaust_K, mdot_turbine_kg_per_s, a
// quotient written with "_per_"); ratios, efficiencies, shares, openings,
// counts and flags have none.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ec::tool {

// A field as it is, or in double quotes (quotes doubled) when it holds a
// comma, a quote or a line end.
std::string csv_field(std::string_view text);

// A number in shortest round-trip form; an empty field when not finite.
std::string csv_number(double value);

// One column of a table of rows of type Row.
template <class Row>
struct Column {
  std::string name;
  std::function<std::string(const Row&)> field;
};

// A column of numbers.
template <class Row, class Value>
Column<Row> number_column(std::string name, Value value) {
  return {std::move(name), [value](const Row& r) { return csv_number(value(r)); }};
}

// The header line, then one line per row.
template <class Row>
std::string csv_table(const std::vector<Column<Row>>& columns, const std::vector<Row>& rows) {
  std::string text;
  for (std::size_t k = 0; k < columns.size(); ++k) text += (k ? "," : "") + csv_field(columns[k].name);
  text += '\n';
  for (const Row& row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) text += (k ? "," : "") + columns[k].field(row);
    text += '\n';
  }
  return text;
}

}  // namespace ec::tool
