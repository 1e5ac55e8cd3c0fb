/*
 * Loads the library through the host layer, makes further instances of it and locates the running
 * executable. Handles are never closed here, so function pointers from find_symbol() stay usable.
 * Load failures throw, whereas a missing symbol comes back as null for the caller to judge.
 */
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

Library load_instance(const Library& library, const std::filesystem::path& dir, int k) {
  const std::filesystem::path source(library.path);
  // Numbered from 1 and keeping the extension: k = 0 of a .so file gives
  // enginecycle-instance-1.so. Instances alive together in one directory need different k, or they
  // would share a file name.
  const std::filesystem::path copy =
      dir / ("enginecycle-instance-" + std::to_string(k + 1) + source.extension().string());
  std::error_code ec;
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) throw Error("cannot copy library " + source.string() + " to " + copy.string() + ": " + ec.message());
  Library instance = load_library(copy);
#if !defined(_WIN32)
  // Must follow the load. Windows does not let a loaded library file be deleted, so there the copy
  // stays in dir.
  std::filesystem::remove(copy, ec);
#endif
  if (instance.handle == library.handle) throw Error("the copy " + copy.string() + " loaded as the same instance");
  return instance;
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
    // A result equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call is repeated; a smaller one is the length without the terminating null.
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
