// Child processes: the tool's one way of starting a program. The map runs
// each operating point in a process of its own (the library keeps state per
// process), several at a time, each under a time limit; simulate and the map
// draw their plots with gnuplot.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ec::tool {

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program; a name without '/' is looked up in PATH
  std::string stdout_path;        // file that receives standard output ("/dev/null" to drop it)
  std::string stderr_path;        // file that receives standard error
  std::string working_dir;        // directory the child starts in; empty: the parent's
  double timeout_s = 0;           // killed after this long; 0: no limit
};

struct ChildEnd {
  enum Kind { exited, signalled, timed_out, not_started } kind = not_started;
  int code = 0;           // exit status (exited) or signal number (signalled)
  double elapsed_s = 0;   // from the start to the end of the process
  std::string error;      // why it did not start (not_started)
};

// A bounded set of running children. Standard input of every child is
// /dev/null; children start with the signal mask and dispositions of a
// fresh program. Not copyable: it owns the running processes, and kills
// those still running when destroyed.
class ProcessPool {
 public:
  explicit ProcessPool(std::size_t slots);
  ~ProcessPool();
  ProcessPool(const ProcessPool&) = delete;
  ProcessPool& operator=(const ProcessPool&) = delete;

  bool has_room() const { return running_.size() < slots_; }
  bool idle() const { return running_.empty(); }

  // Starts a child; `tag` comes back with its end. A child that cannot be
  // started ends at once (returned by the next wait).
  void start(std::size_t tag, const ChildSpec& spec);

  // Waits until a child ends or `wake` has passed, kills children past their
  // time limit, and returns the children that ended since the last call.
  std::vector<std::pair<std::size_t, ChildEnd>> wait(std::chrono::milliseconds wake);

 private:
  struct Running {
    int pid;
    std::size_t tag;
    std::chrono::steady_clock::time_point start, deadline;
    bool limited;
  };
  std::size_t slots_;
  bool unblock_ = false;  // SIGCHLD was not blocked before this pool
  std::vector<Running> running_;
  std::vector<std::pair<std::size_t, ChildEnd>> ended_;
};

// Runs one child to its end.
ChildEnd run_child(const ChildSpec& spec);

// From now on SIGTERM, SIGINT and SIGHUP only set a flag (and wake a pool's
// wait): the caller ends its children and stops, leaving no half-written
// file. The signal that came, 0 while none has.
void catch_stop_signals();
int stop_signal();

// True for SIGTERM, SIGINT and SIGHUP: a process asked to stop, not a fault.
bool is_stop_signal(int sig);

// Number of processors available to this process.
std::size_t processor_count();

}  // namespace ec::tool
