// The list-directed reading of the library's plain-text data files, with
// every failure returned to the caller: values separated by blanks, commas
// or line ends; n*value repeats; null values leave targets unchanged; a
// slash ends the statement; the rest of a statement's last line is skipped.
//
// The library reads through core/datafile.h, which ends the process on a
// failure; the engine model reads the same files through this core, so
// that both accept and refuse exactly the same texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ec::datafile {

// A data file read whole into memory at opening; the file itself is closed
// before load() returns.
struct File {
  std::string name;
  int unit = 0;
  std::string text;
  std::size_t pos = 0;  // start of the next unread line
};

using Target = std::variant<double*, std::int32_t*>;

// A reading failure: what went wrong, and the file and unit it concerns.
struct Error {
  std::string what;  // "file not found", "end-of-file during read", ...
  std::string name;
  int unit = 0;
};

// "what, unit U, file F": the library's message line for the failure.
std::string message(const Error& e);

// Reads `name` (a path; the library passes bare names, looked up in the
// working directory) into `file`. Anything but a readable regular file is
// "file not found".
std::optional<Error> load(std::string_view name, int unit, File& file);

// One read statement with its targets in order.
std::optional<Error> read_statement(File& file, std::initializer_list<Target> targets);

// The failure `what` of `file`.
Error error(const File& file, std::string_view what);

}  // namespace ec::datafile
