// The malformed data-file corpus: for each of the five data files, every
// kind of damage a file meets in the field, each case read in a process of
// its own by the entry that needs the file. Every case must either read as
// its intact twin, or end the process with status 2 and the one reading
// message naming unit and file; no case may crash, hang or (under the
// sanitizer build) touch memory it does not own.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "robustness/isolated.h"
#include "support/library.h"
#include "support/tempdir.h"

namespace {

using ectest::ChildRun;

// Input values for the probe calls. NaN and infinity stand among them because a call with such an
// input must still return after any file that reads.
constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One text with an unusual count in it, and how strictly its outcome is judged: `refused` must end
// in the reading message, `reads` must let the probe calls finish, and `sound` takes any outcome
// that expect_sound accepts.
struct CountCase {
  const char* what;
  std::string text;
  enum class Expect { refused, reads, sound } expect;
};

// One data file under test. `unit` and `name` must match the message the library prints, since the
// tests compare it to the letter.
struct FileSpec {
  const char* name;
  int unit;
  const char* entry;
  std::string base;                    // valid, LF line ends, values separated by single blanks or line ends
  // Counted from 0 over the values as tokens_of splits `base`, so a change to `base` can shift
  // them.
  std::vector<std::size_t> integers;   // positions of the integer fields among the values
  std::vector<std::pair<std::string, std::string>> companions;  // other files the entry reads
  std::vector<std::vector<double>> probes;                      // calls after loading
  std::vector<CountCase> counts;
};

// ---------------------------------------------------------------- files

std::string map_text(const std::vector<std::pair<double, std::vector<std::pair<double, double>>>>& lines) {
  // Writes the number of speed lines, then for each line its speed and point count followed by one
  // pair per row. %g drops a trailing ".0", so a speed of 100 is written "100" although the field
  // is a real.
  std::string t = std::to_string(lines.size()) + "\n";
  char buf[64];
  for (const auto& [speed, points] : lines) {
    std::snprintf(buf, sizeof buf, "%g %zu\n", speed, points.size());
    t += buf;
    for (const auto& [ratio, value] : points) {
      std::snprintf(buf, sizeof buf, "%g %g\n", ratio, value);
      t += buf;
    }
  }
  return t;
}


// A map of `lines` speed lines with `points` points each.
std::string big_map(int lines, int points) {
  // The ratios of a line rise from 1.1 in equal steps and stay below 4.6, so the points are
  // distinct and in order and only the counts make the text unusual. big_map(69, 7) has 483 points
  // and big_map(4, 121) has 484.
  std::string t = std::to_string(lines) + "\n";
  for (int k = 0; k < lines; ++k) {
    t += std::to_string(50 + 10 * k) + " " + std::to_string(points) + "\n";
    for (int p = 0; p < points; ++p) t += std::to_string(1.1 + 3.5 * p / points) + " 0.3\n";
  }
  return t;
}

std::vector<CountCase> map_counts(const std::string& base) {
  using E = CountCase::Expect;
  // Everything after the first line, so that a new line count can be put before data that is
  // otherwise intact.
  const std::string tail = base.substr(base.find('\n') + 1);
  return {
      {"70 speed lines, one more than the grid holds", big_map(70, 1), E::refused},
      {"the largest 32-bit line count", "2147483647\n" + tail, E::refused},
      {"484 points in total", big_map(4, 121), E::refused},
      {"a line of a million points", "1\n200 1000000\n1.5 0.3\n", E::refused},
      {"69 lines of 7 points: the whole grid", big_map(69, 7), E::reads},
      {"a negative line count", "-1\n" + tail, E::sound},
      {"no lines", "0\n", E::sound},
      {"a negative point count", "2\n100 -3\n200 1\n1.5 0.3\n", E::sound},
      {"a line without points", "2\n100 0\n200 2\n1.2 0.3\n4.0 0.2\n", E::sound},
  };
}

// Writes the point count and the two end angles on one line, then `n` values one to a line,
// cycling through lift to lift + 6.
std::string scan_text(int n, double phi1, double phi2, double lift = 3.0) {
  std::string t = std::to_string(n) + " " + std::to_string(phi1) + " " + std::to_string(phi2) + "\n";
  for (int k = 0; k < n; ++k) t += std::to_string(lift + (k % 7)) + "\n";
  return t;
}

std::vector<CountCase> scan_counts(double phi1, double phi2) {
  using E = CountCase::Expect;
  // The case with the largest count writes three points and then overwrites the first character.
  // This works only because "3" is a single digit; a start of ten or more points would leave a
  // digit behind.
  return {
      {"101 points, one more than the table holds", scan_text(101, phi1, phi2), E::refused},
      {"the largest 32-bit point count", scan_text(3, phi1, phi2).replace(0, 1, "2147483647"), E::refused},
      {"100 points: the whole table", scan_text(100, phi1, phi2), E::reads},
      {"a negative point count", "-5 " + std::to_string(phi1) + " " + std::to_string(phi2) + "\n", E::sound},
      {"no points", "0 " + std::to_string(phi1) + " " + std::to_string(phi2) + "\n", E::sound},
      {"one point", scan_text(1, phi1, phi2), E::sound},
  };
}

// Input vector for kvo_comres with everything fixed but the second pressure, the speed and the
// mode. The speed is given in turns and passed as an angle rate: 150 becomes about 942.5.
std::vector<double> comres(double p2, double speed_rps, double mode) {
  return {1e5, p2, 0.3, 0.3, 298, 0, 2 * pi * speed_rps, mode, 0.068};
}

// Its values number 0 for the line count 3, 1 for the speed 100, 2 for the point count 2, 3 to 6
// for the two pairs, 7 for the speed 250 and 8 for its count 3; the last count is value 16. These
// are the integer positions 0, 2, 8 and 16 given in `specs`, and etadat_base has the same shape.
const std::string komdat_base = map_text({{100, {{1.1, 0.3}, {1.6, 0.2}}},
                                          {250, {{1.2, 0.5}, {2, 0.4}, {3, 0.2}}},
                                          {400, {{1.3, 0.7}, {4, 0.4}}}});
const std::string etadat_base = map_text({{100, {{1.1, 0.62}, {1.6, 0.55}}},
                                          {250, {{1.2, 0.7}, {2, 0.76}, {3, 0.66}}},
                                          {400, {{1.3, 0.68}, {4, 0.7}}}});
// Besides ordinary points, the set holds a standstill, a much higher speed and a NaN speed, so a
// file that reads is also tried at the extremes.
const std::vector<std::vector<double>> comres_probes = {
    comres(1.5e5, 150, 0), comres(2.5e5, 300, 0), comres(3.5e5, 380, 1),
    comres(1.3e5, 0, 0),   comres(3.9e5, 600, 0), comres(2e5, nan, 0),
};
const std::string fuelairc_base = "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n";
const std::string itvscan_base = "5 340 600\n0.5\n4.0\n8.0\n4.0\n0.5\n";
const std::string exvscan_base = "5 120 380\n0.5\n4.0\n8.0\n4.0\n0.5\n";

// Must stay below the strings it copies, since objects of one source file are initialised in the
// order they are defined. The two map files name each other as companions: one entry reads both,
// and only the one under test may be damaged. The scan probes lie just outside, on and just inside
// the end angles, where a lookup is most likely to step past its table.
const FileSpec specs[] = {
    {"fuelairc.dat", 91, "th_PT", fuelairc_base, {}, {},
     {{1e5, 300, 0, 1}, {5e6, 2000, 1, 1}, {1e5, 1500, 0.5, 1}, {2e6, 2500, 1.3, 1}, {1e5, 800, 2.5, 1}, {1e5, nan, 0.9, 1}},
     {}},
    {"komdat.dat", 10, "kvo_comres", komdat_base, {0, 2, 8, 16}, {{"etadat.dat", etadat_base}, {"fuelairc.dat", fuelairc_base}}, comres_probes,
     map_counts(komdat_base)},
    {"etadat.dat", 10, "kvo_comres", etadat_base, {0, 2, 8, 16}, {{"komdat.dat", komdat_base}, {"fuelairc.dat", fuelairc_base}}, comres_probes,
     map_counts(etadat_base)},
    {"ITVSCAN.dat", 20, "kvo_valai", itvscan_base, {0}, {},
     {{339}, {340}, {341}, {420}, {470}, {599.9}, {600}, {nan}}, scan_counts(340, 600)},
    {"EXVSCAN.dat", 20, "kvo_valae", exvscan_base, {0}, {},
     {{119}, {120}, {121}, {250}, {379.9}, {380}, {-inf}}, scan_counts(120, 380)},
};

// Found by GoogleTest through the argument type; without it a failing test would show the
// parameter as raw bytes.
void PrintTo(const FileSpec& spec, std::ostream* os) { *os << spec.name; }

// ------------------------------------------------------------- helpers

struct Token {
  // Half open: `end` is the position just after the last character of the value.
  std::size_t start, end;
};

// The values of a text whose values are separated by blanks and line ends.
std::vector<Token> tokens_of(const std::string& text) {
  // "5 340\n" gives {0, 1} and {2, 5}. Tabs and carriage returns are not separators here, so the
  // text must be split before crlf() or any tab is applied.
  std::vector<Token> t;
  for (std::size_t p = 0; p < text.size();) {
    if (text[p] == ' ' || text[p] == '\n') {
      ++p;
      continue;
    }
    const std::size_t s = p;
    while (p < text.size() && text[p] != ' ' && text[p] != '\n') ++p;
    t.push_back({s, p});
  }
  return t;
}

// Expects plain LF text; a second pass would put two carriage returns before each line end.
std::string crlf(const std::string& text) {
  std::string t;
  for (char c : text) {
    if (c == '\n') t += '\r';
    t += c;
  }
  return t;
}

// The positions in `t` must belong to `text`. A replacement of another length shifts everything
// behind it, so several edits with one token list have to go from the back to the front.
std::string replaced(const std::string& text, const Token& t, const std::string& with) {
  return text.substr(0, t.start) + with + text.substr(t.end);
}

// Makes a damaged text fit for a failure message: control and non-ASCII bytes become escapes, and
// the result is cut after 300 characters.
std::string printable(const std::string& text) {
  std::string s;
  for (unsigned char c : text) {
    if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s.size() > 300 ? s.substr(0, 300) + "..." : s;
}

// Each test runs once per FileSpec. SetUp records what the intact file yields, the tests derive
// damaged texts from the same base, and the expect_ helpers pass each text to load() and judge the
// ChildRun that comes back.
class Corpus : public testing::TestWithParam<FileSpec> {
 protected:
  // A private copy of the library that this process never calls: every
  // child forked from here starts with nothing read yet, whatever the
  // tests before this one have loaded.
  void SetUp() override {
    lib.emplace(ectest::fresh_library());
    fn = lib->entry(GetParam().entry);
    ASSERT_NE(fn, nullptr) << GetParam().name << " has no reader";
    // The intact file has to read without any message first; otherwise there is no reference and,
    // this being an ASSERT, the test body does not run.
    const ChildRun r = load(GetParam().base);
    ASSERT_TRUE(r.exited && r.status == 0 && r.finished && r.err.empty()) << r.err;
    reference = r.out;
  }

  // Reads `text` as the file (or a directory in its place) in a fresh
  // process and makes the probe calls; their outputs come back bit for bit.
  enum class Kind { file, directory, link_to_directory, dangling_link, fifo, link_to_device };

  // `text` is used only for Kind::file; the other kinds put something else under the file's name.
  // The folder lives until load() returns, which is after the child has ended.
  ChildRun load(const std::string& text, Kind kind = Kind::file) const {
    const FileSpec& spec = GetParam();
    ectest::TempDir dir;
    for (const auto& [name, companion] : spec.companions) dir.write(name, companion);
    const std::filesystem::path path = dir.path / spec.name;
    switch (kind) {
      case Kind::file:
        dir.write(spec.name, text);
        break;
      case Kind::directory:
        std::filesystem::create_directory(path);
        break;
      case Kind::link_to_directory:
        // The link leads back to the folder that holds it, which spares a second folder.
        std::filesystem::create_directory_symlink(dir.path, path);
        break;
      case Kind::dangling_link:
        std::filesystem::create_symlink(dir.path / "nowhere", path);
        break;
      case Kind::fifo:
        // Opening a FIFO for reading would wait for a writer for ever.
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case Kind::link_to_device:
        // An endless file: /dev/zero would never reach its end.
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    }
    // A local copy lets the lambda capture the bare function pointer instead of the whole fixture.
    const ectest::EntryFn entry = fn;
    return ectest::run_isolated([&spec, entry] {
      for (const std::vector<double>& in : spec.probes) {
        // Room for 32 outputs, so an entry named in `specs` may not have more. The array starts
        // uninitialised, which is why only the catalogue's number of outputs is printed below.
        double out[32];
        entry(in.data(), nullptr, out);
        const std::size_t n = ec::catalogue::find(spec.entry)->outputs.size();
        // The bit pattern in hex, for example 3ff0000000000000 for 1.0. Comparing it as text tells
        // apart values that decimal output would round together, and lets a NaN equal itself.
        for (std::size_t k = 0; k < n; ++k) std::printf("%016" PRIx64 " ", std::bit_cast<std::uint64_t>(out[k]));
        std::printf("\n");
      }
    });
  }

  // The whole line the library must print, such as "file not found, unit 10, file komdat.dat".
  // With an empty `what` it gives just the ending that names unit and file.
  std::string message(const std::string& what) const {
    return what + ", unit " + std::to_string(GetParam().unit) + ", file " + GetParam().name + "\n";
  }

  void expect_reads(const std::string& text, const std::string& label) const {
    // Three things must hold together: a normal end, nothing on standard error, and the same
    // output bits as the intact file. The last one catches a value that was skipped or misread
    // without complaint.
    const ChildRun r = load(text);
    EXPECT_TRUE(r.exited && r.status == 0 && r.finished) << label << ": status " << r.status << "\n"
                                                         << printable(text) << "\n" << r.err;
    EXPECT_EQ(r.err, "") << label << "\n" << printable(text);
    EXPECT_EQ(r.out, reference) << label << ": reads differently from the intact file\n" << printable(text);
  }

  void expect_refused(const std::string& text, const std::string& what, const std::string& label,
                      Kind kind = Kind::file) const {
    // `status` holds a signal number when the child was killed, so `exited` is checked as well:
    // death by signal 2 must not pass for exit status 2.
    const ChildRun r = load(text, kind);
    EXPECT_TRUE(r.exited) << label << ": killed by signal " << r.status << "\n" << printable(text);
    EXPECT_EQ(r.status, 2) << label << "\n" << printable(text);
    EXPECT_FALSE(r.finished) << label << ": read without complaint\n" << printable(text);
    EXPECT_EQ(r.err, message(what)) << label << "\n" << printable(text);
  }

  // Any outcome the library defines: the file reads (and the calls after
  // it return), or the process ends with status 2 and one message line
  // naming the unit and the file, or the compressor stops above its map.
  void expect_sound(const ChildRun& r, const std::string& text, const std::string& label) const {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next case.
    ASSERT_TRUE(r.exited) << label << ": killed by signal " << r.status << "\n" << printable(text) << "\n" << r.err;
    if (r.finished) {
      EXPECT_EQ(r.status, 0) << label << "\n" << r.err;
      EXPECT_EQ(r.err, "") << label << "\n" << printable(text);
      return;
    }
    EXPECT_EQ(r.status, 2) << label << "\n" << printable(text) << "\n" << r.err;
    // If nothing was printed, both sides wrap to the same largest value and this check passes; it
    // is the last check below that rejects a silent exit.
    const std::size_t eol = r.err.find('\n');
    EXPECT_EQ(eol, r.err.size() - 1) << label << ": not one line\n" << r.err;
    const std::string tail = ", unit " + std::to_string(GetParam().unit) + ", file " + GetParam().name + "\n";
    // The longer size demands some reason in front of the unit and file.
    const bool reading_message = r.err.size() > tail.size() && r.err.ends_with(tail);
    // A damaged map can still be well formed, and a probe may then lie above it. That stop comes
    // from the calculation and not from reading, so it is allowed for this entry alone.
    const bool compressor_stop = std::string(GetParam().entry) == "kvo_comres" && r.err.starts_with("pressure ratio ");
    EXPECT_TRUE(reading_message || compressor_stop) << label << "\n" << printable(text) << "\n" << r.err;
  }

  // Optional because the library is loaded in SetUp and not when the fixture is built. `fn` comes
  // from it, so it has to stay loaded as long as `fn` is in use.
  std::optional<ectest::Library> lib;
  ectest::EntryFn fn = nullptr;
  std::string reference;
};

// ---------------------------------------------------------------- cases

TEST_P(Corpus, ReadsLikeItsIntactTwin) {
  const std::string& base = GetParam().base;
  const std::vector<Token> values = tokens_of(base);
  // Ends with the last character of the last value, so the reader meets the end of the file right
  // behind a number.
  const std::string trimmed = base.substr(0, values.back().end);

  // A comment after the last value of each line; binary bytes in it too.
  std::string commented, binary_comments;
  // Text is added in front of each line end. The comments contain digits, so a reader that did not
  // stop at the last value it needs from a line would pick up a wrong one.
  for (std::size_t p = 0, line = 0; p < base.size(); ++p) {
    if (base[p] == '\n') {
      commented += "   ! comment " + std::to_string(line);
      // The explicit length 6 is needed because the second byte is zero; without it the string
      // would end after the blank.
      binary_comments += std::string(" \x00\xff\x80\x1a\x7f", 6);
      ++line;
    }
    commented += base[p];
    binary_comments += base[p];
  }
  // Reals written as integers, with D exponents, with tabs around them.
  std::string integral = base, d_exponents = base;
  // Back to front, so that the positions found in `base` still hold in both copies for the values
  // not yet changed.
  for (std::size_t k = values.size(); k-- > 0;) {
    const bool integer = std::find(GetParam().integers.begin(), GetParam().integers.end(), k) != GetParam().integers.end();
    const std::string v = base.substr(values[k].start, values[k].end - values[k].start);
    // Integer fields stay as they are: the decimal and exponent forms used here are errors for
    // them, as IntegerFieldsHoldingDecimalsAreRefused checks.
    if (integer) continue;
    // "4.0" becomes "4", while "0.5" is left alone because it has no integer form.
    if (v.ends_with(".0")) integral = replaced(integral, values[k], v.substr(0, v.size() - 2));
    // 340 becomes "340D+00" between two tabs: the same number in the Fortran double precision
    // form.
    d_exponents = replaced(d_exponents, values[k], "\t" + v + "D+00\t");
  }
  const std::pair<const char*, std::string> twins[] = {
      {"CRLF line ends", crlf(base)},
      {"no line end after the last value", trimmed},
      {"CRLF, no line end after the last value", crlf(trimmed)},
      {"comments after each statement", commented},
      {"comments after each statement, CRLF", crlf(commented)},
      {"binary bytes in the comments", binary_comments},
      {"binary bytes in the comments, CRLF", crlf(binary_comments)},
      {"blank lines and lines after the last statement", "\n\n" + base + "\n\x1a\n\xff\xfe garbage\n"},
      {"blank lines and lines after the last statement, CRLF", crlf("\n\n" + base + "\n\x1a\n\xff\xfe garbage\n")},
      {"reals written as integers", integral},
      {"D exponents between tabs", d_exponents},
      {"D exponents between tabs, CRLF", crlf(d_exponents)},
  };
  for (const auto& [label, text] : twins) expect_reads(text, label);
}

TEST_P(Corpus, EmptyFileOrNoRegularFileIsRefused) {
  expect_refused("", "end-of-file during read", "empty file");
  // Line ends and blanks hold no value, so these texts must give the same message as an empty file
  // and not a conversion error.
  expect_refused("\r\n\r\n", "end-of-file during read", "only CRLF line ends");
  expect_refused("   \n\t\n", "end-of-file during read", "only blanks");
  // The text is empty because these kinds do not use it. All five must be reported as a missing
  // file before any read, since reading the last two could go on without end.
  expect_refused("", "file not found", "a directory in place of the file", Kind::directory);
  expect_refused("", "file not found", "a link to a directory", Kind::link_to_directory);
  expect_refused("", "file not found", "a link to nothing", Kind::dangling_link);
  expect_refused("", "file not found", "a FIFO", Kind::fifo);
  expect_refused("", "file not found", "a link to /dev/zero", Kind::link_to_device);
}

TEST_P(Corpus, TruncatedAtEveryValueIsRefused) {
  const std::string& base = GetParam().base;
  const std::vector<Token> values = tokens_of(base);
  for (std::size_t k = 0; k < values.size(); ++k) {
    // The cut leaves the separator behind the previous value; for value 0 nothing is left at all.
    const std::string before = base.substr(0, values[k].start);
    expect_refused(before, "end-of-file during read", "cut before value " + std::to_string(k));
    expect_refused(crlf(before), "end-of-file during read", "CRLF, cut before value " + std::to_string(k));
    // Here the file ends directly behind value k, with no separator. The last value is left out
    // because cutting there removes only the line end, and that text must read. The ten values of
    // fuelairc.dat thus give 29 cases: two for each value and one more for the first nine.
    if (k + 1 < values.size()) {
      expect_refused(base.substr(0, values[k].end), "end-of-file during read", "cut after value " + std::to_string(k));
    }
  }
}

TEST_P(Corpus, GarbageAtEveryValueIsRefused) {
  const std::string& base = GetParam().base;
  const std::vector<Token> values = tokens_of(base);
  // Several of these would get past a plain strtod: "0x1A", "nan" and "inf" are numbers to it,
  // "1e999" overflows to infinity, and "1.2.3" and "1e" start with a valid number. The reader must
  // refuse each as a whole.
  const char* garbage[] = {"x", "1.2.3", "1e", "--1", "0x1A", "nan", "inf", "1e999", "+", "."};
  for (std::size_t k = 0; k < values.size(); ++k) {
    for (const char* g : garbage) {
      const std::string text = replaced(base, values[k], g);
      expect_refused(text, "input conversion error", "value " + std::to_string(k) + " is " + g);
    }
    expect_refused(crlf(replaced(base, values[k], "x")), "input conversion error",
                   "CRLF, value " + std::to_string(k) + " is x");
  }
}

TEST_P(Corpus, IntegerFieldsHoldingDecimalsAreRefused) {
  if (GetParam().integers.empty()) GTEST_SKIP() << GetParam().name << " has no integer fields";
  const std::string& base = GetParam().base;
  const std::vector<Token> values = tokens_of(base);
  for (std::size_t k : GetParam().integers) {
    const std::string v = base.substr(values[k].start, values[k].end - values[k].start);
    // For the count 3 these are 3.0, 3.5, 3., 3e0, 3D0 and 03.00. Even the forms whose value is a
    // whole number must be refused, so converting to a real and testing for a fraction would not
    // do.
    for (const std::string& decimal : {v + ".0", v + ".5", v + ".", v + "e0", v + "D0", "0" + v + ".00"}) {
      expect_refused(replaced(base, values[k], decimal), "input conversion error",
                     "integer value " + std::to_string(k) + " written " + decimal);
    }
  }
}

TEST_P(Corpus, CountsBeyondCapacityOrNegativeEndSoundly) {
  if (GetParam().counts.empty()) GTEST_SKIP() << GetParam().name << " has no count fields";
  for (const CountCase& c : GetParam().counts) {
    for (const bool windows : {false, true}) {
      const std::string text = windows ? crlf(c.text) : c.text;
      const std::string label = std::string(c.what) + (windows ? ", CRLF" : "");
      const ChildRun r = load(text);
      // The general rules come first, so a crash is reported for each kind of case; the switch
      // adds what this case demands beyond them.
      expect_sound(r, text, label);
      switch (c.expect) {
        case CountCase::Expect::refused:
          EXPECT_FALSE(r.finished) << label << ": read without complaint";
          // Only the ending is compared, as the reason may differ: a huge count can be refused for
          // its size or because the data runs out. It also rules out the compressor's own stop,
          // which expect_sound lets through.
          EXPECT_TRUE(r.err.ends_with(message(""))) << label << ": " << r.err;
          break;
        case CountCase::Expect::reads:
          // The output is not compared with the reference, since these texts hold other data than
          // the base.
          EXPECT_TRUE(r.finished) << label << ": " << r.err;
          break;
        case CountCase::Expect::sound:
          break;
      }
    }
  }
}

TEST_P(Corpus, BinaryBytesAreRefusedOrEndSoundly) {
  const std::string& base = GetParam().base;
  const std::vector<Token> values = tokens_of(base);
  // The zero byte needs the count constructor; as a plain literal it would make an empty string
  // and the case would test nothing.
  const std::string bytes[] = {std::string(1, '\0'), "\xff", "\x80", "\x1a", "\x7f", "\xef\xbb\xbf"};
  for (std::size_t k = 0; k < values.size(); ++k) {
    for (const std::string& b : bytes) {
      // No separator follows the bytes, so they become part of the value: 340 is read as the byte
      // and "340" in one piece.
      const std::string text = base.substr(0, values[k].start) + b + base.substr(values[k].start);
      expect_refused(text, "input conversion error", "bytes " + printable(b) + " before value " + std::to_string(k));
    }
  }
  // Whole files of random bytes, from a fixed seed.
  std::uint64_t state = 0x5EED0008;
  for (int file = 0; file < 16; ++file) {
    std::string text;
    // The files grow from 64 to 304 bytes.
    for (int n = 0; n < 64 + 16 * file; ++n) {
      // A linear congruential step; the unsigned arithmetic wraps at 64 bits by definition, so the
      // same files arise on every platform and a failure can be repeated.
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The top byte is taken because the low bits of such a generator repeat after short periods.
      char c = static_cast<char>(state >> 56);
      // Half the files mix in digits and separators, which reach further.
      if (file % 2 && (state >> 40) % 3 == 0) c = "0123456789 .\n-"[(state >> 32) % 14];
      text += c;
    }
    // Random bytes may by chance form something readable, so no particular outcome is demanded.
    expect_sound(load(text), text, "random bytes, file " + std::to_string(file));
  }
}

TEST_P(Corpus, EveryBytePrefixEndsSoundly) {
  const std::string& base = GetParam().base;
  for (const std::string& text : {base, crlf(base)}) {
    // Stops one byte short, as the whole text is covered by ReadsLikeItsIntactTwin.
    for (std::size_t n = 0; n < text.size(); ++n) {
      const std::string prefix = text.substr(0, n);
      // A cut inside a number can leave another valid one: 0.5 at the end of the scan files
      // becomes "0." or "0" with every value still present. The file may then read with a
      // different result, so neither refusal nor the reference can be expected.
      expect_sound(load(prefix), prefix, "first " + std::to_string(n) + " bytes");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DataFiles, Corpus, testing::ValuesIn(specs),
                         [](const testing::TestParamInfo<FileSpec>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "komdat.dat" is cut to "komdat". The parts before the dot
                           // must differ between files.
                           std::string n = info.param.name;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
