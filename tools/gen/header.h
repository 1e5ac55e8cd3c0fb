// The texts enginecycle_gen prints, made from the catalogue.
#pragma once

#include <string>

namespace ec::gen {

// The public C header include/enginecycle/enginecycle.h. Throws
// std::runtime_error when a catalogue name cannot become a C identifier,
// two names would give one identifier, or a text cannot stand in a comment.
std::string header_text();

// The entry names in catalogue order, one a line.
std::string names_text();

}  // namespace ec::gen
