/*
 * Runs a program as a child process and collects its exit status, standard output and standard
 * error, and splits such output into lines and numbers. The streams are temporary files rather
 * than pipes, so a child that writes a lot cannot block while the parent waits for it. The parent
 * fills and rewinds the input file before the fork, and reads the two output files after the child
 * has ended.
 */
#include "tool/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace ectest {

std::string tool_file() {
  if (const char* env = std::getenv("ENGINECYCLE_TOOL")) return env;
  return ENGINECYCLE_TOOL;
}

ToolRun run_tool(const std::vector<std::string>& args, const std::string& input) {
  return run_program(tool_file(), args, input);
}

ToolRun run_program(const std::string& tool, const std::vector<std::string>& args, const std::string& input) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!in || !out || !err) throw std::runtime_error("cannot create temporary files");
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  std::rewind(in);

  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The descriptors share their file offset with the parent's, so the child starts reading at
    // the rewound position.
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    execv(tool.c_str(), argv.data());
    // Reached when execv fails; _exit leaves without running the test program's exit handlers or
    // flushing its copied buffers.
    _exit(127);
  }
  const int wstatus = wait_for_child(pid);
  ToolRun run;
  run.exited = WIFEXITED(wstatus);
  run.status = run.exited ? WEXITSTATUS(wstatus) : -1;
  run.out = read_all(out);
  run.err = read_all(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return run;
}

std::vector<double> csv_numbers(const std::string& line) {
  std::vector<double> values;
  std::stringstream fields(line);
  for (std::string field; std::getline(fields, field, ',');) {
    char* end = nullptr;
    values.push_back(std::strtod(field.c_str(), &end));
    // An empty field or one with trailing text throws, so a malformed row cannot pass as a number.
    if (end == field.c_str() || *end != '\0') throw std::runtime_error("not a number: " + field);
  }
  return values;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace ectest
