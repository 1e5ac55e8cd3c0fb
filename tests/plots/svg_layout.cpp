/*
 * Reads SVG text into lists of texts, lines, marks and boxes, then answers geometric questions
 * about them. read_svg walks the tags once in document order, keeping a stack of inherited
 * Contexts; each text gets an estimated box, and other drawn elements go to element(), which files
 * them by kind, by id or by gnuplot plot number. The remaining functions work on those results:
 * layout_problems on the text boxes, frame_of on the paths belonging to no plot, plot_titled from
 * a legend title to a plot number. Positions are summed translations, so all results share the
 * canvas coordinates.
 */
#include "plots/svg_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <sstream>

namespace ectest {

namespace {

using Attributes = std::map<std::string, std::string>;

// Colon and hyphen count, so xlink:href and font-size are each read as one name.
bool name_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == ':' || ch == '-' || ch == '.'; }

// The attributes of a tag's text: NAME="VALUE" or NAME='VALUE'.
Attributes attributes_of(const std::string& tag) {
  Attributes a;
  std::size_t i = 0;
  while (i < tag.size() && name_char(tag[i])) ++i;  // the element's name
  while (i < tag.size()) {
    while (i < tag.size() && !name_char(tag[i])) ++i;
    const std::size_t key = i;
    while (i < tag.size() && name_char(tag[i])) ++i;
    const std::string name = tag.substr(key, i - key);
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    // A name without a value is dropped; scanning resumes at the character that followed it, so
    // the next attribute is still found.
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const char quote = tag[i];
    const std::size_t end = tag.find(quote, i + 1);
    // Without a closing quote the rest cannot be split; the attributes read so far are kept.
    if (end == std::string::npos) break;
    a[name] = tag.substr(i + 1, end - i - 1);
    i = end + 1;
  }
  return a;
}

// The fallback covers only a missing attribute. strtod reads the leading number, so "12px" gives
// 12, and text with no number gives 0.
double number_of(const Attributes& a, const std::string& key, double fallback) {
  const auto it = a.find(key);
  return it == a.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
}

// All numbers in `text`, in order.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  const char* p = text.c_str();
  while (*p) {
    // A sign or point is tried only if something follows it; where strtod then reads nothing, the
    // scan moves on by one character. Separators need no handling: "M10,20L-3,4" gives 10, 20, -3,
    // 4.
    if (std::isdigit(static_cast<unsigned char>(*p)) || ((*p == '-' || *p == '+' || *p == '.') && p[1])) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end != p) {
        v.push_back(x);
        p = end;
        continue;
      }
    }
    ++p;
  }
  return v;
}

// The inherited state of an element: offset, rotation, font, anchor, plot.
struct Context {
  double dx = 0, dy = 0;
  bool rotated = false;
  double size = 12;
  std::string anchor = "start";
  // 0 means outside any numbered gnuplot plot; element() and plot_titled rely on that.
  int plot = 0;
};

// Takes the parent's state by value and returns the child's, so the entry on the stack stays as
// its siblings need it. Translations add up, while size, anchor and plot are replaced only when
// the element sets them.
Context apply(Context c, const Attributes& a) {
  if (const auto t = a.find("transform"); t != a.end()) {
    const std::string& tr = t->second;
    if (const auto at = tr.find("translate("); at != std::string::npos) {
      const auto v = numbers(tr.substr(at, tr.find(')', at) - at));
      if (!v.empty()) c.dx += v[0];
      if (v.size() > 1) c.dy += v[1];
    }
    if (const auto at = tr.find("rotate("); at != std::string::npos) {
      const auto v = numbers(tr.substr(at, tr.find(')', at) - at));
      // Only quarter turns matter: -90 and 270 both leave 90 after the remainder by 180, while 0
      // and 180 do not. The offset is not turned, so a rotated text is placed correctly only if it
      // turns about its own anchor point.
      if (!v.empty() && std::fabs(std::fmod(std::fabs(v[0]), 180.0) - 90) < 1e-6) c.rotated = true;
    }
  }
  c.size = number_of(a, "font-size", c.size);
  if (const auto t = a.find("text-anchor"); t != a.end()) c.anchor = t->second;
  if (const auto id = a.find("id"); id != a.end() && id->second.rfind("gnuplot_plot_", 0) == 0) {
    // 13 is the length of "gnuplot_plot_"; atoi reads the digits after it and stops at any suffix,
    // so "gnuplot_plot_2a" belongs to plot 2.
    c.plot = std::atoi(id->second.c_str() + 13);
  }
  return c;
}

