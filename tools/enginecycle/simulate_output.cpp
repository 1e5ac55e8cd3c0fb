#include "simulate_output.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ec::simulate {

namespace {

std::string num(double v, int precision = 6) {
  std::ostringstream o;
  o.precision(precision);
  o << v;
  return o.str();
}

std::string escape(const std::string& s) {
  std::string r;
  for (char ch : s) {
    switch (ch) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += ch;
    }
  }
  return r;
}

// Rounded tick positions covering [lo, hi], about `count` of them.
std::vector<double> ticks(double lo, double hi, int count) {
  const double span = hi - lo;
  const double raw = span / count;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = f * mag;
    if (step >= raw) break;
  }
  std::vector<double> t;
  for (double v = std::ceil(lo / step) * step; v <= hi + 1e-9 * span; v += step) {
    t.push_back(std::fabs(v) < 1e-9 * span ? 0.0 : v);  // no "-0" label
  }
  return t;
}

// Ticks of a logarithmic axis, as log10 values: 1, 2 and 5 times the powers
// of ten inside [lo, hi] (log10 values), or all powers when the span is wide.
std::vector<double> log_ticks(double lo, double hi) {
  std::vector<double> t;
  const bool wide = hi - lo > 3;
  for (double e = std::floor(lo); e <= std::ceil(hi); ++e) {
    for (double f : {1.0, 2.0, 5.0}) {
      if (wide && f != 1.0) continue;
      const double v = e + std::log10(f);
      if (v >= lo - 1e-9 && v <= hi + 1e-9) t.push_back(v);
    }
  }
  return t;
}

struct Range {
  double lo = 0, hi = 1;
};

// Data range of one coordinate over all series, widened when it is flat.
Range data_range(const std::vector<Series>& series, bool use_x, bool log) {
  double lo = 1e300, hi = -1e300;
  for (const auto& s : series) {
    for (double v : use_x ? s.x : s.y) {
      if (!std::isfinite(v) || (log && v <= 0)) continue;
      const double w = log ? std::log10(v) : v;
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
  }
  if (lo > hi) return {0, 1};
  if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
    const double pad = std::max(1e-3, 0.05 * std::fabs(hi));
    return {lo - pad, hi + pad};
  }
  const double pad = 0.04 * (hi - lo);
  return {lo - pad, hi + pad};
}

