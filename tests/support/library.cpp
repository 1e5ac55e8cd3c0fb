/*
 * Loads the built library through the host functions and calls its entry points for the tests,
 * recording a failed load, lookup or call as a test failure. A Library owns its handle and closes
 * it on destruction. A call takes the vector sizes from the catalogue, looks up the symbol and
 * runs it on an output buffer with guard values at both ends. One instance is shared by the whole
 * process, while fresh_library loads a separate file so that state kept inside the library is not
 * carried over.
 */
#include "support/library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "enginecycle/catalogue.hpp"
#include "host/host.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace ectest {

std::string library_file() {
  if (const char* env = std::getenv("ENGINECYCLE_LIBRARY")) return env;
  return ENGINECYCLE_LIBRARY;
}

Library::Library(const std::string& file) : handle(ec::host::open(file)), path(file) {
  if (!handle) {
    ADD_FAILURE() << "cannot load " << file << ": " << ec::host::error();
  }
}

Library::~Library() {
  if (!handle) return;
  ec::host::close(handle);
#if defined(_WIN32)
  // A private copy (fresh_library) cannot be removed while it is loaded.
  const std::filesystem::path file(path);
  if (file.parent_path().filename() == "enginecycle-copies") {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
#endif
}

// The source gives up its handle, so its destructor returns early and the library is closed once.
Library::Library(Library&& other) noexcept : handle(other.handle), path(std::move(other.path)) {
  other.handle = nullptr;
}

EntryFn Library::find(const std::string& name) const { return ec::host::find(handle, name); }

EntryFn Library::entry(const std::string& name) const {
  EntryFn fn = find(name);
  if (!fn) ADD_FAILURE() << "entry point " << name << " not exported by " << path;
  return fn;
}

std::vector<double> Library::call(const std::string& name, std::vector<double> in) const {
  const ec::catalogue::Entry* info = ec::catalogue::find(name);
  if (!info) {
    ADD_FAILURE() << name << " is not in the catalogue";
    return {};
  }
  EntryFn fn = entry(name);
  // Zeros in the catalogue's number let a caller go on indexing the outputs after the failure is
  // recorded.
  if (!fn) return std::vector<double>(info->outputs.size(), 0.0);
  if (in.size() < info->inputs.size()) in.resize(info->inputs.size(), 0.0);

  constexpr std::size_t guard = 4;
  constexpr double sentinel = -7.77e-77;
  // With 14 outputs the buffer holds 22 doubles: the entry gets the address of element 4, and
  // elements 0 to 3 and 18 to 21 must keep the sentinel.
  std::vector<double> out(info->outputs.size() + 2 * guard, sentinel);
  const std::vector<double> before = in;
  const int rc = fn(in.data(), nullptr, out.data() + guard);
  EXPECT_EQ(rc, 0) << name << " returned non-zero";
  // Bitwise, so that NaN inputs compare equal to themselves; memcmp must
  // not see the null data of an empty vector.
  EXPECT_TRUE(in.empty() || std::memcmp(before.data(), in.data(), in.size() * sizeof(double)) == 0)
      << name << " wrote into its input vector";
  for (std::size_t k = 0; k < guard; ++k) {
    EXPECT_EQ(out[k], sentinel) << name << " wrote before its output vector";
    EXPECT_EQ(out[out.size() - 1 - k], sentinel) << name << " wrote beyond its output count";
  }
  return std::vector<double>(out.begin() + guard, out.end() - guard);
}

const Library& library() {
  static const Library lib(library_file());
  return lib;
}

Library fresh_library() {
  static std::atomic<int> counter{0};
  const std::filesystem::path source(library_file());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "enginecycle-copies";
  std::filesystem::create_directories(dir);
#if defined(_WIN32)
  const std::string stem = "pid" + std::to_string(GetCurrentProcessId());
#else
  const std::string stem = "pid" + std::to_string(getpid());
#endif
  // Process id and counter keep the names apart between processes and calls; the loader treats a
  // new file as a new module with its own static data.
  const std::filesystem::path copy =
      dir / (stem + "-" + std::to_string(counter++) + source.extension().string());
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  Library lib(copy.string());
#if !defined(_WIN32)
  std::filesystem::remove(copy);  // the mapping stays valid
#endif
  return lib;
}

}  // namespace ectest
