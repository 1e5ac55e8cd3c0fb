// The Newton-Raphson corrections of kvo_eq are limited to a fall of 90 % of
// each major species (0.9 taken in single precision). Lean mixtures at
// 3500 K start y_H2 far above its root: the first one or two corrections of
// y_H2 would take it below zero and take the limit instead, and every later
// iteration follows from where they left it.
//
// Reference results, bit for bit, from a build without optimisation. With a
// limit of 0.91 or 0.95 each of them changes in its last bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/library.h"

namespace {

struct Inputs {
  double p, T, phi, m, n;
};

struct Case {
  Inputs in;
  double out[14];  // y_H .. y_Ar, moles of fuel per mole of products, status
};

const Case cases[] = {
    {{100000, 3500, 0.01, 4, 1},
     {0x1.20105ap-9, 0x1.315cc2p-3, 0x1.846f4ep-13, 0x1.ce4e127eb20c2p-17,
      0x1.a26456p-10, 0x1.a8289a4f3a1c9p-11, 0x1.a5b54cp-5, 0x1.76f64fbc2183cp-4,
      0x1.667c42e6138ap-16, 0x1.4941db687f255p-13, 0x1.637d8f136c0d8p-1, 0x1.1917ac5272576p-7,
      0x1.fa79112959e5ep-11, 0x0p+0}},
    {{100000, 3500, 0.01, 23, 12},
     {0x1.77d882p-10, 0x1.31a1ccp-3, 0x1.849c2ap-13, 0x1.897ef3af8457ap-18,
      0x1.112f78p-10, 0x1.1efa267a77fa1p-10, 0x1.a64562p-5, 0x1.779fefb68199ep-4,
      0x1.3165f1c886d6bp-17, 0x1.bdee5c98fbc85p-13, 0x1.63cfb2261d882p-1, 0x1.1959b9bd4053dp-7,
      0x1.c8f542bcc9eedp-14, 0x0p+0}},
    {{1e+06, 3500, 0.01, 4, 1},
     {0x1.f8445ap-11, 0x1.dc5ed8p-5, 0x1.f5ab5cp-15, 0x1.bab67c48d4683p-16,
      0x1.650df2p-9, 0x1.2ebe433f26801p-11, 0x1.09842p-4, 0x1.1d2a3dfbc786bp-3,
      0x1.4eb6e4559011p-13, 0x1.ca44f76c1e223p-12, 0x1.7299eb0367ff1p-1, 0x1.27313707ea9e8p-7,
      0x1.09f05f7a9ac89p-10, 0x0p+0}},
};

TEST(KvoEqStepLimit, LeanHighTemperaturePathsBitForBit) {
  for (const Case& c : cases) {
    const Inputs& in = c.in;
    const std::vector<double> out = ectest::library().call("kvo_eq", {in.p, in.T, in.phi, in.m, in.n, 0, 0});
    ASSERT_EQ(out.size(), 14u);
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(std::memcmp(&out[i], &c.out[i], sizeof(double)), 0)
          << "p " << in.p << " T " << in.T << " phi " << in.phi << " C" << in.n << "H" << in.m << ", out[" << i
          << "] = " << std::hexfloat << out[i] << ", expected " << c.out[i];
    }
  }
}

}  // namespace
