/*
 * Bridges the catalogue, which describes the entries, and the loaded library, which runs them. A
 * name becomes an entry through find_entry(), texts become a checked vector through
 * parse_inputs(), require_entry() fetches the function and call_entry() runs it. Mistakes in
 * names, counts or values throw Error before the library is entered. The one piece of shared state
 * is running_call, set around the library call and read by an exit handler; it is a plain pointer,
 * so calls must not overlap across threads.
 */
#include "entries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "error.h"
#include "values.h"

namespace ec::tool {

namespace {

// Set while an entry point runs, so that a library that ends the process
// (a data-file error) is followed by a note saying which call it was.
const std::string* running_call = nullptr;

// Runs at each normal exit too, where running_call is null and nothing is printed. It relies on
// the library ending the process through exit(), as abort() skips such handlers.
void note_unfinished_call() {
  if (running_call) {
    std::fprintf(stderr, "enginecycle: the library ended the process during %s\n", running_call->c_str());
    std::fflush(stderr);
  }
}

}  // namespace

const catalogue::Entry& find_entry(std::string_view name) {
  if (const catalogue::Entry* entry = catalogue::find(name)) return *entry;
  std::vector<std::string_view> names;
  for (const catalogue::Entry& e : catalogue::entries) names.push_back(e.name);
  const std::optional<std::string_view> meant = close_match(name, names);
  throw Error("unknown entry point \"" + std::string(name) + "\"" +
              (meant ? "; did you mean " + std::string(*meant) + "?" : std::string()) +
              " (enginecycle list shows them all)");
}

// Real names are tried first, so an input actually called "in2" would win over the index form.
std::size_t find_input(const catalogue::Entry& entry, std::string_view name) {
  for (std::size_t k = 0; k < entry.inputs.size(); ++k) {
    if (entry.inputs[k].name == name) return k;
  }
  // inK or in[K]
  std::string_view digits = name;
  if (digits.starts_with("in[") && digits.ends_with("]")) {
    // Drops "in[" and "]", four characters: "in[12]" has 6, leaving 2 from position 3, "12".
    // "in[]" leaves nothing and is refused below.
    digits = digits.substr(3, digits.size() - 4);
  } else if (digits.starts_with("in")) {
    digits = digits.substr(2);
  } else {
    digits = {};
  }
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const std::size_t k = std::strtoul(std::string(digits).c_str(), nullptr, 10);
    // At most three digits are accepted, so an overlong number cannot pass; leading zeros count,
    // so "in003" is input 3 but "in0003" is unknown.
    if (digits.size() <= 3 && k < entry.inputs.size()) return k;
  }
  // Handled apart because the message below computes size() - 1, which would wrap around for an
  // entry without inputs.
  if (entry.inputs.empty()) throw Error(std::string(entry.name) + " takes no inputs");
  throw Error(std::string(entry.name) + " has no input \"" + std::string(name) + "\"; its inputs are " +
              name_list(entry.inputs) + " (or in0 to in" + std::to_string(entry.inputs.size() - 1) + ")");
}

std::string name_list(std::span<const catalogue::Element> elements) {
  if (elements.empty()) return "none";
  std::string out;
  for (const catalogue::Element& e : elements) {
    if (!out.empty()) out += ", ";
    out += e.name;
  }
  return out;
}

std::string column_name(const catalogue::Element& element) {
  const std::string_view unit = element.unit;
  if (unit.empty() || unit == "-" || unit == "any") return std::string(element.name);
  // Without this case the general rule would turn the space into an underscore and give
  // "torque_N_m".
  if (unit == "N m") return std::string(element.name) + "_Nm";
  std::string token;
  for (const char c : unit) {
    // Brackets are dropped and the rest is mapped character by character: "J/(kg K)" becomes
    // "J_per_kg_K".
    if (c == '/') token += "_per_";
    else if (c == ' ') token += '_';
    else if (c != '(' && c != ')') token += c;
  }
  return std::string(element.name) + "_" + token;
}

std::string takes(const catalogue::Entry& entry) {
  const std::size_t n = entry.inputs.size();
  std::string out = std::string(entry.name) + " takes " + std::to_string(n) + " input value" + (n == 1 ? "" : "s");
  if (n > 0) out += " (" + name_list(entry.inputs) + ")";
  return out;
}

std::vector<double> parse_inputs(const catalogue::Entry& entry, std::span<const std::string> texts,
                                 std::string_view where) {
  const std::string prefix = where.empty() ? std::string() : std::string(where) + ": ";
  // The count is settled first, since the loop uses one index for both texts and entry.inputs.
  if (texts.size() != entry.inputs.size()) {
    throw Error(prefix + takes(entry) + ", got " + std::to_string(texts.size()));
  }
  std::vector<double> in(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    in[k] = parse_value(texts[k], prefix + "in[" + std::to_string(k) + "] (" + std::string(entry.inputs[k].name) + ")");
  }
  return in;
}

EntryFn require_entry(const Library& library, const catalogue::Entry& entry) {
  if (EntryFn fn = find_symbol(library, entry.name)) return fn;
  throw Error("entry point " + std::string(entry.name) + " is not exported by " + library.path);
}

std::vector<double> call_entry(EntryFn fn, const catalogue::Entry& entry, const std::vector<double>& in,
                               const std::string& context) {
  // A static initialiser runs once, so the handler is registered on the first call and not again
  // for later ones.
  static const bool registered = std::atexit(note_unfinished_call) == 0;
  (void)registered;
  // Never hand out an empty vector's null pointer, even to an entry with no
  // inputs or outputs.
  std::vector<double> args = in;
  args.resize(std::max<std::size_t>(entry.inputs.size(), 1), 0.0);
  std::vector<double> out(std::max<std::size_t>(entry.outputs.size(), 1), 0.0);
  // Holds the address of the caller's string, not a copy. It is cleared as soon as fn returns, so
  // a later exit is not blamed on this call.
  running_call = &context;
  const int result = fn(args.data(), nullptr, out.data());
  running_call = nullptr;
  if (result != 0) {
    throw Error(context + " returned " + std::to_string(result) + " instead of 0");
  }
  // Removes the placeholder element again, so an entry without outputs returns an empty vector.
  out.resize(entry.outputs.size());
  return out;
}

}  // namespace ec::tool
