// The host side of the entry points: loading the library file by name and
// finding its exported routines by name, with dlopen/dlsym on POSIX and
// LoadLibrary/GetProcAddress on Windows. The command-line tool, the tests
// and the benchmark load the library through this; the library itself
// never includes it.
#pragma once

#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "enginecycle/enginecycle.h"

namespace ec::host {

// The common shape of every exported entry point.
using EntryFn = ::enginecycle_entry;

// Loads the library file; null on failure (error() then says why).
inline void* open(const std::filesystem::path& path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryW(path.wstring().c_str()));
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void close(void* handle) {
  if (!handle) return;
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

// The exported routine `name`, or null.
inline EntryFn find(void* handle, const std::string& name) {
  if (!handle) return nullptr;
#if defined(_WIN32)
  // Through void(*)(), which converts to any function type without a warning.
  const FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle), name.c_str());
  return reinterpret_cast<EntryFn>(reinterpret_cast<void (*)()>(proc));
#else
  return reinterpret_cast<EntryFn>(dlsym(handle, name.c_str()));
#endif
}

// Why the last open() failed.
inline std::string error() {
#if defined(_WIN32)
  return "error " + std::to_string(GetLastError());
#else
  const char* reason = dlerror();
  return reason ? reason : "unknown reason";
#endif
}

}  // namespace ec::host
