// The catalogue against the built library's export table, and the naming
// rules the tool relies on for CSV headers and --vary names.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "interface/catalogue.h"
#include "support/library.h"

namespace {

// Names of the functions the library file exports, from its dynamic
// symbol table.
std::set<std::string> exported_functions(const std::string& file) {
  const std::string command = "nm -D --defined-only '" + file + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::set<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (type == "T") names.insert(name);
  }
  return names;
}

TEST(Catalogue, LibraryExportsOnlyCatalogueEntries) {
  const std::set<std::string> exported = exported_functions(ectest::library_file());
  for (const char* always : {"Initialize", "Terminate", "th_PT", "th_mEV"}) {
    EXPECT_TRUE(exported.count(always)) << always << " is not exported";
  }
  for (const std::string& name : exported) {
    EXPECT_NE(ec::catalogue::find(name), nullptr) << name << " is exported but not in the catalogue";
    EXPECT_NE(ectest::library().find(name), nullptr) << name;
  }
  EXPECT_EQ(ec::catalogue::entry_count, 21u);
}

TEST(Catalogue, NamesAreUniqueAndPlain) {
  const auto plain = [](std::string_view s) {
    return !s.empty() && s.find_first_of(", \t\"=:[]") == std::string_view::npos;
  };
  std::set<std::string_view> entries;
  for (const ec::catalogue::Entry& e : ec::catalogue::entries) {
    EXPECT_TRUE(entries.insert(e.name).second) << e.name << " appears twice";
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
