// The naming rules the tool relies on for CSV headers and --vary names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "enginecycle/catalogue.hpp"

namespace {

TEST(Catalogue, NamesAreUniqueAndPlain) {
  // A comma or quote would break a CSV header, and "=" or ":" would make NAME=START:STOP:STEP
  // ambiguous.
  const auto plain = [](std::string_view s) {
    return !s.empty() && s.find_first_of(", \t\"=:[]") == std::string_view::npos;
  };
  std::set<std::string_view> entries;
  for (const ec::catalogue::Entry& e : ec::catalogue::entries) {
    EXPECT_TRUE(entries.insert(e.name).second) << e.name << " appears twice";
    // One set serves both sides of an entry, so an input and an output may not share a name
    // either; different entries may reuse names.
    std::set<std::string_view> names;
    for (const auto* side : {&e.inputs, &e.outputs}) {
      for (const ec::catalogue::Element& el : *side) {
        EXPECT_TRUE(plain(el.name)) << e.name << ": \"" << el.name << "\"";
        EXPECT_TRUE(names.insert(el.name).second) << e.name << ": " << el.name << " names two elements";
        EXPECT_FALSE(el.unit.empty() || el.meaning.empty()) << e.name << ": " << el.name;
      }
    }
  }
}

}  // namespace
