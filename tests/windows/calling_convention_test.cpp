// The entry points as a 32-bit Windows host calls them: the three arguments
// pushed right to left and removed by the caller (the C convention), on a
// stack aligned only to the four bytes the platform guarantees.
#include <gtest/gtest.h>

#if defined(_WIN32) && defined(__i386__)

#include <cstdint>
#include <vector>

#include "support/library.h"

namespace {

struct RawCall {
  int result;
  std::uint32_t left_on_stack;  // argument bytes the callee did not remove
};

// Pushes in, unused and out by hand (out first), calls fn with the stack
// pointer lowered by `skew` bytes, and reports how many argument bytes are
// still on the stack after the return: 12 under the C convention, 0 if the
// callee removed them (stdcall).
RawCall raw_call(ectest::EntryFn fn, const double* in, void* unused, double* out, std::uint32_t skew) {
  const std::uint32_t frame[5] = {
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(fn)),
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(in)),
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(unused)),
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(out)), skew};
  RawCall call{};
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "subl 16(%%ebx), %%esp\n\t"
      "movl %%esp, %%edi\n\t"
      "pushl 12(%%ebx)\n\t"
      "pushl 8(%%ebx)\n\t"
      "pushl 4(%%ebx)\n\t"
      "call *(%%ebx)\n\t"
      "movl %%edi, %%ecx\n\t"
      "subl %%esp, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(call.result), "=c"(call.left_on_stack)
      : "b"(frame)
      : "edx", "esi", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7");
  return call;
}

TEST(WindowsCallingConvention, CallerRemovesTheArgumentsAndAnyFourByteAlignmentServes) {
  const std::vector<double> in = {2e5, 800, 0.5, 0};
  const std::vector<double> expected = ectest::library().call("th_PT", in);
  ectest::EntryFn th_pt = ectest::library().entry("th_PT");
  ectest::EntryFn initialize = ectest::library().entry("Initialize");
  ASSERT_TRUE(th_pt && initialize);
  for (std::uint32_t skew : {0u, 4u, 8u, 12u}) {
    std::vector<double> out(expected.size(), -1.0);
    const RawCall call = raw_call(th_pt, in.data(), reinterpret_cast<void*>(0x1), out.data(), skew);
    EXPECT_EQ(call.result, 0) << "skew " << skew;
    EXPECT_EQ(call.left_on_stack, 12u) << "th_PT removed its own arguments, skew " << skew;
    EXPECT_EQ(out, expected) << "skew " << skew;

    const RawCall init = raw_call(initialize, nullptr, nullptr, nullptr, skew);
    EXPECT_EQ(init.result, 0);
    EXPECT_EQ(init.left_on_stack, 12u) << "Initialize removed its own arguments, skew " << skew;
  }
}

}  // namespace

#endif