std::string plain(const std::string& inner) {
  std::string s;
  bool in_tag = false;
  for (char ch : inner) {
    if (ch == '<') in_tag = true;
    else if (ch == '>') in_tag = false;
    else if (!in_tag) s += ch;
  }
  // The ampersand must come last: "&amp;lt;" has to end as "&lt;", and decoding it first would
  // turn it into "<".
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, from.size(), to);
  }
  const auto b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The box of a text: 0.58 em per character, ascent 0.75 em, descent 0.2 em.
Box text_box(const Text& t, const Context& c) {
  std::size_t chars = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped.
  for (const unsigned char ch : t.text) chars += (ch & 0xC0) != 0x80;
  const double w = 0.58 * c.size * static_cast<double>(chars);
  // Offset from the anchor to the text's start. Five characters at size 10 are 29 wide, so centred
  // at x = 100 they span 85.5 to 114.5.
  const double start = c.anchor == "middle" ? -w / 2 : c.anchor == "end" ? -w : 0;
  if (!c.rotated) return {t.x + start, t.y - 0.75 * c.size, t.x + start + w, t.y + 0.2 * c.size};
  // read from bottom to top: along the text is -y
  return {t.x - 0.75 * c.size, t.y - start - w, t.x + 0.2 * c.size, t.y - start};
}

std::vector<std::vector<Pt>> path_lines(const std::string& d, const Context& c) {
  std::vector<std::vector<Pt>> lines;
  std::istringstream in(d);
  const auto v = numbers(d);
  // commands in order, each M starting a new line
  std::size_t k = 0;
  // Coordinates are paired with commands by count, so the path must hold only M and L commands,
  // each with its own absolute x,y pair. A closing Z adds no point.
  for (char ch : d) {
    if (ch == 'M' || ch == 'L') {
      if (ch == 'M' || lines.empty()) lines.emplace_back();
      if (k + 1 < v.size()) lines.back().push_back({v[k] + c.dx, v[k + 1] + c.dy});
      k += 2;
    }
  }
  return lines;
}

// Expects c to include the element's own transform already. Ids are recorded only for elements
// that come through here, not for svg, g or text.
void element(Svg& svg, const std::string& name, const Attributes& a, const Context& c) {
  if (const auto id = a.find("id"); id != a.end()) svg.ids.push_back(id->second);
  if (name == "polyline" && a.count("id")) {
    const auto v = numbers(a.at("points"));
    auto& pts = svg.polylines[a.at("id")];
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back({v[i] + c.dx, v[i + 1] + c.dy});
  } else if (name == "circle") {
    svg.circles.push_back({number_of(a, "cx", 0) + c.dx, number_of(a, "cy", 0) + c.dy});
  } else if (name == "rect" && a.count("id")) {
    const double x = number_of(a, "x", 0) + c.dx, y = number_of(a, "y", 0) + c.dy;
    svg.rects[a.at("id")] = {x, y, x + number_of(a, "width", 0), y + number_of(a, "height", 0)};
  } else if (name == "path") {
    if (a.count("class") && a.at("class") == "arrow") ++svg.arrows;
    auto lines = path_lines(a.count("d") ? a.at("d") : "", c);
    // Paths outside a plot go to svg.paths, the only place frame_of looks for the frame.
    auto& into = c.plot ? svg.plot_paths[c.plot] : svg.paths;
    into.insert(into.end(), lines.begin(), lines.end());
  } else if (name == "line" && a.count("stroke-dasharray")) {
    svg.dashed.push_back({{number_of(a, "x1", 0) + c.dx, number_of(a, "y1", 0) + c.dy},
                          {number_of(a, "x2", 0) + c.dx, number_of(a, "y2", 0) + c.dy}});
  } else if (name == "use" && c.plot) {
    // A mark's place is its translation alone.
    svg.plot_marks[c.plot].push_back({c.dx, c.dy});
  }
}

}  // namespace

