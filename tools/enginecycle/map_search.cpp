#include "map_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "error.h"
#include "values.h"

namespace ec::map {

namespace {

using tool::format_number;

struct LimitKey {
  std::string_view name;
  double Limits::*field;
};

constexpr LimitKey limit_keys[] = {
    {"lambda_min", &Limits::lambda_min},
    {"peak_pressure_max_bar", &Limits::peak_pressure_max_bar},
    {"turbine_inlet_temperature_max_K", &Limits::turbine_inlet_temperature_max_K},
};

bool acceptable(const Probe& p, const Limits& limits) {
  return p.record.outcome == Outcome::valid && p.record.summary && breaches(*p.record.summary, limits).empty();
}

// Everything that keeps a run from full load: simulate's reasons and the
// limits it breaks.
std::string why_not(const Probe& p, const Limits& limits) {
  std::vector<std::string> all = p.record.reasons;
  if (p.record.summary) {
    for (std::string& b : breaches(*p.record.summary, limits)) all.push_back(std::move(b));
  }
  std::string text;
  for (const std::string& r : all) text += (text.empty() ? "" : "; ") + r;
  return text;
}

// BMEP of a settled run, else NaN.
double settled_bmep(const Probe& p) {
  const bool settled = p.record.outcome == Outcome::valid || p.record.outcome == Outcome::invalid;
  return settled && p.record.summary ? number(*p.record.summary, "bmep_bar") : NAN;
}

double to_grid(double fuel, double step) { return std::max(step, step * std::round(fuel / step)); }

// Full load. Fuel masses are whole multiples of the step. Until a run keeps
// the limits, the search scans outwards from the start, alternately down by
// halves and up by half as much again (low loads can be invalid too, with
// the turbocharger below its map). From the largest acceptable mass it goes
// up by half as much again until a run is not acceptable, then bisects
// [largest acceptable, smallest not acceptable above it] to one step.
std::optional<double> next_full_load(const Search& s, const SearchSettings& settings) {
  const double step = settings.fuel_step_mg;
  if (s.probes.empty()) return to_grid(s.fuel_mass_mg, step);
  if (s.probes.size() >= 60) return std::nullopt;
  std::optional<double> lo;
  const Probe* lowest = &s.probes.front();
  const Probe* highest = &s.probes.front();
  for (const Probe& p : s.probes) {
    if (acceptable(p, settings.limits)) lo = std::max(lo.value_or(p.fuel_mass_mg), p.fuel_mass_mg);
    if (p.fuel_mass_mg < lowest->fuel_mass_mg) lowest = &p;
    if (p.fuel_mass_mg > highest->fuel_mass_mg) highest = &p;
  }
  const auto up_from = [&](double fuel) { return std::max(to_grid(fuel * 1.5, step), fuel + step); };
  if (!lo) {
    const bool can_down = lowest->fuel_mass_mg > step;
    // Upwards ends at a run that did not run (a fuel mass out of range).
    const bool ran = highest->record.summary.has_value();
    const bool can_up = ran && highest->fuel_mass_mg < settings.fuel_scan_max_mg;
    const bool down = can_down && (!can_up || s.probes.size() % 2 == 1);
    if (down) return std::min(to_grid(lowest->fuel_mass_mg / 2, step), lowest->fuel_mass_mg - step);
    if (can_up) return up_from(highest->fuel_mass_mg);
    return std::nullopt;
  }
  std::optional<double> hi;
  for (const Probe& p : s.probes) {
    if (p.fuel_mass_mg > *lo && !acceptable(p, settings.limits)) hi = std::min(hi.value_or(p.fuel_mass_mg), p.fuel_mass_mg);
  }
  if (!hi) return up_from(*lo);
  if (*hi - *lo <= step * (1 + 1e-9)) return std::nullopt;
  const double mid = to_grid((*lo + *hi) / 2, step);
  return std::clamp(mid, *lo + step, *hi - step);
}

// BMEP target: secant steps on the last two settled runs, from a first
// guess of the fuel mass, fuel = (BMEP + FMEP)/(dBMEP/dfuel), in 0.001 mg.
std::optional<double> next_bmep(const Search& s, const SearchSettings& settings) {
  const auto round_mg = [](double fuel) { return std::max(0.001, std::round(fuel * 1000) / 1000); };
  if (s.probes.empty()) {
    return round_mg((s.target_bmep_bar + settings.bmep_friction_bar) / settings.bmep_per_mg);
  }
  const Probe& last = s.probes.back();
  const double b2 = settled_bmep(last);
  if (!std::isfinite(b2)) return std::nullopt;
  if (std::abs(b2 - s.target_bmep_bar) <= settings.bmep_tolerance_bar) return std::nullopt;
  if (static_cast<int>(s.probes.size()) >= settings.bmep_runs) return std::nullopt;
  double slope = settings.bmep_per_mg;
  for (auto it = s.probes.rbegin() + 1; it != s.probes.rend(); ++it) {
    const double b1 = settled_bmep(*it);
    if (!std::isfinite(b1) || it->fuel_mass_mg == last.fuel_mass_mg) continue;
    // slope = (b2 - b1)/(f2 - f1); kept only when BMEP rises with fuel
    const double secant = (b2 - b1) / (last.fuel_mass_mg - it->fuel_mass_mg);
    if (secant > 0) slope = secant;
    break;
  }
  const double next = round_mg(last.fuel_mass_mg + (s.target_bmep_bar - b2) / slope);
  for (const Probe& p : s.probes) {
    if (p.fuel_mass_mg == next) return std::nullopt;
  }
  return next;
}

}  // namespace

void set_limit(Limits& limits, std::string_view assignment) {
  const std::size_t eq = assignment.find('=');
  const std::string_view key = assignment.substr(0, eq);
  if (eq == std::string_view::npos) {
    throw tool::Error("--limit " + std::string(assignment) + ": expected KEY=VALUE");
  }
  for (const LimitKey& k : limit_keys) {
    if (k.name != key) continue;
    const double v = tool::parse_value(assignment.substr(eq + 1), "--limit " + std::string(key));
    if (!std::isfinite(v) || v <= 0) {
      throw tool::Error("--limit " + std::string(key) + ": " + std::string(assignment.substr(eq + 1)) +
                        " is not a positive number");
    }
    limits.*k.field = v;
    return;
  }
  std::vector<std::string_view> names;
  for (const LimitKey& k : limit_keys) names.push_back(k.name);
  std::string list;
  for (const auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  throw tool::Error("--limit: unknown key " + std::string(key) + " (keys: " + list + ")");
}

std::vector<std::string> breaches(const Summary& s, const Limits& limits) {
  std::vector<std::string> out;
  const auto shown = [](double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::string(buf);
  };
  // A figure the summary leaves out (null) breaks no limit here; simulate
  // marks such a run invalid itself.
  const double lambda = number(s, "lambda");
  if (lambda < limits.lambda_min) {
    out.push_back("lambda " + shown(lambda, 3) + " below the smoke limit of " + format_number(limits.lambda_min));
  }
  const double p_max = number(s, "peak_pressure_bar");
  if (p_max > limits.peak_pressure_max_bar) {
    out.push_back("peak pressure " + shown(p_max, 1) + " bar above the limit of " +
                  format_number(limits.peak_pressure_max_bar) + " bar");
  }
  const double t_3 = number(s, "turbine_inlet_temperature_K");
  if (t_3 > limits.turbine_inlet_temperature_max_K) {
    out.push_back("turbine inlet temperature " + shown(t_3, 0) + " K above the limit of " +
                  format_number(limits.turbine_inlet_temperature_max_K) + " K");
  }
  return out;
}

std::string kind_name(Kind k) {
  switch (k) {
    case Kind::fuel: return "fuel";
    case Kind::bmep: return "bmep";
    case Kind::full_load: return "full_load";
  }
  return "fuel";
}

std::optional<double> next_fuel(const Search& s, const SearchSettings& settings) {
  switch (s.kind) {
    case Kind::fuel: return s.probes.empty() ? std::optional<double>(s.fuel_mass_mg) : std::nullopt;
    case Kind::bmep: return next_bmep(s, settings);
    case Kind::full_load: return next_full_load(s, settings);
  }
  return std::nullopt;
}

Answer answer(const Search& s, const SearchSettings& settings) {
  Answer a;
  if (s.probes.empty()) {
    a.reasons = {"no run"};
    return a;
  }
  const auto valid_run = [](const Probe& p) { return p.record.outcome == Outcome::valid; };
  switch (s.kind) {
    case Kind::fuel:
      a.probe = 0;
      a.valid = valid_run(s.probes[0]);
      break;
    case Kind::bmep: {
      const std::size_t i = s.probes.size() - 1;
      a.probe = i;
      const double b = settled_bmep(s.probes[i]);
      const bool reached = std::abs(b - s.target_bmep_bar) <= settings.bmep_tolerance_bar;
      a.valid = valid_run(s.probes[i]) && reached;
      if (!reached && std::isfinite(b)) {
        a.reasons = {"BMEP target of " + format_number(s.target_bmep_bar) + " bar not reached (" +
                     format_number(b) + " bar after " + std::to_string(s.probes.size()) + " runs)"};
      }
      break;
    }
    case Kind::full_load: {
      std::optional<std::size_t> lo, hi;
      for (std::size_t i = 0; i < s.probes.size(); ++i) {
        if (acceptable(s.probes[i], settings.limits) &&
            (!lo || s.probes[i].fuel_mass_mg > s.probes[*lo].fuel_mass_mg)) {
          lo = i;
        }
      }
      for (std::size_t i = 0; i < s.probes.size(); ++i) {
        const bool above = !lo || s.probes[i].fuel_mass_mg > s.probes[*lo].fuel_mass_mg;
        if (above && !acceptable(s.probes[i], settings.limits) &&
            (!hi || s.probes[i].fuel_mass_mg < s.probes[*hi].fuel_mass_mg)) {
          hi = i;
        }
      }
      if (!lo) {
        // The row shows the run at the start of the search.
        double least = s.probes[0].fuel_mass_mg, most = least;
        for (const Probe& p : s.probes) {
          least = std::min(least, p.fuel_mass_mg);
          most = std::max(most, p.fuel_mass_mg);
        }
        a.probe = 0;
        a.reasons = {"no fuel mass from " + format_number(least) + " to " + format_number(most) +
                     " mg keeps the limits"};
        a.limiting = why_not(s.probes[0], settings.limits);
        break;
      }
      a.probe = lo;
      a.valid = true;
      if (hi) {
        a.limiting = why_not(s.probes[*hi], settings.limits) + " at " + format_number(s.probes[*hi].fuel_mass_mg) +
                     " mg";
      } else {
        a.limiting = "search ended without a limit";
        a.valid = false;
        a.reasons = {a.limiting};
      }
      break;
    }
  }
  return a;
}

}  // namespace ec::map
