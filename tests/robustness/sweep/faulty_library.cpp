// A library whose entries each commit one fault the sweep must report. It
// borrows the catalogue's names and counts; only the sweep's own test
// loads it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#define FAULTY extern "C" __attribute__((visibility("default"))) int

namespace {
int calls = 0;
}

// Writes one element past its 14 outputs.
FAULTY th_PT(const double*, void*, double* out) {
  for (int k = 0; k <= 14; ++k) out[k] = 1.0;
  return 0;
}

// Overwrites its input vector when the mass is not a number.
FAULTY th_mEV(const double* in, void*, double* out) {
  if (std::isnan(in[0])) const_cast<double*>(in)[0] = 0.0;
  out[0] = out[1] = out[2] = 0.0;
  return 0;
}

// Returns non-zero for negative temperatures.
FAULTY Thdyp(const double* in, void*, double* out) {
  for (int k = 0; k < 7; ++k) out[k] = in[1];
  return in[1] < 0 ? 1 : 0;
}

// Dereferences its second argument.
FAULTY kvo_ffmax(const double* in, void* unused, double* out) {
  out[0] = in[0] > 1e300 ? *static_cast<double*>(unused) : in[1];
  return 0;
}

// Crashes on an infinite temperature.
FAULTY kvo_eq(const double* in, void*, double* out) {
  if (std::isinf(in[1])) std::abort();
  for (int k = 0; k < 14; ++k) out[k] = 0;
  return 0;
}

// Never returns for a hugely negative temperature.
FAULTY kvo_tfimax(const double* in, void*, double* out) {
  while (in[2] < -1e9) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  out[0] = out[1] = 0;
  return 0;
}

// Depends on where the process's memory lies, so two runs differ.
FAULTY kvo_pfimax(const double*, void*, double* out) {
  out[0] = static_cast<double>(reinterpret_cast<std::uintptr_t>(&calls) & 0xFFFFF000);
  out[1] = ++calls;
  return 0;
}

// Prints a message.
FAULTY kvo_mip(const double* in, void*, double* out) {
  if (in[0] == 0) std::fprintf(stderr, "warning: zero angle\n");
  out[0] = 0;
  return 0;
}

// Ends the process like the compressor stop; allowed for this entry.
FAULTY kvo_comres(const double* in, void*, double* out) {
  if (in[1] / in[0] > 4.5) {
    std::fprintf(stderr, "pressure ratio %g above the map\n", in[1] / in[0]);
    std::exit(2);
  }
  for (int k = 0; k < 8; ++k) out[k] = in[k];
  return 0;
}

// Ends the process where no entry may.
FAULTY kvo_valve(const double* in, void*, double* out) {
  if (in[6] < 0) std::exit(0);
  for (int k = 0; k < 6; ++k) out[k] = 0;
  return 0;
}

// Reads its input after writing its first output, so that it answers
// differently when input and output are one array.
FAULTY kvo_turbin(const double* in, void*, double* out) {
  for (int k = 0; k < 7; ++k) out[k] = 2 * in[0] + k;
  return 0;
}
