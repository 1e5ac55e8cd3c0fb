#include "search.h"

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

// The probe at `fuel`, if the search has one.
const Probe* probe_at(const std::vector<Probe>& probes, double fuel) {
  for (const Probe& p : probes) {
    if (p.fuel_mass_mg == fuel) return &p;
  }
  return nullptr;
}

// Where a full-load search stands: the coarse masses k·C (k = 1, 2, ...)
// are scanned upwards until a run has kept the limits and the next
// `fuel_scan_beyond` coarse masses above the highest that kept them all
// break one (or the scan reaches fuel_scan_max_mg). Then every fine mass
// L + step, L + 2 step, ... below the next coarse mass L + C runs, and the
// answer is the largest of L and those that keeps the limits; one step more
// breaks one. No assumption that validity falls monotonically with fuel,
// only that it does not come back after `fuel_scan_beyond` coarse steps
// (nor, before any mass has kept the limits, once as many in a row are
// below the smoke limit).
struct FullLoadState {
  std::vector<double> next;         // runs to ask for; empty when done
  std::optional<double> top;        // the answer: the largest mass that keeps the limits
  std::optional<double> broken_at;  // the mass one step above it, which breaks a limit
  double least = NAN, most = NAN;   // the coarse masses scanned
};

// C, 2C, 3C, ... up to the scan limit, on the fine grid.
std::vector<double> coarse_masses(const SearchSettings& settings) {
  std::vector<double> masses;
  const double step = settings.fuel_step_mg;
  const double coarse = std::max(step, step * std::round(settings.fuel_scan_step_mg / step));
  for (int k = 1; k * coarse <= settings.fuel_scan_max_mg * (1 + 1e-12); ++k) masses.push_back(k * coarse);
  return masses;
}

FullLoadState full_load_state(const Search& s, const SearchSettings& settings) {
  FullLoadState st;
  const std::vector<double> coarse = coarse_masses(settings);
  const std::size_t batch = static_cast<std::size_t>(std::max(1, settings.fuel_scan_batch));
  // The coarse scan: a prefix of the coarse masses has run.
  std::optional<std::size_t> best;  // index of the highest coarse mass that kept the limits
  std::size_t known = 0, smoky = 0;
  bool scan_done = false;
  const auto beyond = static_cast<std::size_t>(std::max(1, settings.fuel_scan_beyond));
  for (; known < coarse.size(); ++known) {
    const Probe* p = probe_at(s.probes, coarse[known]);
    if (!p) break;
    if (acceptable(*p, settings.limits)) best = known;
    // Below the smoke limit more fuel only lowers lambda: with no mass
    // kept so far, none above will keep the limits.
    smoky = p->record.summary && number(*p->record.summary, "lambda") < settings.limits.lambda_min ? smoky + 1 : 0;
    if ((best && known - *best >= beyond) || (!best && smoky >= beyond)) {
      scan_done = true;
      ++known;
      break;
    }
  }
  if (known == coarse.size()) scan_done = true;
  if (!coarse.empty() && known > 0) {
    st.least = coarse.front();
    st.most = coarse[known - 1];
  }
  if (!scan_done) {
    for (std::size_t k = known; k < coarse.size() && st.next.size() < batch; ++k) st.next.push_back(coarse[k]);
    return st;
  }
  if (!best) return st;  // no coarse mass keeps the limits
  // Every fine mass between the best coarse mass and the next one, at once.
  const double step = settings.fuel_step_mg;
  const double low = coarse[*best];
  const bool above = *best + 1 < coarse.size();
  const double high = above ? coarse[*best + 1] : low;
  double top = low;
  for (int k = 1; low + k * step < high - step * 1e-9; ++k) {
    const double fuel = low + k * step;
    const Probe* p = probe_at(s.probes, fuel);
    if (!p) st.next.push_back(fuel);
    else if (acceptable(*p, settings.limits)) top = fuel;
  }
  if (!st.next.empty()) return st;
  st.top = top;
  if (above) st.broken_at = top + step;
  return st;
}

// The probes of a load row that belong to its full-load search, which
// runs first: the longest prefix the full-load search asked for.
std::size_t full_load_probes(const Search& s, const SearchSettings& settings) {
  Search full{Kind::full_load, s.speed_rpm, NAN, NAN, NAN, s.settings, {}};
  for (;;) {
    const std::vector<double> next = full_load_state(full, settings).next;
    if (next.empty() || full.probes.size() + next.size() > s.probes.size()) return full.probes.size();
    for (std::size_t i = 0; i < next.size(); ++i) full.probes.push_back(s.probes[full.probes.size()]);
  }
}

// The fuel mass of a load row: its share of the full-load mass, in 0.001 mg.
double load_fuel(double full_load_mg, double percent) {
  return std::max(0.001, std::round(full_load_mg * percent / 100 * 1000) / 1000);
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
    case Kind::load: return "load";
  }
  return "fuel";
}

