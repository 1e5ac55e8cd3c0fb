// The names of every catalogue entry, for tests parameterised over them.
#pragma once

#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"

namespace ectest {

inline std::vector<std::string> entry_names() {
  std::vector<std::string> names;
  for (const auto& e : ec::catalogue::entries) names.emplace_back(e.name);
  return names;
}

}  // namespace ectest