void draw_panel(std::ostringstream& o, const Panel& p, double top, double width, double height) {
  const double left = 80, right = 160, bottom = 50, head = 30;
  const double x0 = left, x1 = width - right, y0 = top + head, y1 = top + height - bottom;
  const Range rx = data_range(p.series, true, p.log_x);
  const Range ry = data_range(p.series, false, p.log_y);
  auto px = [&](double v) { return x0 + (v - rx.lo) / (rx.hi - rx.lo) * (x1 - x0); };
  auto py = [&](double v) { return y1 - (v - ry.lo) / (ry.hi - ry.lo) * (y1 - y0); };

  o << "<g class=\"panel\">\n";
  o << "<text x=\"" << num((x0 + x1) / 2) << "\" y=\"" << num(top + 20)
    << "\" text-anchor=\"middle\" font-size=\"15\">" << escape(p.title) << "</text>\n";
  o << "<rect x=\"" << num(x0) << "\" y=\"" << num(y0) << "\" width=\"" << num(x1 - x0) << "\" height=\""
    << num(y1 - y0) << "\" fill=\"none\" stroke=\"#444\"/>\n";
  for (double t : p.log_x ? log_ticks(rx.lo, rx.hi) : ticks(rx.lo, rx.hi, 8)) {
    const double X = px(t);
    o << "<line x1=\"" << num(X) << "\" y1=\"" << num(y0) << "\" x2=\"" << num(X) << "\" y2=\"" << num(y1)
      << "\" stroke=\"#ddd\"/>\n";
    o << "<text x=\"" << num(X) << "\" y=\"" << num(y1 + 16) << "\" text-anchor=\"middle\" font-size=\"11\">"
      << escape(num(p.log_x ? std::pow(10.0, t) : t, 4)) << "</text>\n";
  }
  for (double t : p.log_y ? log_ticks(ry.lo, ry.hi) : ticks(ry.lo, ry.hi, 6)) {
    const double Y = py(t);
    o << "<line x1=\"" << num(x0) << "\" y1=\"" << num(Y) << "\" x2=\"" << num(x1) << "\" y2=\"" << num(Y)
      << "\" stroke=\"#ddd\"/>\n";
    o << "<text x=\"" << num(x0 - 6) << "\" y=\"" << num(Y + 4) << "\" text-anchor=\"end\" font-size=\"11\">"
      << escape(num(p.log_y ? std::pow(10.0, t) : t, 4)) << "</text>\n";
  }
  o << "<text x=\"" << num((x0 + x1) / 2) << "\" y=\"" << num(y1 + 36)
    << "\" text-anchor=\"middle\" font-size=\"12\">" << escape(p.x_label) << "</text>\n";
  o << "<text transform=\"translate(" << num(x0 - 58) << " " << num((y0 + y1) / 2)
    << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" << escape(p.y_label) << "</text>\n";

  double legend_y = y0 + 14;
  for (const auto& s : p.series) {
    o << "<polyline id=\"" << escape(s.name) << "\" class=\"series\" fill=\"none\" stroke=\"" << s.colour
      << "\" stroke-width=\"1.5\" points=\"";
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
      if ((p.log_x && s.x[i] <= 0) || (p.log_y && s.y[i] <= 0)) continue;
      const double X = px(p.log_x ? std::log10(s.x[i]) : s.x[i]);
      const double Y = py(p.log_y ? std::log10(s.y[i]) : s.y[i]);
      o << num(X, 7) << "," << num(Y, 7) << (i + 1 < n ? " " : "");
    }
    o << "\"/>\n";
    o << "<line x1=\"" << num(x1 + 12) << "\" y1=\"" << num(legend_y - 4) << "\" x2=\"" << num(x1 + 32)
      << "\" y2=\"" << num(legend_y - 4) << "\" stroke=\"" << s.colour << "\" stroke-width=\"2\"/>\n";
    o << "<text x=\"" << num(x1 + 38) << "\" y=\"" << num(legend_y) << "\" font-size=\"12\">" << escape(s.name)
      << "</text>\n";
    legend_y += 18;
  }
  o << "</g>\n";
}

std::string write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) return "cannot write " + path.string();
  return {};
}

}  // namespace

std::string svg_plot(const std::string& title, const std::vector<Panel>& panels) {
  const double width = 900, panel_height = 360, head = 40;
  const double height = head + panel_height * panels.size();
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
    << "\" viewBox=\"0 0 " << num(width) << " " << num(height) << "\" font-family=\"sans-serif\">\n";
  o << "<title>" << escape(title) << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << num(width / 2) << "\" y=\"26\" text-anchor=\"middle\" font-size=\"18\">" << escape(title)
    << "</text>\n";
  for (std::size_t i = 0; i < panels.size(); ++i) draw_panel(o, panels[i], head + i * panel_height, width, panel_height);
  o << "</svg>\n";
  return o.str();
}

std::string trace_csv(const std::vector<Sample>& trace) {
  std::ostringstream o;
  o.precision(10);
  o << "angle_deg,p_cyl1_Pa,T_cyl1_K,V_cyl1_m3,hrr_cyl1_J_per_deg,mdot_intake_valve_kg_s,"
       "mdot_exhaust_valve_kg_s,p_intake_manifold_Pa,p_exhaust_manifold_Pa,turbo_speed_rpm\n";
  for (const Sample& s : trace) {
    o << s.angle << ',' << s.p << ',' << s.T << ',' << s.V << ',' << s.hrr << ',' << s.mdot_in << ','
      << s.mdot_ex << ',' << s.p_intake << ',' << s.p_exhaust << ',' << s.turbo_rpm << '\n';
  }
  return o.str();
}

