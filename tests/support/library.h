// Loading the built library as a host does: by file name, entry points
// looked up by their exported names and called with (in, unused, out).
#pragma once

#include <string>
#include <vector>

#include "enginecycle/enginecycle.h"

namespace ectest {

using EntryFn = ::enginecycle_entry;

struct Library {
  void* handle = nullptr;
  std::string path;

  explicit Library(const std::string& file);
  ~Library();
  Library(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Library& operator=(Library&&) = delete;

  // The exported symbol, or null.
  EntryFn find(const std::string& name) const;
  // The exported symbol; a test failure if it is missing.
  EntryFn entry(const std::string& name) const;

  // Calls `name` with `in` (padded with zeros to the entry's input count)
  // and returns its outputs. Checks on the way that the entry returns 0,
  // leaves its input untouched and writes nothing beyond its output count.
  std::vector<double> call(const std::string& name, std::vector<double> in) const;
};

// The library under test, loaded once per process.
const Library& library();

// A private copy of the library file, loaded on its own: its kept state
// (tables, caches, per-cylinder records, trackers) starts fresh.
Library fresh_library();

// Path of the built library file.
std::string library_file();

}  // namespace ectest
