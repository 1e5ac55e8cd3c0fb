// Value types shared by the entry points and their workers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ec {

// An argument vector of an entry point, held by value.
template <std::size_t N>
using Vec = std::array<double, N>;

// A coefficient defined at single precision, widened to double for the
// arithmetic: sp(0.131438f) is exactly 0.1314380019903183.
constexpr double sp(float literal) { return static_cast<double>(literal); }

// Truncation toward zero to a 32-bit signed integer. NaN, infinities and
// values outside the 32-bit range give INT32_MIN, the value the x86
// conversion instruction produces for them, without undefined behaviour.
constexpr std::int32_t to_int32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace ec