Svg read_svg(const std::string& doc) {
  Svg svg;
  std::vector<Context> stack{Context{}};
  for (std::size_t at = doc.find('<'); at != std::string::npos; at = doc.find('<', at + 1)) {
    const std::size_t close = doc.find('>', at);
    if (close == std::string::npos) break;
    const std::string tag = doc.substr(at + 1, close - at - 1);
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      // The bottom context is never popped, so stack.back() stays valid even with a surplus end
      // tag.
      if (tag.rfind("/g", 0) == 0 && stack.size() > 1) stack.pop_back();
      continue;
    }
    const std::string name = tag.substr(0, tag.find_first_of(" \t\n/"));
    const Attributes a = attributes_of(tag);
    const bool closed = tag.back() == '/';
    if (name == "svg") {
      svg.width = number_of(a, "width", 0);
      svg.height = number_of(a, "height", 0);
      if (a.count("viewBox")) {  // gnuplot's "dynamic" size: 100 %, the canvas in the view box
        const auto v = numbers(a.at("viewBox"));
        if (v.size() == 4) {
          svg.width = v[2];
          svg.height = v[3];
        }
      }
    } else if (name == "g") {
      // A self-closed group has no end tag to pop it, so it must not be pushed.
      if (!closed) stack.push_back(apply(stack.back(), a));
    } else if (name == "text") {
      const Context c = apply(stack.back(), a);
      const std::size_t end = doc.find("</text>", close);
      Text t;
      t.text = plain(doc.substr(close + 1, end - close - 1));
      t.cls = a.count("class") ? a.at("class") : "";
      t.size = c.size;
      t.anchor = c.anchor;
      t.x = number_of(a, "x", 0) + c.dx;
      t.y = number_of(a, "y", 0) + c.dy;
      t.plot = c.plot;
      t.box = text_box(t, c);
      if (!t.text.empty()) svg.texts.push_back(t);
      // Continues after the text's content, so tags nested in it are not read as elements.
      at = end;
    } else {
      element(svg, name, a, apply(stack.back(), a));
    }
  }
  return svg;
}

bool overlap(const Box& a, const Box& b, double tolerance) {
  // Boxes must overlap by more than the tolerance in both directions: with a tolerance of 1, spans
  // 0 to 10 and 9.5 to 20 do not count.
  return a.x0 + tolerance < b.x1 && b.x0 + tolerance < a.x1 && a.y0 + tolerance < b.y1 && b.y0 + tolerance < a.y1;
}

std::vector<std::string> layout_problems(const Svg& svg) {
  std::vector<std::string> problems;
  for (const Text& t : svg.texts) {
    if (t.box.x0 < 0 || t.box.y0 < 0 || t.box.x1 > svg.width || t.box.y1 > svg.height) {
      problems.push_back("'" + t.text + "' leaves the canvas");
    }
  }
  for (std::size_t i = 0; i < svg.texts.size(); ++i) {
    for (std::size_t j = i + 1; j < svg.texts.size(); ++j) {
      if (overlap(svg.texts[i].box, svg.texts[j].box)) {
        problems.push_back("'" + svg.texts[i].text + "' overlaps '" + svg.texts[j].text + "'");
      }
    }
  }
  return problems;
}

// Returns the first match in document order, or 0 if no text inside a plot has exactly this title.
int plot_titled(const Svg& svg, const std::string& title) {
  for (const Text& t : svg.texts) {
    if (t.plot && t.text == title) return t.plot;
  }
  return 0;
}

Box frame_of(const Svg& svg) {
  Box best;
  double area = 0;
  for (const auto& line : svg.paths) {
    // A rectangle drawn as one line has five points, the last back at the first corner. The
    // largest such box wins, so smaller ones do not matter.
    if (line.size() != 5) continue;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& [x, y] : line) {
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
    if ((x1 - x0) * (y1 - y0) > area) {
      area = (x1 - x0) * (y1 - y0);
      best = {x0, y0, x1, y1};
    }
  }
  return best;
}

double distance(const Pt& p, const Pt& a, const Pt& b) {
  const double dx = b.first - a.first, dy = b.second - a.second, l2 = dx * dx + dy * dy;
  // Clamping keeps the nearest point on the segment: from (0, 5) to the segment (3, 1)-(6, 1), t
  // is -1, becomes 0, and the distance is 5. A segment of zero length counts as the point a.
  const double t = l2 > 0 ? std::clamp(((p.first - a.first) * dx + (p.second - a.second) * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(p.first - a.first - t * dx, p.second - a.second - t * dy);
}

bool crosses(const Pt& a, const Pt& b, const Box& box) {
  // sampled finely enough for segments of a few px
  for (int k = 0; k <= 20; ++k) {
    const double x = a.first + (b.first - a.first) * k / 20, y = a.second + (b.second - a.second) * k / 20;
    // Strict comparisons: a line running along the box's border does not cross it.
    if (x > box.x0 && x < box.x1 && y > box.y0 && y < box.y1) return true;
  }
  return false;
}

}  // namespace ectest
