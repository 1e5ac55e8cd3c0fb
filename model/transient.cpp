#include "model/transient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "model/error.h"

namespace ec::model {

namespace {

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(trimmed(f));
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

bool number(const std::string& text, double& v) {
  std::istringstream in(text);
  return !text.empty() && (in >> v) && in.eof() && std::isfinite(v);
}

struct Column {
  const char* name;
  double lo, hi;
  const char* unit;
};
constexpr Column time_column{"time_s", 0, 1e6, "s"};
constexpr Column speed_column{"speed_rpm", 300, 5000, "rpm"};
constexpr Column fuel_column{"fuel_mass_mg", 0, 400, "mg"};
constexpr Column load_column{"load_percent", 0, 100, "%"};

// The header's columns: where each named one stands.
std::map<std::string, std::size_t> read_header(const std::vector<std::string>& names) {
  std::map<std::string, std::size_t> at;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& n = names[k];
    if (n != time_column.name && n != speed_column.name && n != fuel_column.name && n != load_column.name) {
      throw Error("unknown column '" + n + "' (the columns are time_s, speed_rpm and fuel_mass_mg or load_percent)");
    }
    if (!at.emplace(n, k).second) throw Error("column '" + n + "' given twice");
  }
  if (!at.contains(time_column.name) || !at.contains(speed_column.name)) throw Error("time_s and speed_rpm are needed");
  const bool fuel = at.contains(fuel_column.name), load = at.contains(load_column.name);
  if (fuel == load) throw Error("exactly one of fuel_mass_mg and load_percent is needed");
  return at;
}

double read_field(const std::vector<std::string>& row, std::size_t k, const Column& col) {
  double v = 0;
  if (!number(row[k], v)) throw Error(col.name + std::string(": '") + row[k] + "' is not a number");
  if (v < col.lo || v > col.hi) {
    std::ostringstream o;
    o << col.name << " = " << row[k] << " is out of range: must lie within " << col.lo << " .. " << col.hi << " "
      << col.unit;
    throw Error(o.str());
  }
  return v;
}

// The profile's rows after the header, the header's columns in `at`.
void read_row(Profile& p, const std::vector<std::string>& row, const std::map<std::string, std::size_t>& at) {
  if (row.size() != at.size()) {
    throw Error(std::to_string(row.size()) + " fields where the header has " + std::to_string(at.size()));
  }
  const Column& value_col = p.load_percent ? load_column : fuel_column;
  const double time = read_field(row, at.at(time_column.name), time_column);
  const double speed = read_field(row, at.at(speed_column.name), speed_column);
  const double value = read_field(row, at.at(value_col.name), value_col);
  const std::size_t n = p.time_s.size();
  if (n > 0 && time < p.time_s[n - 1]) {
    std::ostringstream o;
    o << "time_s = " << row[at.at("time_s")] << " falls back from " << p.time_s[n - 1]
      << " (times must not decrease)";
    throw Error(o.str());
  }
  if (n > 1 && time == p.time_s[n - 1] && time == p.time_s[n - 2]) {
    throw Error("a third row at one time (a step is two rows at the same time)");
  }
  p.time_s.push_back(time);
  p.speed_rpm.push_back(speed);
  p.value.push_back(value);
}

}  // namespace

Profile read_profile(const std::string& text, const std::string& source) {
  Profile p;
  const auto where = [&](int line) { return source + ":" + std::to_string(line) + ": "; };
  std::map<std::string, std::size_t> at;
  std::istringstream in(text);
  int line_no = 0, header_line = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    const std::string t = trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    const std::vector<std::string> row = fields(t);
    if (header_line == 0) {
      header_line = line_no;
      at = with_context(where(line_no), [&] { return read_header(row); });
      p.load_percent = at.contains(load_column.name);
      continue;
    }
    with_context(where(line_no), [&] { read_row(p, row, at); });
  }
  if (header_line == 0) {
    throw Error(where(std::max(line_no, 1)) + "no header line (time_s,speed_rpm,fuel_mass_mg or load_percent)");
  }
  if (p.time_s.size() < 2 || !(p.time_s.back() > p.time_s.front())) {
    throw Error(where(line_no) + "at least two rows spanning some time are needed");
  }
  return p;
}

double profile_at(const std::vector<double>& time_s, const std::vector<double>& values, double t) {
  if (t <= time_s.front()) return t < time_s.front() ? values.front() : values[0];
  if (t >= time_s.back()) return values.back();
  // the last row at or before t: at a step the later of the two rows
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(time_s.begin(), time_s.end(), t) - time_s.begin()) - 1;
  if (time_s[i] == t) return values[i];
  // v = v_i + (t - t_i) (v_i+1 - v_i) / (t_i+1 - t_i)
  return values[i] + (t - time_s[i]) * (values[i + 1] - values[i]) / (time_s[i + 1] - time_s[i]);
}

