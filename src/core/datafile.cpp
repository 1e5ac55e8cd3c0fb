/*
 * Turns a failure returned by load or read_statement into the end of the process, so control comes
 * back to the caller only after success.
 */
#include "core/datafile.h"

#include "core/fatal.h"

namespace ec::datafile {

void fail(const Error& e) { end_process(message(e)); }

void fail(const File& file, std::string_view what) { fail(error(file, what)); }

File open(std::string_view name, int unit) {
  File file;
  if (const auto e = load(name, unit, file)) fail(*e);
  return file;
}

void read(File& file, std::initializer_list<Target> targets) {
  if (const auto e = read_statement(file, targets)) fail(*e);
}

}  // namespace ec::datafile
