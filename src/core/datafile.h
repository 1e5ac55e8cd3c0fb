// Reading the library's plain-text data files by read statements with
// list-directed rules: values separated by blanks, commas or line ends;
// n*value repeats; null values leave targets unchanged; a slash ends the
// statement; the rest of a statement's last line is skipped.
//
// Every failure is fatal: a message naming the unit and the file goes to
// standard error and the process ends with a non-zero status.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace ec::datafile {

// A data file read whole into memory at opening; the file itself is closed
// before open() returns.
struct File {
  std::string name;
  int unit = 0;
  std::string text;
  std::size_t pos = 0;  // start of the next unread line
};

using Target = std::variant<double*, std::int32_t*>;

// Opens `name` in the current working directory. A missing file (or a path
// that is not a readable regular file) is fatal: "file not found".
File open(std::string_view name, int unit);

// One read statement with its targets in order.
void read(File& file, std::initializer_list<Target> targets);

// Ends the process with one of the reading messages, for example
// fail(file, "end-of-file during read") or a capacity message.
[[noreturn]] void fail(const File& file, std::string_view what);
[[noreturn]] void fail(std::string_view name, int unit, std::string_view what);

}  // namespace ec::datafile
