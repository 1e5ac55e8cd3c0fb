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

// Levenshtein distance; with `fold`, letters compare without case.
std::size_t edit_distance(std::string_view a, std::string_view b, bool fold) {
  const auto same = [fold](char x, char y) {
    if (!fold) return x == y;
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Set while an entry point runs, so that a library that ends the process
// (a data-file error) is followed by a note saying which call it was.
const std::string* running_call = nullptr;

void note_unfinished_call() {
  if (running_call) {
    std::fprintf(stderr, "enginecycle: the library ended the process during %s\n", running_call->c_str());
    std::fflush(stderr);
  }
}

}  // namespace

std::string_view nearest(std::string_view name, std::span<const std::string_view> candidates) {
  std::string_view best;
  std::size_t best_folded = SIZE_MAX, best_exact = SIZE_MAX;
  for (const std::string_view c : candidates) {
    const std::size_t folded = edit_distance(name, c, true);
    const std::size_t exact = edit_distance(name, c, false);
    if (folded < best_folded || (folded == best_folded && exact < best_exact)) {
      best = c;
      best_folded = folded;
      best_exact = exact;
    }
  }
  return best;
}

std::optional<std::string_view> close_match(std::string_view name, std::span<const std::string_view> candidates) {
  const auto folded = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Names that contain it, the nearest of them first.
  if (name.size() >= 3) {
    std::vector<std::string_view> containing;
    for (const std::string_view c : candidates) {
      if (folded(c).find(folded(name)) != std::string::npos) containing.push_back(c);
    }
    if (!containing.empty()) return nearest(name, containing);
  }
  if (candidates.empty()) return std::nullopt;
  const std::string_view best = nearest(name, candidates);
  if (3 * edit_distance(name, best, true) <= std::max(name.size(), best.size())) return best;
  return std::nullopt;
}

const catalogue::Entry& find_entry(std::string_view name) {
  if (const catalogue::Entry* entry = catalogue::find(name)) return *entry;
  std::vector<std::string_view> names;
  for (const catalogue::Entry& e : catalogue::entries) names.push_back(e.name);
  const std::optional<std::string_view> meant = close_match(name, names);
  throw Error("unknown entry point \"" + std::string(name) + "\"" +
              (meant ? "; did you mean " + std::string(*meant) + "?" : std::string()) +
              " (enginecycle list shows them all)");
}

std::size_t find_input(const catalogue::Entry& entry, std::string_view name) {
  for (std::size_t k = 0; k < entry.inputs.size(); ++k) {
    if (entry.inputs[k].name == name) return k;
  }
  // inK or in[K]
  std::string_view digits = name;
  if (digits.starts_with("in[") && digits.ends_with("]")) {
    digits = digits.substr(3, digits.size() - 4);
  } else if (digits.starts_with("in")) {
    digits = digits.substr(2);
  } else {
    digits = {};
  }
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const std::size_t k = std::strtoul(std::string(digits).c_str(), nullptr, 10);
    if (digits.size() <= 3 && k < entry.inputs.size()) return k;
  }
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

std::string takes(const catalogue::Entry& entry) {
  const std::size_t n = entry.inputs.size();
  std::string out = std::string(entry.name) + " takes " + std::to_string(n) + " input value" + (n == 1 ? "" : "s");
  if (n > 0) out += " (" + name_list(entry.inputs) + ")";
  return out;
}

std::vector<double> parse_inputs(const catalogue::Entry& entry, std::span<const std::string> texts,
                                 std::string_view where) {
  const std::string prefix = where.empty() ? std::string() : std::string(where) + ": ";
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
  static const bool registered = std::atexit(note_unfinished_call) == 0;
  (void)registered;
  // Never hand out an empty vector's null pointer, even to an entry with no
  // inputs or outputs.
  std::vector<double> args = in;
  args.resize(std::max<std::size_t>(entry.inputs.size(), 1), 0.0);
  std::vector<double> out(std::max<std::size_t>(entry.outputs.size(), 1), 0.0);
  running_call = &context;
  const int result = fn(args.data(), nullptr, out.data());
  running_call = nullptr;
  if (result != 0) {
    throw Error(context + " returned " + std::to_string(result) + " instead of 0");
  }
  out.resize(entry.outputs.size());
  return out;
}

}  // namespace ec::tool
