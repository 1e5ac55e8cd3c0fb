#include "values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "error.h"

namespace ec::tool {

std::optional<double> parse_number(std::string_view text) {
  // from_chars takes no leading plus; one is allowed before a digit or point.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

double parse_value(std::string_view text, std::string_view what) {
  if (const std::optional<double> value = parse_number(text)) return *value;
  throw Error(std::string(what) + ": \"" + std::string(text) + "\" is not a number");
}

std::string format_number(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string json_number(double value) {
  if (std::isnan(value)) return "\"nan\"";
  if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
  return format_number(value);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace ec::tool
