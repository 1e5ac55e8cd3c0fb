/*
 * Runs a function in a forked child and reports how it ended and what it printed. Two temporary
 * files catch the output, which the parent reads after the child has ended. A mark printed last
 * tells a full return from an early exit.
 */
#include "robustness/isolated.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/process.h"

namespace ectest {

namespace {

constexpr const char* finished_mark = "\n<finished>\n";

}  // namespace

ChildRun run_isolated(const std::function<void()>& body) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) throw std::runtime_error("cannot create temporary files");
  // Empties the stdio buffers, or the child would inherit and print their contents again.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    body();
    std::fputs(finished_mark, stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  const int wstatus = wait_for_child(pid);
  ChildRun run;
  run.exited = WIFEXITED(wstatus);
  run.status = run.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
  run.out = read_all(out);
  run.err = read_all(err);
  std::fclose(out);
  std::fclose(err);
  const std::size_t mark = run.out.rfind(finished_mark);
  run.finished = mark != std::string::npos;
  if (run.finished) run.out.erase(mark);
  return run;
}

}  // namespace ectest