std::optional<Kind> kind_named(std::string_view name) {
  for (const Kind k : {Kind::fuel, Kind::bmep, Kind::full_load, Kind::load}) {
    if (kind_name(k) == name) return k;
  }
  return std::nullopt;
}

namespace {

struct SettingField {
  std::string_view name;
  double SearchSettings::*number = nullptr;
  int SearchSettings::*whole = nullptr;
};

constexpr SettingField setting_fields[] = {
    {"fuel_step_mg", &SearchSettings::fuel_step_mg},
    {"fuel_scan_step_mg", &SearchSettings::fuel_scan_step_mg},
    {"fuel_scan_beyond", nullptr, &SearchSettings::fuel_scan_beyond},
    {"fuel_scan_batch", nullptr, &SearchSettings::fuel_scan_batch},
    {"fuel_scan_max_mg", &SearchSettings::fuel_scan_max_mg},
    {"bmep_tolerance_bar", &SearchSettings::bmep_tolerance_bar},
    {"bmep_runs", nullptr, &SearchSettings::bmep_runs},
    {"bmep_per_mg", &SearchSettings::bmep_per_mg},
    {"bmep_friction_bar", &SearchSettings::bmep_friction_bar},
};

}  // namespace

std::vector<std::pair<std::string, double>> search_setting_values(const SearchSettings& settings) {
  std::vector<std::pair<std::string, double>> out;
  for (const LimitKey& k : limit_keys) out.emplace_back(std::string(k.name), settings.limits.*k.field);
  for (const SettingField& f : setting_fields) {
    out.emplace_back(std::string(f.name), f.number ? settings.*f.number : static_cast<double>(settings.*f.whole));
  }
  return out;
}

void set_search_setting(SearchSettings& settings, std::string_view name, double value) {
  for (const LimitKey& k : limit_keys) {
    if (k.name == name) {
      settings.limits.*k.field = value;
      return;
    }
  }
  for (const SettingField& f : setting_fields) {
    if (f.name != name) continue;
    if (f.number) settings.*f.number = value;
    else settings.*f.whole = static_cast<int>(value);
    return;
  }
  throw tool::Error("unknown search setting " + std::string(name));
}

std::vector<double> next_fuels(const Search& s, const SearchSettings& settings) {
  const auto one = [](std::optional<double> fuel) { return fuel ? std::vector<double>{*fuel} : std::vector<double>{}; };
  switch (s.kind) {
    case Kind::fuel: return s.probes.empty() ? std::vector<double>{s.fuel_mass_mg} : std::vector<double>{};
    case Kind::bmep: return one(next_bmep(s, settings));
    case Kind::full_load: return full_load_state(s, settings).next;
    case Kind::load: {
      const std::size_t n = full_load_probes(s, settings);
      Search full{Kind::full_load, s.speed_rpm, NAN, NAN, NAN, s.settings, {s.probes.begin(), s.probes.begin() + n}};
      const FullLoadState st = full_load_state(full, settings);
      if (!st.next.empty()) return st.next;
      if (!st.top || !st.broken_at || s.probes.size() > n) return {};
      return {load_fuel(*st.top, s.load_percent)};
    }
  }
  return {};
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
      const FullLoadState st = full_load_state(s, settings);
      if (!st.top) {
        // The row shows the first run of the search.
        a.probe = 0;
        a.reasons = {"no fuel mass from " + format_number(st.least) + " to " + format_number(st.most) +
                     " mg keeps the limits"};
        a.limiting = why_not(s.probes[0], settings.limits);
        break;
      }
      for (std::size_t i = 0; i < s.probes.size(); ++i) {
        if (s.probes[i].fuel_mass_mg == *st.top) a.probe = i;
      }
      a.valid = true;
      if (st.broken_at) {
        a.limiting = why_not(*probe_at(s.probes, *st.broken_at), settings.limits) + " at " +
                     format_number(*st.broken_at) + " mg";
      } else {
        a.limiting = "search ended without a limit";
        a.valid = false;
        a.reasons = {a.limiting};
      }
      break;
    }
    case Kind::load: {
      const std::size_t n = full_load_probes(s, settings);
      Search full{Kind::full_load, s.speed_rpm, NAN, NAN, NAN, s.settings, {s.probes.begin(), s.probes.begin() + n}};
      const Answer at_full = answer(full, settings);
      if (n < s.probes.size()) {
        a.probe = n;
        a.valid = valid_run(s.probes[n]);
      } else {
        std::string why;
        for (const std::string& r : at_full.reasons) why += (why.empty() ? "" : "; ") + r;
        a.reasons = {"no full load at this speed (" + why + ")"};
      }
      break;
    }
  }
  return a;
}

}  // namespace ec::map
