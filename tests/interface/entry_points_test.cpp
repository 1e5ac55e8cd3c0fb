// The common calling shape of the exported entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "core/types.h"
#include "support/library.h"

namespace {

using ectest::library;

// Checks what the exported entries share: they are called with an input array, a second pointer
// and an output array, and return 0. Results from call() serve as the reference, and the tests
// then call the raw entry with unusual pointers: null, invalid, or input and output overlapping.
// The conversion of integer inputs is tested directly on ec::to_int32. The comparisons are exact,
// since none of these variations may change a result.
TEST(EntryConvention, IntegerInputsTruncateTowardZeroWithoutUndefinedBehaviour) {
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    std::int32_t out;
  };
  // The limit applies after truncation: 2147483647.9 still fits as 2147483647, while 2147483648.0
  // does not and gives min. NaN, the infinities and values too large either way give min too,
  // where a plain cast would be undefined.
  const Case cases[] = {
      {0.9, 0},         {1.7, 1},          {-0.5, 0},         {-1.7, -1},           {2.0, 2},
      {2147483647.9, 2147483647},          {-2147483648.9, min}, {2147483648.0, min}, {-2147483649.0, min},
      {std::nan(""), min}, {inf, min},     {-inf, min},       {1e308, min},         {-1e308, min},
      {4.9e-324, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ec::to_int32(c.in), c.out) << c.in;
}

TEST(EntryConvention, InitializeAndTerminateDoNothing) {
  const auto lib = ectest::fresh_library();
  // Taken before Initialize is called on this library, so it also shows that th_PT works without
  // it.
  const auto before = lib.call("th_PT", {2e5, 800, 0.5, 0});
  double out[4] = {1, 2, 3, 4};
  // The second round covers Initialize after Terminate, and both being called again.
  for (const char* name : {"Initialize", "Terminate", "Initialize", "Terminate"}) {
    EXPECT_EQ(lib.entry(name)(nullptr, nullptr, nullptr), 0) << name;
    EXPECT_EQ(lib.entry(name)(out, out, out), 0) << name;
  }
  EXPECT_EQ(std::vector<double>(out, out + 4), std::vector<double>({1, 2, 3, 4}));
  EXPECT_EQ(lib.call("th_PT", {2e5, 800, 0.5, 0}), before);
}

TEST(EntryConvention, SecondArgumentIsNeverRead) {
  const double in[4] = {2e5, 800, 0.5, 0};
  double a[14], b[14];
  library().entry("th_PT")(in, nullptr, a);
  // Reading through this pointer would normally crash the test, so a use of the argument would not
  // go unnoticed.
  library().entry("th_PT")(in, reinterpret_cast<void*>(0x1), b);  // not a valid address
  EXPECT_EQ(std::vector<double>(a, a + 14), std::vector<double>(b, b + 14));
}

TEST(EntryConvention, InputAndOutputMayBeTheSameArray) {
  const std::vector<double> separate = library().call("th_PT", {2e5, 800, 0.5, 0});
  std::vector<double> shared = {2e5, 800, 0.5, 0};
  // A shared array must be as long as the longer of the two vectors, here the 14 outputs against 4
  // inputs.
  shared.resize(14, 0);
  EXPECT_EQ(library().entry("th_PT")(shared.data(), nullptr, shared.data()), 0);
  EXPECT_EQ(shared, separate);

  const std::vector<double> mev = library().call("th_mEV", {1, 0.01, 6e5, 1e-3, 0, 0.0667});
  std::vector<double> mev_shared = {1, 0.01, 6e5, 1e-3, 0, 0.0667};
  library().entry("th_mEV")(mev_shared.data(), nullptr, mev_shared.data());
  // Here the output is the shorter one: three results replace the first three of six inputs, so
  // only those are compared.
  EXPECT_EQ(std::vector<double>(mev_shared.begin(), mev_shared.begin() + 3), mev);
}

// The output vector at every offset that overlaps the input, from ending
// at the input's first element to starting at its last, and the same array
// for both: the results are those of separate arrays, bit for bit, and
// nothing outside the output is written. Integer inputs come whole (the
// input may be used where it lies) and to be truncated (it is copied).
TEST(EntryConvention, OverlappingInputAndOutputGiveTheResultsOfSeparateArrays) {
  struct Case {
    const char* entry;
    std::vector<double> in;
  };
  const std::vector<double> burnt = {1e-4, 1e-4, 1e-6, 1e-3, 2e-3, 1e-3, 2e-3, 0.08, 0.12, 0.1, 0.7, 0.008};
  // Puts the 12 burnt values between head and tail: nine values in front give kvo_N_CG its 21
  // inputs, and four behind give th_MEP its 16.
  auto with_burnt = [&](std::vector<double> head, std::vector<double> tail) {
    head.insert(head.end(), burnt.begin(), burnt.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"th_PT", {2e5, 800, 0.5, 0}},
      {"th_PT", {2e5, 800, 0.5, 0.9}},
      {"th_PT", {2e5, 800, 0.5, -0.0}},
      {"kvo_eq", {5e6, 2400, 0.8, 18.7, 10.8, 0, 0}},
      {"kvo_eq", {5e6, 2400, 0.8, 18.7, 10.8, 0, 0.5}},
      {"kvo_N_CG", with_burnt({5e6, 1200, 0.8, 1500, 2500, 10.8, 18.7, 0, 0}, {})},
      {"kvo_N_CG", with_burnt({5e6, 2800, 0.8, 1500, 2500, 10.8, 18.7, 0, 0}, {})},
      {"Thdyp", with_burnt({5e6, 1800}, {})},
      {"th_MEP", with_burnt({}, {0.5, 0.5 * 1.5e6, 0.2, 1500})},
      {"th_MEV2", with_burnt({}, {0.5, 0.5 * 1.5e6, 0.2, 1500})},
  };
  const double sentinel = -12345.678;
  for (const Case& c : cases) {
    const auto* info = ec::catalogue::find(c.entry);
    ASSERT_NE(info, nullptr);
    // Signed counts, because the offsets below start negative; 1 - n_out in an unsigned type would
    // wrap.
    const int n_in = static_cast<int>(info->inputs.size()), n_out = static_cast<int>(info->outputs.size());
    ASSERT_EQ(c.in.size(), info->inputs.size()) << c.entry;
    const std::vector<double> separate = library().call(c.entry, c.in);
    // For th_PT, with 4 inputs and 14 outputs, d runs from -13 to 3.
    for (int d = 1 - n_out; d < n_in; ++d) {
      // Input at `base`, output at base + d, a sentinel everywhere else.
      const int base = n_out + 1;
      // Leaves two spare elements at either end. For th_PT the buffer has 34 elements and base is
      // 15, so the outputs reach from index 2 at the lowest offset to 31 at the highest.
      std::vector<double> buffer(static_cast<std::size_t>(n_in + 2 * n_out + 2), sentinel);
      std::copy(c.in.begin(), c.in.end(), buffer.begin() + base);
      double* in = buffer.data() + base;
      double* out = in + d;
      EXPECT_EQ(library().entry(c.entry)(in, nullptr, out), 0);
      // Compares bytes because == would take -0.0 for 0.0 and would never match a NaN.
      ASSERT_EQ(std::memcmp(out, separate.data(), sizeof(double) * n_out), 0)
          << c.entry << " in[3] " << c.in[3] << ", output at offset " << d;
      for (int k = 0; k < static_cast<int>(buffer.size()); ++k) {
        const bool output = k >= base + d && k < base + d + n_out, input = k >= base && k < base + n_in;
        // Where the two overlap, the element rightly holds a result, so only input elements
        // outside the output must keep their values.
        if (output) continue;
        const double expected = input ? c.in[static_cast<std::size_t>(k - base)] : sentinel;
        EXPECT_EQ(std::memcmp(&buffer[static_cast<std::size_t>(k)], &expected, sizeof expected), 0)
            << c.entry << " offset " << d << " wrote element " << k - base << " of the input's frame";
      }
    }
  }
}

}  // namespace
