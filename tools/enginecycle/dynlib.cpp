#include "dynlib.h"

#include <string>

#include "error.h"
#include "host/host.h"

namespace ec::tool {

Library load_library(const std::filesystem::path& path) {
  void* handle = host::open(path);
  if (!handle) throw Error("cannot load library " + path.string() + ": " + host::error());
  return {handle, path.string()};
}

EntryFn find_symbol(const Library& library, std::string_view name) {
  return host::find(library.handle, std::string(name));
}

#if defined(_WIN32)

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

std::filesystem::path executable_dir() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot find the tool's own location: " + ec.message());
  return self.parent_path();
}

#endif

std::filesystem::path self_program() {
#if !defined(_WIN32)
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
#endif
  return executable_dir() / "enginecycle";
}

}  // namespace ec::tool
