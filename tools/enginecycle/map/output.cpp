#include "output.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "error.h"

#include "values.h"

namespace ec::map {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& s : items) text += (text.empty() ? "" : "; ") + s;
  return text;
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (const char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string number_field(double v) { return std::isnan(v) ? "" : tool::format_number(v); }

}  // namespace

std::vector<Row> rows_of(const std::vector<Search>& searches, const std::vector<bool>& complete,
                         const SearchSettings& settings, const std::map<std::size_t, std::string>& unfinished) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < searches.size(); ++i) {
    const Search& s = searches[i];
    Row row;
    row.point = i + 1;
    row.kind = s.kind;
    row.speed_rpm = s.speed_rpm;
    row.settings = s.settings;
    if (s.kind == Kind::bmep) row.target_bmep_bar = s.target_bmep_bar;
    if (s.kind == Kind::load) row.load_percent = s.load_percent;
    if (!complete[i]) {
      const auto it = unfinished.find(i);
      row.reasons = {it != unfinished.end() ? it->second : "no record: the run did not end"};
      rows.push_back(std::move(row));
      continue;
    }
    const Answer a = answer(s, settings);
    row.valid = a.valid;
    if (a.probe) {
      row.probe = s.probes[*a.probe];
      row.reasons = row.probe->record.reasons;
      if (row.probe->record.summary) row.beyond = breaches(*row.probe->record.summary, settings.limits);
    }
    for (const std::string& r : a.reasons) row.reasons.push_back(r);
    row.limiting = a.limiting;
    rows.push_back(std::move(row));
  }
  return rows;
}

const std::vector<std::string>& figure_columns() {
  static const std::vector<std::string> columns = {
      "cycles", "limit_cycle_period", "imep_bar", "bmep_bar", "fmep_bar", "amep_bar", "indicated_torque_Nm",
      "brake_torque_Nm", "indicated_power_kW", "brake_power_kW", "indicated_efficiency", "brake_efficiency",
      "bsfc_g_per_kWh",
      "lambda", "peak_pressure_bar", "boost_pressure_bar", "boost_temperature_K", "exhaust_pressure_bar",
      "turbine_inlet_temperature_K", "turbo_speed_rpm", "compressor_pressure_ratio",
      "compressor_corrected_speed_rps", "compressor_corrected_flow_m3s", "compressor_mass_flow_kg_s",
      "compressor_efficiency", "turbine_pressure_ratio", "wastegate_opening", "turbine_area_m2", "ca50_deg",
      "egr_rate", "nox_ppm", "nox_g_per_kWh", "T_burnt_max_K", "mass_balance", "energy_balance"};
  return columns;
}

void write_whole(const std::filesystem::path& file, const std::string& text) {
  namespace fs = std::filesystem;
  fs::path partial = file;
  partial += ".part";
  bool written = false;
  {
    std::ofstream out(partial, std::ios::binary);
    out << text;
    out.close();
    written = static_cast<bool>(out);
  }
  std::error_code ec, gone;
  if (!written) {
    fs::remove(partial, gone);
    throw tool::Error("cannot write " + file.string());
  }
  if (fs::is_directory(file, gone)) ec = std::make_error_code(std::errc::is_a_directory);
  else fs::rename(partial, file, ec);
  if (ec) {
    fs::remove(partial, gone);
    throw tool::Error("cannot write " + file.string() + ": " + ec.message());
  }
}

void write_csv(const std::filesystem::path& file, const std::vector<Row>& rows, const std::vector<std::string>& columns,
               bool load_column) {
  std::ostringstream out;
  out << "point,kind,speed_rpm,fuel_mass_mg,target_bmep_bar";
  if (load_column) out << ",load_percent";
  for (const std::string& c : columns) out << "," << field(c);
  out << ",outcome,exit_status,valid,settled";
  for (const std::string& c : figure_columns()) out << "," << c;
  out << ",reasons,beyond_limits,limiting\n";
  for (const Row& r : rows) {
    out << r.point << "," << kind_name(r.kind) << "," << number_field(r.speed_rpm) << ","
        << (r.probe ? number_field(r.probe->fuel_mass_mg) : "") << "," << number_field(r.target_bmep_bar) << ",";
    if (load_column) out << number_field(r.load_percent) << ",";
    for (const std::string& c : columns) {
      const auto it = std::find_if(r.settings.begin(), r.settings.end(), [&](const Setting& s) { return s.key == c; });
      out << (it != r.settings.end() ? field(it->value) : "") << ",";
    }
    const Summary* s = r.probe && r.probe->record.summary ? &*r.probe->record.summary : nullptr;
    // The exit status of a run that exited; a crash or a run killed at its
    // time limit has none (its reason says what ended it).
    const Outcome o = r.probe ? r.probe->record.outcome : Outcome::not_started;
    const bool exited = o == Outcome::valid || o == Outcome::invalid || o == Outcome::unsettled || o == Outcome::failed;
    if (r.probe) out << outcome_name(o) << "," << (exited ? std::to_string(r.probe->record.exit_status) : "");
    else out << "not_run,";
    out << "," << (r.valid ? "true" : "false") << ",";
    if (s) {
      const auto it = s->values.find("settled");
      out << (it != s->values.end() ? it->second : "");
    }
    for (const std::string& c : figure_columns()) {
      out << ",";
      if (!s) continue;
      const auto it = s->values.find(c);
      if (it != s->values.end()) out << field(it->second);
    }
    out << "," << field(joined(r.reasons)) << "," << field(joined(r.beyond)) << "," << field(r.limiting) << "\n";
  }
  write_whole(file, out.str());
}

}  // namespace ec::map
