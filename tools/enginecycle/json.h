// The tool's JSON writer: flat objects of numbers, flags, strings and
// string arrays, one member a line, as the summaries are written.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ec::tool {

// A number in shortest round-trip form; null when it is not finite, which
// JSON numbers cannot express.
std::string json_number(double value);

// As json_number, but a value that is not finite as the string "nan",
// "inf" or "-inf", for outputs whose kind of non-finite value matters.
std::string json_exact_number(double value);

// `text` as a quoted JSON string, quotes, backslashes and control
// characters escaped.
std::string json_string(std::string_view text);

// A flat JSON object, its members in the order they were added.
class JsonObject {
 public:
  void number(std::string_view key, double value) { raw(key, json_number(value)); }
  void flag(std::string_view key, bool value) { raw(key, value ? "true" : "false"); }
  void string(std::string_view key, std::string_view value) { raw(key, json_string(value)); }
  void strings(std::string_view key, const std::vector<std::string>& values);
  // A member whose value is already JSON text.
  void raw(std::string_view key, std::string value_text) { members_.emplace_back(key, std::move(value_text)); }

  // "{", one "  KEY: VALUE" line per member, "}" and a line end.
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace ec::tool
