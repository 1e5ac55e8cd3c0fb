// The hostile-input sweep: every entry of the catalogue, in a fresh process
// of its own, called with a long deterministic sequence of hostile and
// sensible input vectors, on each set of data files. That process forks the
// workers that make the calls, one per session of 10000 vectors, so each
// session starts from freshly loaded kept state and loads its data files.
//
// Per call it checks: the entry returns 0, nothing is written before or
// after the output vector (guard values; under AddressSanitizer the guards
// are poisoned, so even reading them is reported), the input vector and the
// guards around it are unchanged, and the call returns within a time limit.
// Per process: nothing is printed on stdout or stderr (so no sanitizer
// report), and the process does not die. Each entry runs twice, in two
// fresh processes, and the digests of all outputs must agree; the second
// run passes every 8th vector in the output array itself (the calling
// convention lets input and output be one array), and there the entry may
// change its outputs only.
//
// The one process end the library defines for valid data files, the
// compressor's stop above its map (one line on stderr, non-zero status), is
// accepted from that entry alone: the sweep then records the stop and
// resumes at the next vector in a fresh process.
//
//   enginecycle_sweep [--vectors N] [--edge-vectors N] [--seed S] [--jobs J]
//                     [--timeout SECONDS] [--entry NAME]... [--set NAME]...
//                     [--library FILE] [--data DIR]
//
// DIR holds one subdirectory per set of data files; the set "typical" gets
// N vectors per entry, every other set the edge count. After the catalogue's
// entries comes the pseudo-entry "mixed": all exported entries called in
// turns within one process, so that the kept state they share (the property
// caches and tables of mode 1) is reached from every side.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generate.h"
#include "enginecycle/catalogue.hpp"
#include "enginecycle/enginecycle.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SWEEP_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define SWEEP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define SWEEP_POISON(p, n) ((void)(p), (void)(n))
#define SWEEP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace fs = std::filesystem;

