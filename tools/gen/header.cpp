#include "header.h"

#include <algorithm>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "enginecycle/catalogue.hpp"

#if !defined(ENGINECYCLE_VERSION_MAJOR) || !defined(ENGINECYCLE_VERSION_MINOR) || \
    !defined(ENGINECYCLE_VERSION_PATCH)
#error "ENGINECYCLE_VERSION_MAJOR, _MINOR and _PATCH must give the project version"
#endif

namespace ec::gen {

namespace {

using catalogue::Element;
using catalogue::Entry;

bool is_identifier(std::string_view s) {
  const auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !s.empty() && alpha(s[0]) && std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || digit(c); });
}

// Text for a C comment: plain ASCII and never the comment's end.
std::string comment_text(std::string_view s, std::string_view where) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return c >= ' ' && c <= '~'; });
  if (!ascii || s.find("*/") != std::string_view::npos) {
    throw std::runtime_error(std::string(where) + ": \"" + std::string(s) + "\" cannot stand in a C comment");
  }
  return std::string(s);
}

// Every identifier the header defines, so that none is defined twice.
class Names {
 public:
  const std::string& add(std::string name) {
    if (!seen_.insert(name).second) throw std::runtime_error("two catalogue names give " + name);
    return *seen_.find(name);
  }

 private:
  std::set<std::string> seen_;
};

// One enum for one side of an entry: EC_<entry>_IN_<element> = position,
// ..., EC_<entry>_IN_COUNT = number of elements.
void put_side(std::ostream& out, Names& names, const Entry& e, std::string_view side,
              std::span<const Element> elements) {
  const std::string prefix = "EC_" + std::string(e.name) + "_" + std::string(side) + "_";
  std::size_t width = prefix.size() + 5;  // "COUNT"
  for (const Element& el : elements) width = std::max(width, prefix.size() + el.name.size());
  out << "enum {\n";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Element& el = elements[i];
    const std::string where = std::string(e.name) + " " + std::string(side) + " " + std::string(el.name);
    if (!is_identifier(el.name) || el.name == "COUNT") {
      throw std::runtime_error(where + ": the element name is no C identifier other than COUNT");
    }
    const std::string id = names.add(prefix + std::string(el.name));
    const std::string value = std::to_string(i) + ",";
    out << "  " << id << std::string(width - id.size(), ' ') << " = " << value
        << std::string(value.size() < 4 ? 4 - value.size() : 0, ' ') << "/* [" << comment_text(el.unit, where) << "] "
        << comment_text(el.meaning, where) << (el.integer ? " (truncated to an integer)" : "") << " */\n";
  }
  const std::string count = names.add(prefix + "COUNT");
  out << "  " << count << std::string(width - count.size(), ' ') << " = " << elements.size() << "\n};\n";
}

constexpr std::string_view preamble = R"(/* enginecycle: the C interface of the engine-cycle library.
 *
 * Generated from the library's catalogue (enginecycle/catalogue.hpp) by
 * enginecycle_gen; do not edit. After a change to the catalogue, run
 *   cmake --build build --target enginecycle_header
 * A test fails while this file and the catalogue differ.
 *
 * Every entry point has one shape: it reads EC_<entry>_IN_COUNT doubles
 * from `in`, writes EC_<entry>_OUT_COUNT doubles to `out` and returns 0;
 * `unused` is never read, and `in` and `out` may be the same array. The
 * elements have named positions, spelled as the catalogue names them:
 *   double in[EC_th_PT_IN_COUNT], out[EC_th_PT_OUT_COUNT];
 *   in[EC_th_PT_IN_p] = 2e6;  ...
 *   th_PT(in, NULL, out);
 *   cp = out[EC_th_PT_OUT_cp];
 * `enginecycle describe ENTRY` prints the same names with units and
 * meanings. The data files the library reads (fuelairc.dat, komdat.dat,
 * etadat.dat, ITVSCAN.dat, EXVSCAN.dat) are taken from the current working
 * directory of the process, at the first call that needs each.
 *
 * A host that loads the library at run time by name (dlopen, LoadLibrary)
 * and keeps entry points in variables of their own names may define
 * ENGINECYCLE_NO_PROTOTYPES before including this file: the entry-point
 * type and the positions remain.
 */
#ifndef ENGINECYCLE_ENGINECYCLE_H
#define ENGINECYCLE_ENGINECYCLE_H

)";

constexpr std::string_view decoration = R"(
/* The C calling convention on every platform: arguments pushed right to
 * left and removed by the caller (__cdecl on 32-bit Windows). */
#if defined(_WIN32)
#define ENGINECYCLE_CALL __cdecl
#else
#define ENGINECYCLE_CALL
#endif

/* Exported by the library's own build (which defines ENGINECYCLE_BUILD),
 * imported from enginecycle.dll by a Windows host linking its import
 * library. */
#if defined(_WIN32)
#if defined(ENGINECYCLE_BUILD)
#define ENGINECYCLE_API __declspec(dllexport)
#else
#define ENGINECYCLE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ENGINECYCLE_API __attribute__((visibility("default")))
#else
#define ENGINECYCLE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The type of every entry point. */
typedef int (ENGINECYCLE_CALL *enginecycle_entry)(const double* in, void* unused, double* out);

)";

constexpr std::string_view postamble = R"(
#ifdef __cplusplus
}
#endif

#endif /* ENGINECYCLE_ENGINECYCLE_H */
)";

}  // namespace

std::string header_text() {
  std::ostringstream out;
  Names names;
  out << preamble;
  out << "#define ENGINECYCLE_VERSION_MAJOR " << ENGINECYCLE_VERSION_MAJOR << "\n"
      << "#define ENGINECYCLE_VERSION_MINOR " << ENGINECYCLE_VERSION_MINOR << "\n"
      << "#define ENGINECYCLE_VERSION_PATCH " << ENGINECYCLE_VERSION_PATCH << "\n"
      << "#define ENGINECYCLE_VERSION_STRING \"" << ENGINECYCLE_VERSION_MAJOR << "." << ENGINECYCLE_VERSION_MINOR << "."
      << ENGINECYCLE_VERSION_PATCH << "\"\n";
  out << decoration;
  out << "/* The number of entry points. */\nenum { " << names.add("EC_ENTRY_COUNT") << " = " << catalogue::entry_count
      << " };\n";
  for (const Entry& e : catalogue::entries) {
    if (!is_identifier(e.name)) throw std::runtime_error("entry \"" + std::string(e.name) + "\" is no C identifier");
    names.add(std::string(e.name));
    out << "\n/* " << e.name << ": " << comment_text(e.summary, e.name) << " */\n";
    out << "#ifndef ENGINECYCLE_NO_PROTOTYPES\n"
        << "ENGINECYCLE_API int ENGINECYCLE_CALL " << e.name << "(const double* in, void* unused, double* out);\n"
        << "#endif\n";
    put_side(out, names, e, "IN", e.inputs);
    put_side(out, names, e, "OUT", e.outputs);
  }
  out << postamble;
  return out.str();
}

std::string names_text() {
  std::string text;
  for (const Entry& e : catalogue::entries) text += std::string(e.name) + "\n";
  return text;
}

}  // namespace ec::gen
