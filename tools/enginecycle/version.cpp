#include "version.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "enginecycle/catalogue.hpp"
#include "error.h"
#include "data_dir.h"

#ifndef ENGINECYCLE_TOOL_VERSION
#error "ENGINECYCLE_TOOL_VERSION must give the project's version"
#endif

namespace ec::tool {

namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits: h = (h xor byte) * 0x100000001b3, from 0xcbf29ce484222325.
void fnv1a(std::uint64_t& h, const std::string& bytes) {
  for (const unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
}

// "0.1.0" from libenginecycle.so.0.1.0, the file a link chain ends at; empty
// when the name carries no version (a DLL, a copy under another name).
std::string version_in_name(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  const std::string name = (ec ? fs::path(path) : real).filename().string();
  const std::size_t so = name.rfind(".so.");
  if (so == std::string::npos) return {};
  const std::string version = name.substr(so + 4);
  // MAJOR.MINOR.PATCH: digits in three groups.
  int dots = 0;
  bool digit_before = false;
  for (const char c : version) {
    if (c == '.' && digit_before) {
      ++dots;
      digit_before = false;
    } else if (c >= '0' && c <= '9') {
      digit_before = true;
    } else {
      return {};
    }
  }
  return dots == 2 && digit_before ? version : std::string();
}

void print_library(const Library& library) {
  int exported = 0, total = 0;
  for (const catalogue::Entry& e : catalogue::entries) {
    ++total;
    if (find_symbol(library, e.name)) ++exported;
  }
  const std::string version = version_in_name(library.path);
  std::printf("library %s: %s (%d of %d entry points)\n", version.empty() ? "(version not in its file name)" : version.c_str(),
              library.path.c_str(), exported, total);
}

// The data set: the directory simulate takes its data files from, the
// files found there and the hash of their names and contents.
void print_data_set(bool dir_given) {
  const std::optional<fs::path> dir = find_data_dir(dir_given ? std::optional<fs::path>(fs::current_path()) : std::nullopt, "");
  if (!dir) {
    std::printf("data set: not found (simulate looks in ./, ./engines/default, the installed "
                "share/enginecycle/engines/default and engines/default/ beside or above the tool)\n");
    return;
  }
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::string found, missing;
  for (const std::string& name : data_file_names()) {  // hashed in this order
    std::ifstream in(*dir / name, std::ios::binary);
    if (!in) {
      missing += (missing.empty() ? "" : " ") + name;
      continue;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fnv1a(hash, name + '\0' + std::to_string(bytes.size()) + '\0');
    fnv1a(hash, bytes);
    found += (found.empty() ? "" : " ") + name;
  }
  std::printf("data set %016llx: %s (%s%s%s)\n", static_cast<unsigned long long>(hash), dir->string().c_str(),
              found.empty() ? "no data files" : found.c_str(), missing.empty() ? "" : "; missing: ",
              missing.c_str());
}

}  // namespace

int print_version(const Invocation& inv) {
  std::printf("enginecycle %s\n", ENGINECYCLE_TOOL_VERSION);
  int status = 0;
  try {
    print_library(load_library(inv));
  } catch (const Error& e) {
    std::printf("library: %s\n", e.what());
    status = 1;
  }
  enter_dir(inv);
  print_data_set(inv.dir.has_value());
  return status;
}

}  // namespace ec::tool
