// Loading the engine-cycle library and finding its entry points, as a host
// does. Everything that differs between platforms lives in dynlib.cpp.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "enginecycle/enginecycle.h"

namespace ec::tool {

// The common shape of every exported entry point.
using EntryFn = ::enginecycle_entry;

// A loaded library. It stays loaded until the process ends, as in a host,
// so that its kept state lives as long as the process.
struct Library {
  void* handle = nullptr;
  std::string path;
};

// Loads the library file at `path`; throws Error with the system's reason.
Library load_library(const std::filesystem::path& path);

// A further instance of `library`, with kept state of its own: a copy of
// its file in `dir` (the run directory), loaded on its own, as the same
// file loaded again would give the same instance. The copy is named after
// `k`; on POSIX it is removed once loaded (the mapping stays valid).
// Throws Error with the reason.
Library load_instance(const Library& library, const std::filesystem::path& dir, int k);

// The exported routine `name`, or null when the library does not export it.
EntryFn find_symbol(const Library& library, std::string_view name);

// Directory that holds the running executable.
std::filesystem::path executable_dir();

// The running tool itself, to start it again for a run of its own.
std::filesystem::path self_program();

}  // namespace ec::tool
