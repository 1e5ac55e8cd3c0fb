// The model's entry list looked up in a library: a library without one of
// the entries is refused naming the first missing one.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/library.h"
#include "support/error_of.h"

namespace {

using namespace ec::model;

int stand_in(const double*, void*, double*) { return 0; }

TEST(ModelLibrary, EveryEntryIsBoundAndTheFirstMissingOneIsNamed) {
  const Library all = resolve_library([](std::string_view) { return &stand_in; });
  EXPECT_EQ(all.th_PT.fn, &stand_in);
  EXPECT_EQ(all.kvo_tfimax.fn, &stand_in);
  const auto without = [](std::string_view a, std::string_view b) {
    return [a, b](std::string_view name) -> EntryFn { return name == a || name == b ? nullptr : &stand_in; };
  };
  EXPECT_EQ(ec::test::error_of([&] { resolve_library(without("kvo_rohr", "zz")); }),
            "the library does not export kvo_rohr");
  // the first in the model's order of its entries: th_PT before kvo_valve
  EXPECT_EQ(ec::test::error_of([&] { resolve_library(without("kvo_valve", "th_PT")); }),
            "the library does not export th_PT");
}

}  // namespace
