#include "output.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "error.h"

#include "csv.h"
#include "values.h"

namespace ec::map {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& s : items) text += (text.empty() ? "" : "; ") + s;
  return text;
}

using tool::Column;
using tool::csv_field;
using tool::csv_number;

// A summary's value as map.csv shows it: as written there, empty where it has none.
std::string summary_field(const Summary* s, const std::string& key) {
  if (!s) return {};
  const auto it = s->values.find(key);
  return it != s->values.end() ? csv_field(it->second) : std::string();
}

const Summary* summary_of(const Row& r) {
  return r.probe && r.probe->record.summary ? &*r.probe->record.summary : nullptr;
}

// The exit status of a run that exited; a crash or a run killed at its
// time limit has none (its reason says what ended it).
std::string exit_field(const Row& r) {
  if (!r.probe) return {};
  const Outcome o = r.probe->record.outcome;
  const bool exited = o == Outcome::valid || o == Outcome::invalid || o == Outcome::unsettled || o == Outcome::failed;
  return exited ? std::to_string(r.probe->record.exit_status) : std::string();
}

// The columns of the inputs: the point, its kind, speed and fuel, the
// targets, then the keys the rows set themselves.
std::vector<Column<Row>> input_columns(const std::vector<std::string>& columns, bool load_column) {
  std::vector<Column<Row>> c = {
      {"point", [](const Row& r) { return std::to_string(r.point); }},
      {"kind", [](const Row& r) { return std::string(kind_name(r.kind)); }},
      {"speed_rpm", [](const Row& r) { return csv_number(r.speed_rpm); }},
      {"fuel_mass_mg", [](const Row& r) { return r.probe ? csv_number(r.probe->fuel_mass_mg) : std::string(); }},
      {"target_bmep_bar", [](const Row& r) { return csv_number(r.target_bmep_bar); }},
  };
  if (load_column) c.push_back({"load_percent", [](const Row& r) { return csv_number(r.load_percent); }});
  for (const std::string& key : columns) {
    c.push_back({key, [key](const Row& r) {
                   const auto it = std::find_if(r.settings.begin(), r.settings.end(),
                                                [&](const Setting& s) { return s.key == key; });
                   return it != r.settings.end() ? csv_field(it->value) : std::string();
                 }});
  }
  return c;
}

// The columns of the outcome: how the run ended, the summary's figures and
// the reasons.
std::vector<Column<Row>> outcome_columns() {
  std::vector<Column<Row>> c = {
      {"outcome", [](const Row& r) { return r.probe ? outcome_name(r.probe->record.outcome) : "not_run"; }},
      {"exit_status", exit_field},
      {"valid", [](const Row& r) { return std::string(r.valid ? "true" : "false"); }},
      {"settled", [](const Row& r) { return summary_field(summary_of(r), "settled"); }},
  };
  for (const std::string& key : figure_columns()) {
    c.push_back({key, [key](const Row& r) { return summary_field(summary_of(r), key); }});
  }
  c.push_back({"reasons", [](const Row& r) { return csv_field(joined(r.reasons)); }});
  c.push_back({"beyond_limits", [](const Row& r) { return csv_field(joined(r.beyond)); }});
  c.push_back({"limiting", [](const Row& r) { return csv_field(r.limiting); }});
  return c;
}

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
      "compressor_corrected_speed_rps", "compressor_corrected_flow_m3_per_s", "compressor_mass_flow_kg_per_s",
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
  std::vector<Column<Row>> table = input_columns(columns, load_column);
  const std::vector<Column<Row>> outcome = outcome_columns();
  table.insert(table.end(), outcome.begin(), outcome.end());
  write_whole(file, tool::csv_table(table, rows));
}

}  // namespace ec::map
