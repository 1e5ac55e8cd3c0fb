#include "dynlib.h"

#include <string>

#include "error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ec::tool {

#if defined(_WIN32)

Library load_library(const std::filesystem::path& path) {
  HMODULE handle = LoadLibraryW(path.wstring().c_str());
  if (!handle) {
    throw Error("cannot load library " + path.string() + ": error " + std::to_string(GetLastError()));
  }
  return {reinterpret_cast<void*>(handle), path.string()};
}

EntryFn find_symbol(const Library& library, std::string_view name) {
  const std::string symbol(name);
  // Through void(*)(), the one function type that converts to any other
  // without a warning.
  const FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(library.handle), symbol.c_str());
  return reinterpret_cast<EntryFn>(reinterpret_cast<void (*)()>(proc));
}

std::filesystem::path executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw Error("cannot find the tool's own location");
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

#else

Library load_library(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    throw Error("cannot load library " + path.string() + ": " + (reason ? reason : "unknown reason"));
  }
  return {handle, path.string()};
}

EntryFn find_symbol(const Library& library, std::string_view name) {
  const std::string symbol(name);
  return reinterpret_cast<EntryFn>(dlsym(library.handle, symbol.c_str()));
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot find the tool's own location: " + ec.message());
  return self.parent_path();
}

#endif

}  // namespace ec::tool
