#include "child_process.h"

#include <csignal>
#include <cstring>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace ec::tool {

std::size_t processor_count() {
#if defined(__linux__)
  // The processors this process may run on (taskset, cgroups' cpusets).
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
#if !defined(_WIN32)
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<std::size_t>(n);
#endif
  const unsigned n_threads = std::thread::hardware_concurrency();
  return n_threads > 0 ? n_threads : 1;
}

#if !defined(_WIN32)

namespace {

using clock = std::chrono::steady_clock;

double seconds_between(clock::time_point a, clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

sigset_t child_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  return set;
}

// Starts the child with posix_spawnp; the pid, or the error number.
std::pair<int, int> spawn(const ChildSpec& spec) {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, spec.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, spec.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The output files open relative to the parent's directory, then the
  // child moves to its own.
  if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&files, spec.working_dir.c_str());
  // The parent blocks SIGCHLD to wait for it; the child starts unmasked,
  // with default dispositions.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int s : {SIGCHLD, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return {err == 0 ? pid : -1, err};
}

ChildEnd ended_by(int wstatus) {
  ChildEnd end;
  if (WIFEXITED(wstatus)) {
    end.kind = ChildEnd::exited;
    end.code = WEXITSTATUS(wstatus);
  } else {
    end.kind = ChildEnd::signalled;
    end.code = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  }
  return end;
}

int reap(int pid, int options) {
  int wstatus = 0;
  int r;
  while ((r = waitpid(pid, &wstatus, options)) < 0 && errno == EINTR) {
  }
  return r == pid ? wstatus : -1;
}

}  // namespace

ProcessPool::ProcessPool(std::size_t slots) : slots_(slots > 0 ? slots : 1) {
  const sigset_t set = child_signal();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &set, &before);
  unblock_ = !sigismember(&before, SIGCHLD);
}

ProcessPool::~ProcessPool() {
  for (const Running& r : running_) {
    kill(r.pid, SIGKILL);
    reap(r.pid, 0);
  }
  // A pool inside another leaves SIGCHLD blocked for the outer one.
  const sigset_t set = child_signal();
  if (unblock_) sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void ProcessPool::start(std::size_t tag, const ChildSpec& spec) {
  const clock::time_point now = clock::now();
  const auto [pid, err] = spawn(spec);
  if (pid < 0) {
    ChildEnd end;
    end.kind = ChildEnd::not_started;
    end.error = "cannot start " + spec.argv.front() + ": " + std::strerror(err);
    ended_.emplace_back(tag, end);
    return;
  }
  const auto limit = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(spec.timeout_s));
  running_.push_back({pid, tag, now, now + limit, spec.timeout_s > 0});
}

std::vector<std::pair<std::size_t, ChildEnd>> ProcessPool::wait(std::chrono::milliseconds wake) {
  if (ended_.empty() && !running_.empty()) {
    // Sleep until a child ends, the next time limit or the wake-up.
    clock::time_point until = clock::now() + wake;
    for (const Running& r : running_) {
      if (r.limited && r.deadline < until) until = r.deadline;
    }
    const double left = std::max(0.0, seconds_between(clock::now(), until));
    timespec ts{static_cast<time_t>(left), static_cast<long>((left - static_cast<time_t>(left)) * 1e9)};
    const sigset_t set = child_signal();
    sigtimedwait(&set, nullptr, &ts);
  }
  const clock::time_point now = clock::now();
  for (std::size_t i = 0; i < running_.size();) {
    const Running r = running_[i];
    int wstatus = reap(r.pid, WNOHANG);
    ChildEnd end;
    if (wstatus >= 0) {
      end = ended_by(wstatus);
    } else if (r.limited && now >= r.deadline) {
      kill(r.pid, SIGKILL);
      reap(r.pid, 0);
      end.kind = ChildEnd::timed_out;
    } else {
      ++i;
      continue;
    }
    end.elapsed_s = seconds_between(r.start, clock::now());
    ended_.emplace_back(r.tag, end);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return std::exchange(ended_, {});
}

namespace {

volatile std::sig_atomic_t stop_signal_seen = 0;

extern "C" void note_stop_signal(int sig) { stop_signal_seen = sig; }

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

int stop_signal() { return stop_signal_seen; }

bool is_stop_signal(int sig) { return sig == SIGTERM || sig == SIGINT || sig == SIGHUP; }

#else  // Windows: points run as POSIX processes only.

void catch_stop_signals() {}
int stop_signal() { return 0; }
bool is_stop_signal(int) { return false; }

ProcessPool::ProcessPool(std::size_t slots) : slots_(slots > 0 ? slots : 1) {}
ProcessPool::~ProcessPool() = default;

void ProcessPool::start(std::size_t tag, const ChildSpec& spec) {
  ChildEnd end;
  end.error = "cannot start " + spec.argv.front() + ": child processes are not supported on Windows";
  ended_.emplace_back(tag, end);
}

std::vector<std::pair<std::size_t, ChildEnd>> ProcessPool::wait(std::chrono::milliseconds) {
  return std::exchange(ended_, {});
}

#endif

ChildEnd run_child(const ChildSpec& spec) {
  ProcessPool pool(1);
  pool.start(0, spec);
  for (;;) {
    auto ended = pool.wait(std::chrono::milliseconds(1000));
    if (!ended.empty()) return ended.front().second;
  }
}

}  // namespace ec::tool
