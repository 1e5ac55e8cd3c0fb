// Loading the built library by file name and finding its entry points by
// their exported names, as a host does.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"
#include "states.h"

namespace ecbench {

struct Library {
  void* handle = nullptr;

  explicit Library(const std::string& file) : handle(ec::host::open(file)) {}
  ~Library() { ec::host::close(handle); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The exported symbol, or null.
  EntryFn find(std::string_view name) const { return ec::host::find(handle, std::string(name)); }

  Lookup lookup() const {
    return [this](std::string_view name) { return find(name); };
  }

  static std::string error() { return ec::host::error(); }
};

}  // namespace ecbench
