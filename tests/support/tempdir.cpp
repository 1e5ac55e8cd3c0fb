/*
 * Gives a test its own working directory and small helpers to fill it and read files back. The
 * constructor remembers the current directory, creates a new one and enters it; the destructor
 * goes back and deletes the tree. The working directory belongs to the whole process, so nested
 * objects must end in reverse order.
 */
#include "support/tempdir.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace ectest {

TempDir::TempDir() : previous(std::filesystem::current_path()) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate =
        base / ("enginecycle-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    // create_directory returns false for a name already taken, so the next attempt draws another
    // one instead of sharing a directory.
    if (std::filesystem::create_directory(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) throw std::runtime_error("cannot create a temporary directory");
  std::filesystem::current_path(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the directory before deleting it, and takes error codes because a destructor must not
  // throw.
  std::filesystem::current_path(previous, ec);
  std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(path / name, std::ios::binary);
  out << text;
}

std::string slurp(const std::filesystem::path& p) {
  // Streaming the buffer (rather than iterating it) turns a read error into
  // a short result instead of an exception: /proc files of a process that
  // ends while being read fail that way.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> read_summary(const std::filesystem::path& p) {
  std::map<std::string, std::string> kv;
  std::istringstream in(slurp(p));
  for (std::string line; std::getline(in, line);) {
    const auto q1 = line.find('"');
    if (q1 == std::string::npos) continue;
    const auto q2 = line.find('"', q1 + 1);
    // The value starts after the first colon behind the key's closing quote, so colons inside the
    // value survive.
    std::string v = line.substr(line.find(':', q2) + 1);
    while (!v.empty() && (v.back() == ',' || v.back() == ' ')) v.pop_back();
    kv[line.substr(q1 + 1, q2 - q1 - 1)] = v.substr(v.find_first_not_of(' '));
  }
  return kv;
}

std::string example_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(ENGINECYCLE_SOURCE_DIR) / "examples" / name, std::ios::binary);
  if (!in) throw std::runtime_error("missing example file " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ectest
