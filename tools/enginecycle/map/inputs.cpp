#include "inputs.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "error.h"
#include "grid.h"
#include "values.h"

namespace ec::map {

namespace {

using tool::Error;

bool map_axis(const std::string& key) { return key == "speed_rpm" || key == "fuel_mass_mg"; }

std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

std::optional<std::vector<std::string>> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted) return std::nullopt;
  for (std::string& f : fields) f = trimmed(f);
  return fields;
}

bool numeric_key(const std::string& key) {
  // Number keys refuse a word as "KEY: 'x' is not a number"; word keys,
  // firing_order and data_dir answer otherwise.
  model::EngineConfig c;
  try {
    model::apply_setting(c, key, "x");
    return false;
  } catch (const Error& e) {
    return e.what() == key + ": 'x' is not a number";
  }
}

Varied vary_combinations(const std::vector<std::string>& options, const model::EngineConfig& base) {
  Varied v;
  std::vector<std::vector<Setting>> values;
  for (const std::string& o : options) {
    const std::size_t eq = o.find('=');
    if (eq == std::string::npos) throw Error("--vary " + o + ": expected KEY=LIST or KEY=START:STOP:STEP");
    const std::string key = o.substr(0, eq);
    const std::vector<std::string> known = model::config_keys();
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      throw Error("--vary: unknown key '" + key + "'");
    }
    if (map_axis(key)) throw Error("--vary " + key + ": the map's own axes are --speeds, --fuel, --bmep and --load");
    if (!numeric_key(key)) throw Error("--vary " + key + ": takes only keys whose values are numbers");
    if (std::find(v.keys.begin(), v.keys.end(), key) != v.keys.end()) throw Error("--vary " + key + " is given twice");
    std::vector<Setting> list;
    for (const double x : parse_axis(o.substr(eq + 1), "--vary " + key)) {
      const std::string text = tool::format_number(x);
      model::EngineConfig c = base;
      model::with_context("--vary: ", [&] { model::apply_setting(c, key, text); });
      list.push_back({key, text});
    }
    v.keys.push_back(key);
    values.push_back(std::move(list));
  }
  // The product, the first option outermost.
  v.combinations = {{}};
  for (const std::vector<Setting>& list : values) {
    std::vector<std::vector<Setting>> grown;
    for (const std::vector<Setting>& c : v.combinations) {
      for (const Setting& s : list) {
        grown.push_back(c);
        grown.back().push_back(s);
      }
    }
    v.combinations = std::move(grown);
  }
  for (const std::vector<Setting>& c : v.combinations) {
    model::EngineConfig config = base;
    std::string shown;
    for (const Setting& s : c) {
      model::apply_setting(config, s.key, s.value);
      shown += (shown.empty() ? "" : ", ") + s.key + "=" + s.value;
    }
    model::with_context("--vary: at " + shown + ": ", [&] { model::check_config(config); });
  }
  return v;
}

PointList read_points(const std::filesystem::path& file, const model::EngineConfig& base) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("--points: cannot read " + file.string());
  const std::string name = file.string();
  const auto fail = [&](int line, const std::string& why) {
    throw Error(name + ":" + std::to_string(line) + ": " + why);
  };
  PointList list;
  std::vector<std::string> header;
  const std::vector<std::string> known = model::config_keys();
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (trimmed(line).empty()) continue;
    const std::optional<std::vector<std::string>> fields = csv_fields(line);
    if (!fields) fail(number, "a quote that does not close");
    if (header.empty()) {
      header = *fields;
      std::set<std::string> seen;
      for (const std::string& key : header) {
        if (key.empty()) fail(number, "an empty column name");
        if (std::find(known.begin(), known.end(), key) == known.end()) fail(number, "unknown key '" + key + "'");
        if (key == "data_dir") fail(number, "data_dir is the same for every run (--dir)");
        if (!seen.insert(key).second) fail(number, key + " is given twice");
        if (!map_axis(key)) list.columns.push_back(key);
      }
      continue;
    }
    if (fields->size() != header.size()) {
      fail(number, std::to_string(fields->size()) + " fields where the header names " + std::to_string(header.size()));
    }
    model::EngineConfig config = base;
    Search s;
    s.speed_rpm = base.speed_rpm;
    s.fuel_mass_mg = base.fuel_mass_mg;
    for (std::size_t k = 0; k < header.size(); ++k) {
      const std::string& value = (*fields)[k];
      if (value.find_first_of("\t\r\n") != std::string::npos) fail(number, header[k] + ": a value on one line, please");
      try {
        model::apply_setting(config, header[k], value);
      } catch (const Error& e) {
        fail(number, e.what());
      }
      if (header[k] == "speed_rpm") s.speed_rpm = config.speed_rpm;
      else if (header[k] == "fuel_mass_mg") s.fuel_mass_mg = config.fuel_mass_mg;
      else s.settings.push_back({header[k], value});
    }
    try {
      model::check_config(config);
    } catch (const Error& e) {
      fail(number, e.what());
    }
    list.rows.push_back(std::move(s));
  }
  if (header.empty()) throw Error("--points: " + name + " has no header line");
  if (list.rows.empty()) throw Error("--points: " + name + " lists no point");
  return list;
}

}  // namespace ec::map
