// The catalogue as the tool uses it: finding entries and elements by name,
// checking input vectors, and calling an entry point of a loaded library.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dynlib.h"
#include "enginecycle/catalogue.hpp"
#include "model/suggest.h"

namespace ec::tool {

// Close names for a mistyped one (model/suggest.h).
using model::close_match;
using model::nearest;

// The catalogue entry `name`; an unknown name throws Error naming the
// nearest entry when one is close.
const catalogue::Entry& find_entry(std::string_view name);

// Index of the input called `name`, or written inK or in[K]; an unknown
// name throws Error listing the entry's inputs.
std::size_t find_input(const catalogue::Entry& entry, std::string_view name);

// "p, T, x, mode": the names of `elements`, or "none".
std::string name_list(std::span<const catalogue::Element> elements);

// The CSV column name of an element: its name and its unit after an
// underscore, "/" written as "_per_" and a product's spaces as "_" (T_K,
// cp_J_per_kg_K, torque_Nm); the name alone for a unitless element ("-")
// or one in the host's own unit ("any").
std::string column_name(const catalogue::Element& element);

// "th_PT takes 4 input values (p, T, x, mode)".
std::string takes(const catalogue::Entry& entry);

// One input vector from texts, one per input; throws Error for a wrong
// count or a text that is not a number. `where` prefixes messages about a
// value ("line 3", or empty).
std::vector<double> parse_inputs(const catalogue::Entry& entry, std::span<const std::string> texts,
                                 std::string_view where);

// The entry point of `entry` in `library`; throws Error when the library
// does not export it.
EntryFn require_entry(const Library& library, const catalogue::Entry& entry);

// Calls `fn` once with `in` (the entry's input count) and returns the
// entry's outputs. `context` names the call in the note printed if the
// library ends the process during it (a data-file error). An entry that
// returns other than 0 throws Error.
std::vector<double> call_entry(EntryFn fn, const catalogue::Entry& entry, const std::vector<double>& in,
                               const std::string& context);

}  // namespace ec::tool
