// The engine model reads the library's compressor maps with the library's
// own reader: every map text reads alike in both, or is refused by both
// with the same message. The library side is the built library as a host
// loads it, each text read in a process of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/compressor_map.h"
#include "model/error.h"
#include "robustness/isolated.h"
#include "support/library.h"
#include "support/tempdir.h"

namespace {

constexpr double pi = 3.141592653589793;

// Two cases cut this text from its end: 8 characters take away the last line with its newline, and
// 4 leave "2.0 " without its second value. The last line has to keep its length for those cases to
// hold.
const std::string base = "2\n100 2\n1.1 0.3\n1.6 0.2\n200 2\n1.2 0.5\n2.0 0.4\n";
// Drops the leading 2 and its newline, so that a case can put another line count in front of an
// otherwise good map.
const std::string tail = base.substr(2);
const std::string etadat = "2\n100 2\n1.1 0.7\n1.6 0.7\n200 2\n1.2 0.7\n2.0 0.7\n";

// Speeds run 50, 60, 70 and so on, and a point's first value rises from 1.1 in steps of 2/points.
// lines_of(69, 7) has 69 * 7 = 483 points and so meets both limits exactly; lines_of(70, 1) and
// lines_of(4, 121), with 484 points, each pass one limit only.
std::string lines_of(int lines, int points) {
  std::string t = std::to_string(lines) + "\n";
  for (int k = 0; k < lines; ++k) {
    t += std::to_string(50 + 10 * k) + " " + std::to_string(points) + "\n";
    for (int p = 0; p < points; ++p) t += std::to_string(1.1 + 2.0 * p / points) + " 0.3\n";
  }
  return t;
}

// The library's reading message for komdat.dat ("" when it read the file):
// one kvo_comres call in a fresh process, in the working directory.
std::string library_refusal(ectest::EntryFn comres) {
  // A refusal ends the process inside comres, so the call is made in a child and the message is
  // taken from its standard error.
  const ectest::ChildRun r = ectest::run_isolated([comres] {
    // p1, p2, x1, x2, T1, unused, omega, mode, F
    const double in[9] = {1e5, 1.4e5, 0.3, 0.3, 298, 0, 2 * pi * 150, 0, 0.068};
    double out[16];
    comres(in, nullptr, out);
  });
  // Death by a signal fails the test even where a refusal is expected. The expectation is not
  // fatal, so a string is still returned.
  EXPECT_TRUE(r.exited) << "killed by signal " << r.status << "\n" << r.err;
  const std::string tail_of_message = ", unit 10, file komdat.dat\n";
  // Only a message with this ending counts as a refusal to read. A child that ended with some
  // other message gives "" too, since the comparison is about reading alone.
  if (r.finished || !r.err.ends_with(tail_of_message)) return "";
  EXPECT_EQ(r.status, 2) << r.err;
  // Cuts off the newline so that the text can equal the model's what().
  return r.err.substr(0, r.err.size() - 1);
}

using Lines = std::vector<std::pair<double, std::vector<std::pair<double, double>>>>;

// Nested vectors and pairs compare with ==, so every speed and value has to match exactly,
// including the -1 that stands for a missing value.
Lines as_pairs(const std::vector<ec::model::MapLine>& lines) {
  Lines l;
  for (const auto& line : lines) l.push_back({line.speed, line.points});
  return l;
}

TEST(ModelReading, CompressorMapTextsReadAndAreRefusedAsByTheLibrary) {
  const ectest::Library lib = ectest::fresh_library();
  const ectest::EntryFn comres = lib.entry("kvo_comres");
  const Lines as_base = {{100, {{1.1, 0.3}, {1.6, 0.2}}}, {200, {{1.2, 0.5}, {2.0, 0.4}}}};
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    std::string refusal;              // the reading message's start, "" when the text reads
    std::optional<Lines> lines;       // what it reads as, where that is worth showing
  };
  const Case cases[] = {
      {"plain", base, "", as_base},
      {"leading plus signs", "+2\n+100 +2\n+1.1 +0.3\n1.6 0.2\n+200 2\n1.2 +0.5\n2.0 0.4\n", "", as_base},
      {"repeat counts", "1*2\n1*100 1*2\n1.1 0.3\n1.6 0.2\n200 2\n1.2 0.5\n2.0 0.4\n", "", as_base},
      {"D exponents, commas, comments",
       "2 lines\n1.0D2, 2  speed, points\n1.1d0 3.0D-1 x\n1.6,0.2\n200 2\n1.2 0.5\n2.0 0.4\n", "", as_base},
      {"a slash keeps the previous line's point count", "2\n100 2\n1.1 0.3\n1.6 0.2\n200 /\n1.2 0.5\n2.0 0.4\n",
       "", as_base},
      {"null values stay missing", "2\n100 2\n1.1 /\n,0.2\n200 2\n1.2 0.5\n2.0 0.4\n", "",
       Lines{{100, {{1.1, -1}, {-1, 0.2}}}, {200, {{1.2, 0.5}, {2.0, 0.4}}}}},
      {"no lines", "0\n", "", Lines{}},
      {"a negative point count", "1\n100 -3\n", "", Lines{{100, {}}}},
      {"69 lines of 7 points: the whole grid", lines_of(69, 7), "", std::nullopt},
      {"no file", std::nullopt, "file not found", std::nullopt},
      {"empty file", "", "end-of-file during read", std::nullopt},
      {"cut before the last point", base.substr(0, base.size() - 8), "end-of-file during read", std::nullopt},
      {"cut inside a point", base.substr(0, base.size() - 4), "end-of-file during read", std::nullopt},
      {"line count NaN", "nan\n" + tail, "input conversion error", std::nullopt},
      {"line count beyond a 32-bit integer", "3000000000\n" + tail, "input conversion error", std::nullopt},
      {"line count as a decimal", "2.0\n" + tail, "input conversion error", std::nullopt},
      {"point count NaN", "2\n100 nan\n", "input conversion error", std::nullopt},
      {"point count beyond a 32-bit integer", "1\n100 4294967298\n1.1 0.3\n", "input conversion error",
       std::nullopt},
      {"a value NaN", "2\n100 2\n1.1 nan\n", "input conversion error", std::nullopt},
      {"a value out of range", "2\n100 2\n1.1 1e999\n", "input conversion error", std::nullopt},
      {"a repeat count of 0", "0*2\n" + tail, "input conversion error", std::nullopt},
      {"a negative repeat count", "-1*2\n" + tail, "input conversion error", std::nullopt},
      {"the largest 32-bit line count", "2147483647\n" + tail, "more than 69 speed lines", std::nullopt},
      {"70 lines", lines_of(70, 1), "more than 69 speed lines", std::nullopt},
      {"484 points", lines_of(4, 121), "more than 483 map points", std::nullopt},
      {"a line of a million points", "1\n200 1000000\n1.5 0.3\n", "more than 483 map points", std::nullopt},
  };
  for (const Case& c : cases) {
    const ectest::TempDir dir;
    // The same good etadat.dat in every case leaves komdat.dat as the one input that differs.
    dir.write("etadat.dat", etadat);
    if (c.text) dir.write("komdat.dat", *c.text);
    const std::string by_library = library_refusal(comres);
    std::optional<std::vector<ec::model::MapLine>> lines;
    // Stays empty when the model reads the text, the same sign library_refusal uses, so the two
    // strings can be compared directly.
    std::string by_model;
    try {
      // The name is relative, as it is for the library, so the case's directory has to be the
      // working directory here.
      lines = ec::model::read_map_lines("komdat.dat");
    } catch (const ec::model::Error& e) {
      by_model = e.what();
    }
    EXPECT_EQ(lines.has_value(), by_library.empty()) << c.what << ": library: " << by_library;
    EXPECT_EQ(by_model, by_library) << c.what;
    // Every string starts with "", so the second half is needed: without it a case that should
    // read would also accept a refusal.
    EXPECT_TRUE(by_library.starts_with(c.refusal) && by_library.empty() == c.refusal.empty())
        << c.what << ": " << by_library;
    if (lines && c.lines) {
      EXPECT_EQ(as_pairs(*lines), *c.lines) << c.what;
    }
  }
}

}  // namespace
