// The plan file (its format is described in batch.h).
#include <cmath>
#include <fstream>
#include <sstream>

#include "batch.h"
#include "error.h"
#include "values.h"

namespace ec::map {

namespace fs = std::filesystem;

namespace {

constexpr const char* plan_header = "enginecycle map plan 1";

std::string number_text(double v) { return tool::format_number(v); }

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A reader of the plan's lines that names the file and line of a fault.
struct Lines {
  std::istream& in;
  std::string source;
  int number = 0;

  [[noreturn]] void fail(const std::string& why) const {
    throw tool::Error(source + ":" + std::to_string(number) + ": " + why);
  }
  std::optional<std::string> next() {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    ++number;
    return line;
  }
  double number_in(const std::string& text) const {
    if (text == "nan") return NAN;
    const std::optional<double> v = tool::parse_number(text);
    if (!v) fail("\"" + text + "\" is not a number");
    return *v;
  }
  std::size_t index_in(const std::string& text, std::size_t below) const {
    const double v = number_in(text);
    if (!(v >= 0) || v != std::floor(v) || v >= static_cast<double>(below)) fail("no row " + text);
    return static_cast<std::size_t>(v);
  }
};

Search row_of(const std::vector<std::string>& f, const Lines& lines) {
  if (f.size() < 6) lines.fail("a row needs KIND SPEED FUEL TARGET_BMEP LOAD_PERCENT");
  const std::optional<Kind> kind = kind_named(f[1]);
  if (!kind) lines.fail("unknown kind " + f[1]);
  Search s;
  s.kind = *kind;
  s.speed_rpm = lines.number_in(f[2]);
  s.fuel_mass_mg = lines.number_in(f[3]);
  s.target_bmep_bar = lines.number_in(f[4]);
  s.load_percent = lines.number_in(f[5]);
  for (std::size_t i = 6; i < f.size(); ++i) {
    const std::size_t eq = f[i].find('=');
    if (eq == std::string::npos) lines.fail("expected KEY=VALUE, not " + f[i]);
    s.settings.push_back({f[i].substr(0, eq), f[i].substr(eq + 1)});
  }
  return s;
}

}  // namespace

void write_plan(const fs::path& file, const Plan& plan) {
  std::ostringstream o;
  const RunSpec& r = plan.run;
  o << plan_header << "\n";
  o << "program\t" << r.program.string() << "\nworking_dir\t" << r.working_dir.string() << "\n";
  if (r.engine_file) o << "engine\t" << r.engine_file->string() << "\n";
  for (const std::string& s : r.sets) o << "set\t" << s << "\n";
  if (r.dir) o << "dir\t" << r.dir->string() << "\n";
  if (r.library) o << "library\t" << r.library->string() << "\n";
  o << "timeout\t" << number_text(r.timeout_s) << "\n";
  for (const auto& [name, value] : search_setting_values(plan.settings)) {
    o << "setting\t" << name << "\t" << number_text(value) << "\n";
  }
  o << "columns";
  for (const std::string& c : plan.columns) o << "\t" << c;
  o << "\nload_column\t" << (plan.load_column ? 1 : 0) << "\n";
  o << "key_prefix\t" << r.key_prefix.size() << "\n" << r.key_prefix << "\n";
  for (const Search& s : plan.rows) {
    o << "row\t" << kind_name(s.kind) << "\t" << number_text(s.speed_rpm) << "\t" << number_text(s.fuel_mass_mg)
      << "\t" << number_text(s.target_bmep_bar) << "\t" << number_text(s.load_percent);
    for (const Setting& k : s.settings) o << "\t" << k.key << "=" << k.value;
    o << "\n";
  }
  for (const Unit& u : plan.units) {
    o << "unit";
    for (const std::size_t i : u) o << "\t" << i;
    o << "\n";
  }
  o << "end\n";
  // Written whole under another name, then renamed into place.
  fs::path partial = file;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary);
    out << o.str();
    if (!out.flush()) throw tool::Error("cannot write " + partial.string());
  }
  std::error_code ec;
  fs::rename(partial, file, ec);
  if (ec) throw tool::Error("cannot write " + file.string() + ": " + ec.message());
}

Plan read_plan(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw tool::Error("cannot read " + file.string());
  Lines lines{in, file.string()};
  if (lines.next() != std::optional<std::string>(plan_header)) lines.fail("not a plan of this tool's version");
  Plan plan;
  RunSpec& r = plan.run;
  bool ended = false;
  while (const std::optional<std::string> line = lines.next()) {
    const std::vector<std::string> f = fields_of(*line);
    const std::string& word = f[0];
    const std::string rest = f.size() > 1 ? line->substr(word.size() + 1) : std::string();
    if (word == "end") {
      ended = true;
      break;
    } else if (word == "program") {
      r.program = rest;
    } else if (word == "working_dir") {
      r.working_dir = rest;
    } else if (word == "engine") {
      r.engine_file = fs::path(rest);
    } else if (word == "set") {
      r.sets.push_back(rest);
    } else if (word == "dir") {
      r.dir = fs::path(rest);
    } else if (word == "library") {
      r.library = fs::path(rest);
    } else if (word == "timeout") {
      r.timeout_s = lines.number_in(rest);
    } else if (word == "setting" && f.size() == 3) {
      try {
        set_search_setting(plan.settings, f[1], lines.number_in(f[2]));
      } catch (const tool::Error& e) {
        lines.fail(e.what());
      }
    } else if (word == "columns") {
      plan.columns.assign(f.begin() + 1, f.end());
    } else if (word == "load_column") {
      plan.load_column = rest == "1";
    } else if (word == "key_prefix") {
      const double bytes = lines.number_in(rest);
      std::string text(static_cast<std::size_t>(bytes), '\0');
      if (!in.read(text.data(), static_cast<std::streamsize>(text.size())) || in.get() != '\n') {
        lines.fail("the key prefix is cut short");
      }
      for (const char c : text) lines.number += c == '\n';
      ++lines.number;
      r.key_prefix = std::move(text);
    } else if (word == "row") {
      plan.rows.push_back(row_of(f, lines));
    } else if (word == "unit") {
      Unit u;
      for (std::size_t i = 1; i < f.size(); ++i) u.push_back(lines.index_in(f[i], plan.rows.size()));
      if (u.empty()) lines.fail("a unit without rows");
      plan.units.push_back(std::move(u));
    } else {
      lines.fail("unknown line \"" + word + "\"");
    }
  }
  if (!ended) lines.fail("the plan is cut short (no end line)");
  return plan;
}

}  // namespace ec::map