std::string cycles_csv(const std::vector<CycleFigures>& cycles) {
  std::ostringstream o;
  o.precision(10);
  o << "cycle,imep_Pa,p_max_Pa,p_max_angle_deg,T_max_K,T_max_angle_deg,boost_Pa,T_intake_K,p_exhaust_Pa,"
       "T_exhaust_K,turbo_speed_rpm,trapped_air_kg,lambda,no_eq_ppm,m_compressor_kg,m_turbine_kg,"
       "m_turbine_air_kg,m_fuel_kg,fuel_energy_J,work_J,wall_heat_J,exhaust_enthalpy_rise_J,mass_residual_kg\n";
  for (const auto& f : cycles) {
    o << f.cycle << ',' << f.imep << ',' << f.p_max << ',' << f.p_max_angle << ',' << f.T_max << ','
      << f.T_max_angle << ',' << f.boost << ',' << f.T_intake << ',' << f.p_exhaust << ',' << f.T_exhaust << ','
      << f.turbo_rpm << ',' << f.trapped_air << ',' << f.lambda << ',' << f.no_ppm << ',' << f.m_compressor
      << ',' << f.m_turbine << ',' << f.m_turbine_air << ',' << f.m_fuel << ',' << f.fuel_energy << ','
      << f.work << ',' << f.wall_heat << ',' << f.exhaust_enthalpy_rise << ',' << f.mass_residual << '\n';
  }
  return o.str();
}

std::string write_outputs(const std::string& dir, const RunResult& run) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create " + dir + ": " + ec.message();
  const std::filesystem::path d(dir);

  Series pressure{"pressure", "#1f4e9c", {}, {}}, hrr{"heat release rate", "#c0392b", {}, {}};
  Series logpv{"cylinder 1", "#1f4e9c", {}, {}};
  for (const Sample& s : run.trace) {
    pressure.x.push_back(s.angle);
    pressure.y.push_back(s.p * 1e-5);
    hrr.x.push_back(s.angle);
    hrr.y.push_back(s.hrr);
    logpv.x.push_back(s.V * 1e3);
    logpv.y.push_back(s.p * 1e-5);
  }
  // close the loop of the indicator diagram
  if (!logpv.x.empty()) {
    logpv.x.push_back(logpv.x.front());
    logpv.y.push_back(logpv.y.front());
  }
  Series imep{"IMEP", "#1f4e9c", {}, {}}, speed{"turbocharger speed", "#27ae60", {}, {}};
  for (const auto& f : run.cycles) {
    imep.x.push_back(f.cycle);
    imep.y.push_back(f.imep * 1e-5);
    speed.x.push_back(f.cycle);
    speed.y.push_back(f.turbo_rpm * 1e-3);
  }

  const std::vector<std::pair<std::string, std::string>> files = {
      {"trace.csv", trace_csv(run.trace)},
      {"cycles.csv", cycles_csv(run.cycles)},
      {"pressure_hrr.svg",
       svg_plot("Cylinder 1, last cycle",
                {Panel{"Cylinder pressure", "crank angle, deg", "pressure, bar", {pressure}},
                 Panel{"Heat release rate", "crank angle, deg", "heat release rate, J/deg", {hrr}}})},
      {"logp_logv.svg", svg_plot("Cylinder 1, last cycle",
                                 {Panel{"log p - log V diagram", "volume, dm3", "pressure, bar", {logpv}, true, true}})},
      {"convergence.svg",
       svg_plot("Convergence over the cycles",
                {Panel{"Indicated mean effective pressure", "cycle", "IMEP, bar", {imep}},
                 Panel{"Turbocharger speed", "cycle", "speed, 1000 rpm", {speed}}})},
  };
  for (const auto& [name, text] : files) {
    const std::string err = write_file(d / name, text);
    if (!err.empty()) return err;
  }
  return {};
}

}  // namespace ec::simulate
