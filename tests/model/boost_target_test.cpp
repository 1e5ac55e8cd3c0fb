// The boost controller's target over engine speed.
#include <gtest/gtest.h>

#include <string>

#include "model/boost_target.h"
#include "model/config.h"
#include "model/controller.h"
#include "model/error.h"
#include "support/error_of.h"

namespace {

using namespace ec::model;

TEST(BoostTargetTable, ReadsLooksUpBetweenAndHoldsBeyondItsSpeeds) {
  const BoostTargetTable table = read_boost_target_table("rpm 1200 2200 2600; Pa 250000 250000 220000");
  EXPECT_EQ(format_boost_target_table(table), "rpm 1200 2200 2600; Pa 250000 250000 220000");
  const struct {
    double speed, target;
  } cases[] = {{800, 2.5e5}, {1200, 2.5e5}, {1700, 2.5e5}, {2400, 2.35e5}, {2600, 2.2e5}, {3000, 2.2e5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(boost_target(table, c.speed, 1e5), c.target) << c.speed;
  EXPECT_EQ(boost_target(BoostTargetTable{}, 2400, 1.9e5), 1.9e5);

  // The engine's controller aims at the table's target at its speed.
  EngineConfig c;
  apply_setting(c, "boost_target_table", "rpm 1200 2200 2600; Pa 250000 250000 220000");
  apply_setting(c, "speed_rpm", "2400");
  EXPECT_DOUBLE_EQ(boost_controller(c).target, 2.35e5);
  apply_setting(c, "boost_target_table", "none");
  EXPECT_EQ(boost_controller(c).target, c.boost_pressure);
}

TEST(BoostTargetTable, RefusesTablesThatAreNotOneSpeedAxisAndItsPressures) {
  for (const char* text : {"rpm 1200 2200; Pa 250000", "rpm 2200 1200; Pa 250000 250000", "rpm 1200; Pa 900000",
                           "rpm 1200 x; Pa 250000 250000", "Pa 250000; rpm 1200", "rpm 1200; Pa 250000; 3",
                           "rpm 1200 Pa 250000"}) {
    EXPECT_THROW(read_boost_target_table(text), Error) << text;
    EngineConfig c;
    EXPECT_NE(ec::test::error_of([&] { apply_setting(c, "boost_target_table", text); }).find("boost_target_table: "),
              std::string::npos)
        << text;
  }
}

}  // namespace
