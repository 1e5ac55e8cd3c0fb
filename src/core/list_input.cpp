/*
 * Parses list-directed text from a buffer that load fills once; read_statement then walks it, and
 * File::pos carries the position from one statement to the next. Each value goes through store,
 * which picks parse_real or parse_integer by the pointer type of its target. Failures come back as
 * an Error and leave pos where it was, though targets stored before the failure keep their new
 * values.
 */
#include "core/list_input.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace ec::datafile {

std::string message(const Error& e) {
  return e.what + ", unit " + std::to_string(e.unit) + ", file " + e.name;
}

Error error(const File& file, std::string_view what) { return Error{std::string(what), file.name, file.unit}; }

std::optional<Error> load(std::string_view name, int unit, File& file) {
  file = File{std::string(name), unit, {}, 0};
  // With an error code the check reports false instead of throwing, so a failed lookup also ends
  // as "file not found".
  std::error_code ec;
  const std::filesystem::path path(file.name);
  if (!std::filesystem::is_regular_file(path, ec)) return error(file, "file not found");
  std::ifstream in(path, std::ios::binary);
  if (!in) return error(file, "file not found");
  file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return error(file, "end-of-file during read");
  return std::nullopt;  // the stream closes here
}

namespace {

// A carriage return counts as a blank because load opens the file in binary mode, where CRLF line
// ends arrive unconverted.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_token(char c) { return is_blank(c) || c == '\n' || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A whole decimal number with optional sign, within the 32-bit range.
bool parse_integer(std::string_view s, std::int32_t& value) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return false;
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Checked after every digit, so v cannot overflow however long the token is. 2147483648 passes
    // here because its negative is valid; the maximum check after the sign refuses it when
    // positive.
    if (v > 2147483648LL) return false;
  }
  if (s.front() == '-') v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// A decimal number: optional sign, digits with an optional decimal point,
// optional exponent introduced by E or D (either case).
bool parse_real(std::string_view s, double& value) {
  std::string text;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
  std::size_t mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) text += s[i++], ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    text += s[i++];
    while (i < s.size() && is_digit(s[i])) text += s[i++], ++mantissa_digits;
  }
  // Refuses a lone sign or point, while "5." and ".5" pass with one digit each.
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    // std::from_chars knows no D exponent, so 1.5D3 is rebuilt as 1.5e3.
    text += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
    if (!all_digits(s.substr(i))) return false;
    text.append(s.substr(i));
    i = s.size();
  }
  if (i != s.size()) return false;
  const char* first = text.data();
  // std::from_chars takes a leading minus but refuses a plus.
  if (*first == '+') ++first;
  const auto [end, err] = std::from_chars(first, text.data() + text.size(), value);
  return err == std::errc() && end == text.data() + text.size();
}

bool store(const Target& target, std::string_view token) {
  if (auto* real = std::get_if<double*>(&target)) {
    double v = 0;
    if (!parse_real(token, v)) return false;
    **real = v;
  } else {
    std::int32_t v = 0;
    if (!parse_integer(token, v)) return false;
    *std::get<std::int32_t*>(target) = v;
  }
  return true;
}

}  // namespace

std::optional<Error> read_statement(File& file, std::initializer_list<Target> targets) {
  const std::string_view text = file.text;
  const Target* const begin = targets.begin();
  const std::size_t count = targets.size();
  std::size_t t = 0;           // next target
  std::size_t p = file.pos;    // read position
  bool after_value = false;    // a value was read and no comma has followed it yet
  if (p >= text.size()) return error(file, "end-of-file during read");

  while (t < count) {
    while (p < text.size() && (is_blank(text[p]) || text[p] == '\n')) ++p;
    if (p >= text.size()) return error(file, "end-of-file during read");
    const char c = text[p];
    if (c == ',') {
      // In "1,,3" the first comma only closes the value 1; the second finds no value before it and
      // skips the second target, so 3 goes to the third.
      if (!after_value) ++t;  // nothing between two commas: a null value
      after_value = false;
      ++p;
      continue;
    }
    if (c == '/') break;  // the remaining targets stay unchanged
    const std::size_t start = p;
    while (p < text.size() && !ends_token(text[p])) ++p;
    const std::string_view token = text.substr(start, p - start);
    after_value = true;

    const std::size_t star = token.find('*');
    if (star == std::string_view::npos) {
      if (!store(begin[t++], token)) return error(file, "input conversion error");
      continue;
    }
    // n*value or n*: a repeat count, then the value or nothing (null values).
    std::int32_t repeat = 0;
    // A count must be plain digits above zero: "*5", "+2*5" and "0*5" are refused.
    if (!all_digits(token.substr(0, star)) || !parse_integer(token.substr(0, star), repeat) || repeat <= 0) {
      return error(file, "input conversion error");
    }
    const std::string_view value = token.substr(star + 1);
    // Repeats beyond the last target are dropped: 3*7 with two targets left stores 7 twice, and
    // nothing carries over to the next statement.
    for (std::int32_t r = 0; r < repeat && t < count; ++r, ++t) {
      if (!value.empty() && !store(begin[t], value)) return error(file, "input conversion error");
    }
  }

  // The rest of the statement's last line is skipped.
  while (p < text.size() && text[p] != '\n') ++p;
  // The next statement starts on a fresh line. Without a final line end pos becomes the text size,
  // which the next call reports as end-of-file.
  file.pos = p < text.size() ? p + 1 : p;
  return std::nullopt;
}

}  // namespace ec::datafile
