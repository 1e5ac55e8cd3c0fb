// A fresh temporary directory made the working directory for one test.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace ectest {

struct TempDir {
  std::filesystem::path path;
  std::filesystem::path previous;

  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `text` to `name` inside the directory (byte for byte).
  void write(const std::string& name, const std::string& text) const;
};

// The whole contents of a file, byte for byte; what could be read when
// reading fails (empty when it cannot be opened).
std::string slurp(const std::filesystem::path& p);

// A flat JSON object as simulate's summary writes it, one member a line:
// key -> the value's text as written (strings with their quotes, arrays
// whole).
std::map<std::string, std::string> read_summary(const std::filesystem::path& p);

// Contents of a file under examples/ of the source tree.
std::string example_file(const std::string& name);

}  // namespace ectest
