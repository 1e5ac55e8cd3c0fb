// The map's inputs beyond speed and load: keys varied over values of their
// own (--vary), and point lists (--points), each checked against the
// engine's key table before any run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/config.h"
#include "search.h"

namespace ec::map {

// The fields of one CSV line, trimmed; a field in double quotes may hold
// commas and doubled quotes. Empty when the quotes do not close.
std::optional<std::vector<std::string>> csv_fields(const std::string& line);

// True for a key of the engine description that takes a number.
bool numeric_key(const std::string& key);

// The combinations of --vary KEY=LIST|START:STOP:STEP options, the first
// option outermost, each a list of settings in the options' order; one
// empty combination without options. Every value and every combination is
// checked on `base`; throws Error naming the option for an unknown or
// non-numeric key, a key given twice, one of the map's own axes, a value
// out of range, or a combination that cannot run.
struct Varied {
  std::vector<std::string> keys;
  std::vector<std::vector<Setting>> combinations;
};
Varied vary_combinations(const std::vector<std::string>& options, const model::EngineConfig& base);

// A point list: a CSV file with a header of engine keys and one run per
// line. speed_rpm and fuel_mass_mg give the row's speed and fuel (the
// engine's own where a column is missing); every other column is a setting
// of the row, as its text. Throws Error "FILE:LINE: ..." for an unknown
// column, a key given twice, a line with another number of fields, or a
// value the key refuses, the engine description with all of a line's
// values included.
struct PointList {
  std::vector<std::string> columns;  // the columns besides speed_rpm and fuel_mass_mg
  std::vector<Search> rows;
};
PointList read_points(const std::filesystem::path& file, const model::EngineConfig& base);

}  // namespace ec::map