namespace {

using EntryFn = ::enginecycle_entry;

// Entries that may end the process during a call, for inputs the library
// defines that outcome for, and the one line they print then: the
// compressor stops above its map.
struct Stop {
  std::string_view entry;
  std::string_view message_start;
};
constexpr Stop defined_stops[] = {{"kvo_comres", "pressure ratio "}};

// Whether a process end during a call of `entry` that printed `printed` is
// the defined stop.
bool is_defined_stop(std::string_view entry, std::string_view printed) {
  for (const Stop& s : defined_stops) {
    if (s.entry != entry) continue;
    if (s.message_start.empty()) return printed.empty();
    const std::size_t eol = printed.find('\n');
    return printed.rfind(s.message_start, 0) == 0 && eol == printed.size() - 1;
  }
  return false;
}

constexpr std::size_t max_elements = 32;
static_assert([] {
  for (const ec::catalogue::Entry& e : ec::catalogue::entries) {
    if (e.inputs.size() > max_elements) return false;
  }
  return true;
}(), "an entry has more inputs than the shared record holds");
// Vectors run in sessions (sweep::session_length), each in a fresh process
// with fresh kept state: a tracker that took an infinite step variable
// ignores every later call, so one endless sequence would test little
// after its first such value.
using sweep::session_length;
constexpr std::size_t digest_block = 1000;
constexpr std::size_t max_blocks = 1 << 14;

// Shared between the per-entry process and the worker it forks: where the
// worker is, so that a process end can be placed and the vector shown.
struct Shared {
  std::atomic<std::uint64_t> stops;  // defined stops so far, counted by the per-entry process
  std::atomic<std::uint64_t> calls_done;
  std::atomic<std::uint64_t> finite_calls;  // calls whose outputs were all finite
  std::atomic<std::uint64_t> slowest_ns;    // the longest call
  std::atomic<std::uint64_t> slowest_index;
  std::atomic<std::uint64_t> index;
  std::atomic<std::size_t> target;  // which entry, in a mixed run
  std::atomic<int> in_call;
  double in[max_elements];
  std::uint64_t digest[max_blocks];
};

struct Options {
  std::uint64_t vectors = 100000;
  std::uint64_t edge_vectors = 0;  // 0: a fifth of `vectors`
  std::uint64_t seed = 0x5EED0008;
  unsigned jobs = 0;
  double timeout = 60;
  std::uint64_t alias_every = 0;  // every so many vectors, in and out are one array (0: never)
  std::vector<std::string> entries;
  std::vector<std::string> sets;
  std::string library = ENGINECYCLE_LIBRARY;
  std::string data = ENGINECYCLE_SWEEP_DATA;
};

std::string format_vector(const double* v, std::size_t n) {
  std::string s;
  char buf[64];
  for (std::size_t k = 0; k < n; ++k) {
    std::snprintf(buf, sizeof buf, "%s%.17g (%a)", k ? ", " : "", v[k], v[k]);
    s += buf;
  }
  return "[" + s + "]";
}

std::uint64_t fold(std::uint64_t h, std::uint64_t word) { return sweep::mix(h ^ word); }

// ---------------------------------------------------------------- worker

constexpr std::size_t guard = 4;
constexpr std::uint64_t sentinel_bits = 0x7FF4DEADBEEFCAFEULL;  // a signalling NaN

[[noreturn]] void worker_fail(const char* entry, std::uint64_t index, const char* what,
                              const double* in, std::size_t n) {
  std::fprintf(stderr, "%s vector %" PRIu64 ": %s; in = %s\n", entry, index, what,
               format_vector(in, n).c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

bool guards_intact(const double* g) {
  return std::all_of(g, g + guard, [](double d) { return std::bit_cast<std::uint64_t>(d) == sentinel_bits; });
}

Shared* worker_shared = nullptr;

// A process end during a call (the compressor's stop) skips the exit-time
// leak check, which costs more than the rest of a restart, except at every
// 64th stop: the stop path is still checked, and the sweep stays fast.
void on_worker_exit(int status, void*) {
  if (worker_shared->in_call.load() && worker_shared->stops.load() % 64 != 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
}

// One entry the worker calls: its catalogue record, its symbol, how its
// inputs are drawn and the seed of its vectors.
struct Target {
  const ec::catalogue::Entry* info;
  EntryFn fn;
  std::vector<sweep::ElementPlan> plan;
  std::uint64_t seed;
};

// The entry that vector `index` goes to: the only one, or, in a mixed run,
// a new pick every 4 vectors, so that entries sharing kept state (the
// property caches, the loaded tables) take turns in one process.
std::size_t target_of(const std::vector<Target>& targets, std::uint64_t seed, std::uint64_t index) {
  return targets.size() == 1 ? 0 : sweep::mix(seed ^ (index / 4) ^ 0x313ED00000000000ULL) % targets.size();
}

// Runs vectors [from, count). Ends the process with exit(0) after the last,
// so that the sanitizers' exit checks run too.
[[noreturn]] void run_worker(const std::vector<Target>& targets, std::uint64_t seed, std::uint64_t from,
                             std::uint64_t count, std::uint64_t alias_every, Shared* shared) {
  const double sentinel = std::bit_cast<double>(sentinel_bits);
  std::size_t most_in = 0, most_out = 0;
  for (const Target& t : targets) {
    most_in = std::max(most_in, t.info->inputs.size());
    most_out = std::max(most_out, t.info->outputs.size());
  }
  std::vector<double> in_block(most_in + 2 * guard), out_block(std::max(most_in, most_out) + 2 * guard);
  std::vector<double> vector(most_in), previous(most_out);
  double* const in = in_block.data() + guard;
  double* const out = out_block.data() + guard;
  // The second argument is never read: null, a non-canonical address that
  // faults if dereferenced, or poisoned memory.
  alignas(16) static double poisoned_cell[2];
  SWEEP_POISON(poisoned_cell, sizeof poisoned_cell);
  void* const unused_args[] = {nullptr, reinterpret_cast<void*>(0xDEAD000000000000ULL), poisoned_cell};
  worker_shared = shared;
  on_exit(on_worker_exit, nullptr);  // runs before the handlers registered at start-up

  std::size_t last_target = targets.size();
  for (std::uint64_t i = from; i < count; ++i) {
    const std::size_t t = target_of(targets, seed, i);
    const Target& target = targets[t];
    const std::size_t n_in = target.info->inputs.size(), n_out = target.info->outputs.size();
    const char* const name = target.info->name.data();  // catalogue names are literals
    // Carried elements come back from this entry's own previous call only.
    sweep::generate(target.plan, target.seed, i, i > from && last_target == t ? previous.data() : nullptr,
                    vector.data());
    // Aliased: the input lies in the output array, which is as long as the
    // longer of the two vectors; the entry may overwrite only its outputs.
    const bool aliased = alias_every && i % alias_every == 3;
    const std::size_t out_span = aliased ? std::max(n_in, n_out) : n_out;
    std::fill(in_block.begin(), in_block.end(), sentinel);
    std::fill(out_block.begin(), out_block.end(), sentinel);
    std::copy_n(vector.begin(), n_in, aliased ? out : in);
    std::copy_n(vector.begin(), n_in, shared->in);
    shared->target.store(t, std::memory_order_relaxed);
    shared->index.store(i, std::memory_order_relaxed);
    shared->in_call.store(1, std::memory_order_seq_cst);

    SWEEP_POISON(in_block.data(), guard * sizeof(double));
    SWEEP_POISON(in + n_in, guard * sizeof(double));
    SWEEP_POISON(out_block.data(), guard * sizeof(double));
    SWEEP_POISON(out + out_span, guard * sizeof(double));
    const auto started = std::chrono::steady_clock::now();
    const int rc = target.fn(aliased ? out : in, unused_args[i % 3], out);
    const auto took = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
    SWEEP_UNPOISON(in_block.data(), in_block.size() * sizeof(double));
    SWEEP_UNPOISON(out_block.data(), out_block.size() * sizeof(double));

    shared->in_call.store(0, std::memory_order_seq_cst);
    if (rc != 0) worker_fail(name, i, "returned non-zero", vector.data(), n_in);
    if (!aliased && n_in && std::memcmp(in, vector.data(), n_in * sizeof(double)) != 0)
      worker_fail(name, i, "wrote into its input vector", vector.data(), n_in);
    if (aliased && n_in > n_out &&
        std::memcmp(out + n_out, vector.data() + n_out, (n_in - n_out) * sizeof(double)) != 0)
      worker_fail(name, i, "wrote beyond its output count into its own input", vector.data(), n_in);
    if (!guards_intact(in_block.data()) || !guards_intact(in + n_in))
      worker_fail(name, i, "wrote next to its input vector", vector.data(), n_in);
    if (!guards_intact(out_block.data()))
      worker_fail(name, i, "wrote before its output vector", vector.data(), n_in);
    if (!guards_intact(out + out_span))
      worker_fail(name, i, "wrote beyond its output count", vector.data(), n_in);
    // Entries print nothing; stdout and stderr share the capture file.
    std::fflush(stdout);
    struct stat st {};
    if (fstat(2, &st) == 0 && st.st_size != 0)
      worker_fail(name, i, "printed on stdout or stderr", vector.data(), n_in);

    std::uint64_t& h = shared->digest[(i / digest_block) % max_blocks];
    h = fold(h, i);
    for (std::size_t k = 0; k < n_out; ++k) h = fold(h, std::bit_cast<std::uint64_t>(out[k]));
    if (std::all_of(out, out + n_out, [](double v) { return std::isfinite(v); })) {
      shared->finite_calls.fetch_add(1, std::memory_order_relaxed);
    }
    if (took > shared->slowest_ns.load(std::memory_order_relaxed)) {
      shared->slowest_ns.store(took, std::memory_order_relaxed);
      shared->slowest_index.store(i, std::memory_order_relaxed);
    }
    std::copy_n(out, n_out, previous.begin());
    last_target = t;
    shared->calls_done.fetch_add(1, std::memory_order_relaxed);
  }
  std::fflush(stdout);
  std::exit(0);
}

// ------------------------------------------------------ per-entry process

std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The start of what a worker printed. The per-entry process forks a worker
// after every stop, and forking costs in proportion to its memory, so it
// reads into one fixed buffer rather than allocating (under AddressSanitizer
// freed memory is held in quarantine and the process would keep growing).
std::string_view read_text(const std::string& path) {
  static char buffer[8192];
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return {buffer, n > 0 ? static_cast<std::size_t>(n) : 0};
}

// The pseudo-entry that calls every exported entry, interleaved, in one
// process.
constexpr std::string_view mixed = "mixed";

// Runs one entry (or the mixed run) over `count` vectors in the current
// directory and prints its result lines on stdout. Exit status 0 done,
// 1 failure, 4 not exported.
int run_entry(const Options& opt, const std::string& entry, std::uint64_t count) {
  if (entry != mixed && !ec::catalogue::find(entry)) {
    std::printf("fail %s is not in the catalogue\n", entry.c_str());
    return 1;
  }
  void* lib = dlopen(opt.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("fail cannot load %s: %s\n", opt.library.c_str(), dlerror());
    return 1;
  }
  std::vector<Target> targets;
  for (const ec::catalogue::Entry& e : ec::catalogue::entries) {
    if (entry != mixed && e.name != entry) continue;
    const std::string name(e.name);
    auto fn = reinterpret_cast<EntryFn>(dlsym(lib, name.c_str()));
    if (fn) targets.push_back({&e, fn, sweep::plan_for(e), opt.seed ^ sweep::hash_name(e.name)});
  }
  if (targets.empty()) return 4;

  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) {
    std::printf("fail mmap\n");
    return 1;
  }
  new (shared) Shared{};
  const std::string capture = (fs::current_path() / "worker-output").string();

  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, nullptr);

  std::uint64_t from = 0, stops = 0;
  const auto t0 = std::chrono::steady_clock::now();
  while (from < count) {
    const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      sigprocmask(SIG_UNBLOCK, &chld, nullptr);
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
      const std::uint64_t session_end = std::min(count, (from / session_length + 1) * session_length);
      run_worker(targets, opt.seed ^ sweep::hash_name(entry), from, session_end, opt.alias_every, shared);
    }
    close(fd);
    // Wait for the worker; a call that makes no progress within the time
    // limit is a hang.
    int status = 0;
    std::uint64_t seen = shared->calls_done.load();
    auto last_progress = std::chrono::steady_clock::now();
    for (;;) {
      const timespec tick{0, 200 * 1000 * 1000};
      sigtimedwait(&chld, nullptr, &tick);
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      const std::uint64_t now_done = shared->calls_done.load();
      if (now_done != seen) {
        seen = now_done;
        last_progress = std::chrono::steady_clock::now();
      } else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - last_progress).count() >
                 opt.timeout) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        const ec::catalogue::Entry& called = *targets[shared->target.load()].info;
        std::printf("fail %s vector %" PRIu64 ": no return within %.0f s; in = %s\n", called.name.data(),
                    shared->index.load(), opt.timeout, format_vector(shared->in, called.inputs.size()).c_str());
        return 1;
      }
    }
    const bool in_call = shared->in_call.load() != 0;
    const std::uint64_t index = shared->index.load();
    const ec::catalogue::Entry& called = *targets[shared->target.load()].info;
    const std::uint64_t printed = file_size(capture);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in_call && printed == 0) {
      from = std::min(count, (from / session_length + 1) * session_length);
      continue;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && in_call && printed < 4096 &&
        is_defined_stop(called.name, read_text(capture))) {
      // The defined stop: recorded in the digest, then on with a fresh process.
      std::uint64_t& h = shared->digest[(index / digest_block) % max_blocks];
      h = fold(h, index ^ (0x5709ULL << 48) ^ static_cast<std::uint64_t>(WEXITSTATUS(status)));
      ++stops;
      shared->stops.store(stops);
      from = index + 1;
      continue;
    }
    std::string why;
    if (WIFSIGNALED(status)) {
      why = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    } else {
      why = "exit status " + std::to_string(WEXITSTATUS(status));
    }
    std::printf("fail %s: worker ended: %s%s\n", entry.c_str(), why.c_str(),
                in_call ? ", during a call" : "");
    if (in_call) {
      std::printf("fail %s vector %" PRIu64 ": in = %s\n", called.name.data(), index,
                  format_vector(shared->in, called.inputs.size()).c_str());
    }
    if (printed) {
      std::istringstream text{std::string(read_text(capture))};
      int shown = 0;
      for (std::string line; std::getline(text, line) && shown < 40; ++shown) {
        std::printf("fail | %s\n", line.c_str());
      }
    }
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("done %" PRIu64 " %" PRIu64 " %.3f %" PRIu64 " %.6f %" PRIu64 "\n", count, stops, seconds,
              shared->finite_calls.load(), static_cast<double>(shared->slowest_ns.load()) * 1e-9,
              shared->slowest_index.load());
  std::printf("digest");
  for (std::uint64_t b = 0; b < std::min<std::uint64_t>((count + digest_block - 1) / digest_block, max_blocks); ++b) {
    std::printf(" %016" PRIx64, shared->digest[b]);
  }
  std::printf("\n");
  return 0;
}

