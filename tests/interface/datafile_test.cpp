// The reading rules of the data files, on small texts.
#include "core/datafile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

using ec::datafile::File;

// Checks the data file reader on texts held in memory, so that no file is needed except for the
// tests of open(). Each test builds a File here and passes read() a list of pointers, one per
// value wanted, whose types choose between real and integer rules. The File carries the reading
// position from one read() to the next. Errors end the process, so they are tested as death tests,
// whose messages quote the name and unit number given here.
File text_file(const std::string& text) { return File{"test.dat", 42, text, 0}; }

// Reads one statement of four reals from text that start as -1.
std::vector<double> read_four(const std::string& text) {
  File f = text_file(text);
  // No case supplies -1 as a value, so a -1 in the result means that the target was left alone.
  std::vector<double> v(4, -1.0);
  ec::datafile::read(f, {&v[0], &v[1], &v[2], &v[3]});
  return v;
}

TEST(DataFileRules, ReadsValuesByTheListRules) {
  struct Case {
    const char* rule;
    std::string text;
    std::vector<double> expected;
  };
  // In "2* 3 4" the count without a value passes over two targets, and 3 and 4 go to the last two.
  // In "2*7.5 1 3" the value fills two targets.
  const Case cases[] = {
      {"blanks separate", "1 2 3 4\n", {1, 2, 3, 4}},
      {"commas with optional blanks", "1,2 , 3,  4\n", {1, 2, 3, 4}},
      {"line ends separate, statement spans lines", "1\n2\n\n3\n4\n", {1, 2, 3, 4}},
      {"tabs and CRLF line ends", "1\t2\r\n3\r\n4\r\n", {1, 2, 3, 4}},
      {"rest of the last line is skipped", "1 2 3 4 this is a comment 5\n", {1, 2, 3, 4}},
      {"number forms", "1 1. 1.5 -2.5e3\n", {1, 1, 1.5, -2500}},
      {"D and lower-case exponents", "1.0D+00 2d1 .5E-1 +3e0\n", {1, 20, 0.05, 3}},
      {"repeat form", "2*7.5 1 3\n", {7.5, 7.5, 1, 3}},
      {"null between commas leaves target", "1,,3,4\n", {1, -1, 3, 4}},
      {"leading comma is a null value", ",2,3,4\n", {-1, 2, 3, 4}},
      {"n* without value leaves n targets", "2* 3 4\n", {-1, -1, 3, 4}},
      {"slash ends the statement", "1 2 / 3 4\n", {1, 2, -1, -1}},
      {"slash right after a value", "1 2/\n", {1, 2, -1, -1}},
      {"null at the end", "1 2 3,,\n", {1, 2, 3, -1}},
      {"no final newline", "1 2 3 4", {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // The comparison is exact: .5E-1 must give the same double as the literal 0.05.
    EXPECT_EQ(read_four(c.text), c.expected) << c.rule;
  }
}

TEST(DataFileRules, EachStatementStartsOnTheNextLine) {
  // The third read takes 5, finds its line used up and goes on to the next for 6; the 7 stays
  // unread. The first two drop what follows their second value.
  File f = text_file("1 2 ignored 9\n3, 4 / also ignored\n5\n6 7\n");
  double a = 0, b = 0, c = 0, d = 0, e = 0, g = -1;
  ec::datafile::read(f, {&a, &b});
  ec::datafile::read(f, {&c, &d});
  ec::datafile::read(f, {&e, &g});
  EXPECT_EQ(std::vector<double>({a, b, c, d, e, g}), std::vector<double>({1, 2, 3, 4, 5, 6}));
}

TEST(DataFileRules, IntegerTargetsTakeWholeNumbers) {
  // 2*5 fills the last two targets, so four items serve five integers.
  File f = text_file("3 -7 +2 2*5\n");
  std::int32_t i = 0, j = 0, k = 0, l = 0, m = 0;
  ec::datafile::read(f, {&i, &j, &k, &l, &m});
  EXPECT_EQ(std::vector<int>({i, j, k, l, m}), std::vector<int>({3, -7, 2, 5, 5}));
}

// Each malformed text ends the process with its message.
TEST(DataFileRulesDeathTest, MalformedTextEndsTheProcess) {
  struct Case {
    std::string text;
    bool integer_target;
    // A regular expression anchored at both ends, so any further text on stderr fails the case.
    const char* message;
  };
  // The first three texts run out of values; a blank line does not count as one. The integer cases
  // show that 3.0 and 1e2 are refused although their values are whole, and that 9999999999 is
  // refused because it exceeds 2147483647.
  const Case cases[] = {
      {"", false, "^end-of-file during read, unit 42, file test.dat\n$"},
      {"1 2 3\n", false, "^end-of-file during read, unit 42, file test.dat\n$"},
      {"1 2\n\n3\n", false, "^end-of-file during read, unit 42, file test.dat\n$"},
      {"1 2 x 4\n", false, "^input conversion error, unit 42, file test.dat\n$"},
      {"1 2 3e 4\n", false, "^input conversion error, unit 42, file test.dat\n$"},
      {"1 2 nan 4\n", false, "^input conversion error, unit 42, file test.dat\n$"},
      {"1 2 1e999 4\n", false, "^input conversion error, unit 42, file test.dat\n$"},
      {"0*3 1 2 3 4\n", false, "^input conversion error, unit 42, file test.dat\n$"},
      {std::string("1 2 \x01\x02 4\n"), false, "^input conversion error, unit 42, file test.dat\n$"},
      {"3.0\n", true, "^input conversion error, unit 42, file test.dat\n$"},
      {"1e2\n", true, "^input conversion error, unit 42, file test.dat\n$"},
      {"9999999999\n", true, "^input conversion error, unit 42, file test.dat\n$"},
  };
  for (const Case& c : cases) {
    File f = text_file(c.text);
    if (c.integer_target) {
      std::int32_t n = 0;
      // The read runs in a child process, so its exit does not end the loop.
      EXPECT_EXIT(ec::datafile::read(f, {&n}), testing::ExitedWithCode(2), c.message) << c.text;
    } else {
      double v[4];
      EXPECT_EXIT(ec::datafile::read(f, {&v[0], &v[1], &v[2], &v[3]}), testing::ExitedWithCode(2), c.message)
          << c.text;
    }
  }
}

TEST(DataFileRulesDeathTest, MissingFileOrDirectoryIsNotFound) {
  ectest::TempDir dir;
  EXPECT_EXIT(ec::datafile::open("komdat.dat", 10), testing::ExitedWithCode(2),
              "^file not found, unit 10, file komdat.dat\n$");
  // On Linux a directory can be opened for reading and fails only at the first read, so a
  // successful open does not prove that there is a file. The name given to open() is relative, so
  // this case meets the directory only while dir.path is the current directory.
  std::filesystem::create_directory(dir.path / "ITVSCAN.dat");
  EXPECT_EXIT(ec::datafile::open("ITVSCAN.dat", 20), testing::ExitedWithCode(2),
              "^file not found, unit 20, file ITVSCAN.dat\n$");
}

}  // namespace