double full_load_fuel(const EngineConfig& c, double speed_rpm) {
  const FullLoadTable& t = c.full_load_fuel_table;
  if (t.empty()) return 0;
  return profile_at(t.speeds_rpm, t.fuel_mg, speed_rpm);
}

Drive make_drive(const Profile& p, const EngineConfig& c) {
  if (p.load_percent && c.full_load_fuel_table.empty()) {
    throw Error("load_percent needs the full-load fuel over speed: set full_load_fuel_table (for instance from the "
                "full-load line of enginecycle map --full-load), or give fuel_mass_mg");
  }
  Drive drive;
  std::vector<double> time = p.time_s;
  for (double& t : time) t -= p.time_s.front();
  drive.duration = time.back();
  drive.speed_rpm = [time, speed = p.speed_rpm](double t) { return profile_at(time, speed, t); };
  if (p.load_percent) {
    drive.fuel_mg = [time, speed = p.speed_rpm, load = p.value, c](double t) {
      return profile_at(time, load, t) / 100 * full_load_fuel(c, profile_at(time, speed, t));
    };
  } else {
    drive.fuel_mg = [time, fuel = p.value](double t) { return profile_at(time, fuel, t); };
  }
  return drive;
}

std::vector<TransientRow> transient_rows(const RunResult& run) {
  std::vector<TransientRow> rows;
  for (const Firing& f : run.firings) {
    if (f.cycle < 1 || f.cycle > static_cast<int>(run.cycles.size())) continue;  // its cycle did not end
    const CycleFigures& cyc = run.cycles[f.cycle - 1];
    TransientRow r;
    r.firing = f;
    r.cycle = &cyc;
    r.imep = f.cylinder <= static_cast<int>(cyc.imep_cyl.size()) ? cyc.imep_cyl[f.cylinder - 1] : cyc.imep;
    rows.push_back(r);
  }
  return rows;
}

double time_to_90(const std::vector<double>& time, const std::vector<double>& value, double from, double start,
                  double end) {
  const double aim = start + 0.9 * (end - start);
  for (std::size_t k = 0; k < time.size(); ++k) {
    if (time[k] < from) continue;
    if ((end >= start && value[k] >= aim) || (end < start && value[k] <= aim)) return time[k] - from;
  }
  return -1;
}

Response response(const RunResult& run, const Profile& p) {
  Response r;
  // the change starts at the row before the first that departs from the first row's values
  for (std::size_t k = 1; k < p.time_s.size(); ++k) {
    if (p.speed_rpm[k] != p.speed_rpm[0] || p.value[k] != p.value[0]) {
      r.change_time = p.time_s[k - 1] - p.time_s.front();
      break;
    }
  }
  const std::size_t first = static_cast<std::size_t>(run.settle_cycles);
  if (run.cycles.size() <= first || first == 0) return r;
  std::vector<double> time, torque, boost;
  for (std::size_t k = first; k < run.cycles.size(); ++k) {
    time.push_back(run.cycle_end_time[k]);
    torque.push_back(run.cycles[k].brake_torque);
    boost.push_back(run.cycles[k].boost);
  }
  const CycleFigures& start = run.cycles[first - 1];
  r.torque_start = start.brake_torque;
  r.boost_start = start.boost;
  r.torque_final = torque.back();
  r.boost_final = boost.back();
  r.time_to_torque = time_to_90(time, torque, r.change_time, r.torque_start, r.torque_final);
  r.time_to_boost = time_to_90(time, boost, r.change_time, r.boost_start, r.boost_final);
  // overshoot = (peak - final) / final, in the direction of the change
  const auto overshoot = [](const std::vector<double>& v, double s, double e) {
    const double peak = e >= s ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end());
    return e != 0 ? std::max(0.0, (e >= s ? peak - e : e - peak) / std::abs(e)) : 0.0;
  };
  r.torque_overshoot = overshoot(torque, r.torque_start, r.torque_final);
  r.boost_overshoot = overshoot(boost, r.boost_start, r.boost_final);
  int limited = 0, last_cycle_firings = 0;
  double last_fuel = 0;
  r.lambda_min = std::numeric_limits<double>::infinity();
  for (const Firing& f : run.firings) {
    if (f.injected_mg > 0) r.lambda_min = std::min(r.lambda_min, f.lambda);
    if (f.injected_mg < f.demanded_mg) ++limited;
    if (f.cycle == static_cast<int>(run.cycles.size())) {
      last_fuel += f.injected_mg;
      ++last_cycle_firings;
    }
  }
  if (!std::isfinite(r.lambda_min)) r.lambda_min = 0;  // no fuel injected
  r.limited_firings = run.firings.empty() ? 0 : double(limited) / double(run.firings.size());
  r.final_fuel_mg = last_cycle_firings > 0 ? last_fuel / last_cycle_firings : 0;
  return r;
}

}  // namespace ec::model
