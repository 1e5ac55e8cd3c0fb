// Loading the built library by file name and finding its entry points by
// their exported names, as a host does.
#pragma once

#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "states.h"

namespace ecbench {

struct Library {
  void* handle = nullptr;

  explicit Library(const std::string& file) {
#if defined(_WIN32)
    handle = reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
#else
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~Library() {
    if (!handle) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The exported symbol, or null.
  EntryFn find(std::string_view name) const {
    if (!handle) return nullptr;
    const std::string symbol(name);
#if defined(_WIN32)
    return reinterpret_cast<EntryFn>(GetProcAddress(reinterpret_cast<HMODULE>(handle), symbol.c_str()));
#else
    return reinterpret_cast<EntryFn>(dlsym(handle, symbol.c_str()));
#endif
  }

  Lookup lookup() const {
    return [this](std::string_view name) { return find(name); };
  }

  static std::string error() {
#if defined(_WIN32)
    return "LoadLibrary error " + std::to_string(GetLastError());
#else
    const char* e = dlerror();
    return e ? e : "unknown error";
#endif
  }
};

}  // namespace ecbench