// ------------------------------------------------------------ supervisor

struct Task {
  std::string entry, set;
  int run = 0;
  std::uint64_t count = 0;
  fs::path dir;
  pid_t pid = -1;
  int out_fd = -1;
  std::string output;
  int status = 0;
};

struct Outcome {
  bool skipped = false, failed = false;
  std::uint64_t stops = 0, count = 0, finite = 0, slowest_index = 0;
  double seconds[2] = {0, 0}, slowest = 0;
  std::string digest[2];
  std::vector<std::string> messages;
};

void copy_set(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    fs::copy(e.path(), to / e.path().filename(), fs::copy_options::recursive);
  }
}

void start(Task& t, const Options& opt, const std::string& self) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  t.pid = fork();
  if (t.pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    if (chdir(t.dir.c_str()) != 0) std::_Exit(1);
    const std::string count = std::to_string(t.count), seed = std::to_string(opt.seed),
                      timeout = std::to_string(opt.timeout);
    // The second run passes every 8th vector in the output array itself;
    // the two runs must still agree.
    const char* alias = t.run == 1 ? "8" : "0";
    execl(self.c_str(), self.c_str(), "--child", t.entry.c_str(), count.c_str(), "--seed", seed.c_str(),
          "--timeout", timeout.c_str(), "--library", opt.library.c_str(), "--alias", alias,
          static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  close(fds[1]);
  t.out_fd = fds[0];
}

std::vector<std::string> split_words(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> w;
  for (std::string x; s >> x;) w.push_back(x);
  return w;
}

// The processors this process may run on (CI may pin it to a few).
unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int supervise(const Options& opt, const std::string& self) {
  std::vector<std::string> sets;
  for (const fs::directory_entry& e : fs::directory_iterator(opt.data)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory() && (opt.sets.empty() || std::find(opt.sets.begin(), opt.sets.end(), name) != opt.sets.end())) {
      sets.push_back(name);
    }
  }
  std::sort(sets.begin(), sets.end());
  std::stable_partition(sets.begin(), sets.end(), [](const std::string& s) { return s == "typical"; });
  std::vector<std::string> entries = opt.entries;
  if (entries.empty()) {
    for (const ec::catalogue::Entry& e : ec::catalogue::entries) entries.emplace_back(e.name);
    entries.emplace_back(mixed);
  }
  const std::uint64_t edge = opt.edge_vectors ? opt.edge_vectors : std::max<std::uint64_t>(1, opt.vectors / 5);

  char pattern[] = "/tmp/enginecycle-sweep-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;

  std::vector<Task> tasks;
  for (const std::string& e : entries) {
    for (const std::string& s : sets) {
      for (int run = 0; run < 2; ++run) {
        Task t;
        t.entry = e;
        t.set = s;
        t.run = run;
        t.count = s == "typical" ? opt.vectors : edge;
        t.dir = root / (e + "-" + s + "-" + std::to_string(run));
        copy_set(fs::path(opt.data) / s, t.dir);
        tasks.push_back(std::move(t));
      }
    }
  }

  const unsigned jobs = opt.jobs ? opt.jobs : usable_cpus();
  std::printf("sweep: %zu entries, data sets:", entries.size());
  for (const std::string& s : sets) std::printf(" %s", s.c_str());
  std::printf("; %" PRIu64 " vectors per entry on typical, %" PRIu64 " on the others; seed %" PRIu64
              "; two runs each; %u jobs\n",
              opt.vectors, edge, opt.seed, jobs);
  std::fflush(stdout);

  const auto t0 = std::chrono::steady_clock::now();
  std::size_t next = 0, running = 0;
  std::map<pid_t, std::size_t> by_pid;
  std::map<std::pair<std::string, std::string>, Outcome> outcomes;
  while (next < tasks.size() || running) {
    while (running < jobs && next < tasks.size()) {
      start(tasks[next], opt, self);
      by_pid[tasks[next].pid] = next;
      ++next;
      ++running;
    }
    // A child prints only its few result lines, well within a pipe's
    // buffer, so its output is read once it has ended.
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) break;
    auto it = by_pid.find(pid);
    if (it == by_pid.end()) continue;
    Task& t = tasks[it->second];
    char buf[4096];
    for (ssize_t n; (n = read(t.out_fd, buf, sizeof buf)) > 0;) t.output.append(buf, static_cast<std::size_t>(n));
    close(t.out_fd);
    t.status = status;
    by_pid.erase(it);
    --running;

    Outcome& o = outcomes[{t.entry, t.set}];
    o.count = t.count;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4) {
      o.skipped = true;
      continue;
    }
    std::istringstream lines(t.output);
    bool done = false;
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> w = split_words(line);
      if (w.empty()) continue;
      if (w[0] == "done" && w.size() == 7) {
        done = true;
        o.stops = std::stoull(w[2]);
        o.finite = std::stoull(w[4]);
        if (std::stod(w[5]) > o.slowest) {
          o.slowest = std::stod(w[5]);
          o.slowest_index = std::stoull(w[6]);
        }
        o.seconds[t.run] = std::stod(w[3]);
      } else if (w[0] == "digest") {
        o.digest[t.run] = line;
      } else if (w[0] == "fail") {
        o.messages.push_back("run " + std::to_string(t.run + 1) + ": " + line.substr(5));
      }
    }
    if (!done || !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      o.failed = true;
      if (o.messages.empty()) o.messages.push_back("run " + std::to_string(t.run + 1) + ": ended without result");
    }
  }

  int failures = 0;
  // finite: the share of calls whose outputs were all finite numbers;
  // slowest: the longest single call of the two runs, in milliseconds.
  std::printf("\n%-12s %-10s %9s %6s %7s %9s %9s %9s  %s\n", "entry", "data", "vectors", "stops", "finite",
              "run 1 s", "run 2 s", "slowest", "result");
  for (const std::string& e : entries) {
    for (const std::string& s : sets) {
      Outcome& o = outcomes[{e, s}];
      if (o.skipped) {
        std::printf("%-12s %-10s %9s %6s %7s %9s %9s %9s  SKIPPED: not exported by the library yet\n",
                    e.c_str(), s.c_str(), "-", "-", "-", "-", "-", "-");
        continue;
      }
      if (!o.failed && o.digest[0] != o.digest[1]) {
        o.failed = true;
        const std::vector<std::string> a = split_words(o.digest[0]), b = split_words(o.digest[1]);
        std::size_t k = 1;
        while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
        o.messages.push_back("the two runs differ (the second passes every 8th vector in its output array), "
                             "first in vectors " + std::to_string((k - 1) * digest_block) + " to " +
                             std::to_string(k * digest_block - 1));
      }
      const double finite = o.count > o.stops ? 100.0 * static_cast<double>(o.finite) /
                                                    static_cast<double>(o.count - o.stops) : 0.0;
      std::printf("%-12s %-10s %9" PRIu64 " %6" PRIu64 " %6.1f%% %9.2f %9.2f %7.2fms  %s\n", e.c_str(),
                  s.c_str(), o.count, o.stops, finite, o.seconds[0], o.seconds[1], o.slowest * 1e3,
                  o.failed ? "FAILED" : "ok");
      for (const std::string& m : o.messages) std::printf("    %s\n", m.c_str());
      failures += o.failed;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("\nsweep: %d failed, %.1f s\n", failures, seconds);
  std::error_code ec;
  fs::remove_all(root, ec);
  return failures ? 1 : 0;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: enginecycle_sweep [--vectors N] [--edge-vectors N] [--seed S] [--jobs J]\n"
               "                         [--timeout SECONDS] [--entry NAME]... [--set NAME]...\n"
               "                         [--library FILE] [--data DIR]\n");
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string child_entry;
  std::uint64_t child_count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--vectors") opt.vectors = std::stoull(value());
    else if (a == "--edge-vectors") opt.edge_vectors = std::stoull(value());
    else if (a == "--seed") opt.seed = std::stoull(value());
    else if (a == "--jobs") opt.jobs = static_cast<unsigned>(std::stoul(value()));
    else if (a == "--timeout") opt.timeout = std::stod(value());
    else if (a == "--entry") opt.entries.push_back(value());
    else if (a == "--alias") opt.alias_every = std::stoull(value());
    else if (a == "--set") opt.sets.push_back(value());
    else if (a == "--library") opt.library = value();
    else if (a == "--data") opt.data = value();
    else if (a == "--child") {
      child_entry = value();
      child_count = std::stoull(value());
    } else usage();
  }
  if (!child_entry.empty()) return run_entry(opt, child_entry, child_count);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  return supervise(opt, self);
}
