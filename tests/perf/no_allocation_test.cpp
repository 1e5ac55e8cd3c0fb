// No entry point allocates once it has been used: after its first use (data
// files read, tables built), 1000 further calls at each representative
// state of the benchmark make no heap allocation.
//
// The global allocation functions of this executable count every
// allocation. The shared library takes operator new from the process, so
// allocations inside it are counted too (checked below).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "states.h"
#include "support/entry_names.h"
#include "support/library.h"
#include "support/tempdir.h"

namespace {

std::atomic<long> allocations{0};

void* counted(std::size_t size) {
  ++allocations;
  return std::malloc(size ? size : 1);
}

void* counted_aligned(std::size_t size, std::align_val_t alignment) {
  ++allocations;
  const std::size_t a = static_cast<std::size_t>(alignment);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new(std::size_t size, std::align_val_t a) {
  if (void* p = counted_aligned(size, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
  if (void* p = counted_aligned(size, a)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(size, a);
}
// Every form above takes its memory from malloc or aligned_alloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kCalls = 1000;

// The data files of the benchmark in a fresh working directory.
struct DataFiles {
  ectest::TempDir dir;
  DataFiles() { ecbench::write_data_files(std::filesystem::path(ENGINECYCLE_SOURCE_DIR) / "examples", dir.path); }
};

ecbench::Lookup lookup_in(const ectest::Library& lib) {
  return [&lib](std::string_view name) { return lib.find(std::string(name)); };
}

// The counter sees allocations made inside the shared library: reading a
// valve scan at the first call goes through std::string. A library copy of
// its own makes this call the first whatever ran before.
TEST(NoAllocation, CounterSeesAllocationsInsideTheLibrary) {
  DataFiles data;
  const ectest::Library lib = ectest::fresh_library();
  const ecbench::EntryFn fn = lib.entry("kvo_valai");
  ASSERT_NE(fn, nullptr);
  const double in[1] = {100};
  double out[1] = {0};
  const long before = allocations;
  fn(in, nullptr, out);
  EXPECT_GT(allocations - before, 0);
  EXPECT_GT(out[0], 0);
}

class NoAllocation : public testing::TestWithParam<std::string> {};

TEST_P(NoAllocation, ThousandCallsPerStateAfterFirstUse) {
  const std::string entry = GetParam();
  DataFiles data;
  const ectest::Library& lib = ectest::library();
  ASSERT_NE(lib.find(entry), nullptr) << entry << " is not exported";
  ASSERT_TRUE(ecbench::data_files_present(entry, data.dir.path)) << entry << " lacks its data files";

  std::vector<ecbench::State> states;
  for (ecbench::State& s : ecbench::representative_states(lookup_in(lib))) {
    if (s.entry == entry) states.push_back(std::move(s));
  }
  ASSERT_FALSE(states.empty()) << "no representative state of " << entry;

  const ecbench::EntryFn fn = lib.find(entry);
  for (const ecbench::State& s : states) {
    ecbench::Calls calls(s);
    std::vector<double> out(s.outputs + 1);
    // First use: data files, tables, caches; one pass through the state.
    for (std::size_t i = 0; i < s.calls(); ++i) fn(calls.next(), nullptr, out.data());
    const long before = allocations;
    for (int i = 0; i < kCalls; ++i) fn(calls.next(), nullptr, out.data());
    EXPECT_EQ(allocations - before, 0) << s.label();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, NoAllocation, testing::ValuesIn(ectest::entry_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
