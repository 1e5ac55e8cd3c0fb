// What one run of `enginecycle simulate` left for the map: its summary file,
// how the process ended, and the record of both kept in the map's output
// directory, which makes a map resumable.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace ec::map {

using tool::ChildEnd;

// The summary JSON object of a settled (or unsettled) run. Values are kept
// as their text: numbers exactly as written (shortest round-trip form),
// true/false, strings unquoted, null as "". Nested objects and arrays other
// than "reasons" are skipped.
struct Summary {
  std::map<std::string, std::string> values;
  std::vector<std::string> reasons;
};

// The summary in `path`; empty when the file is missing or not one JSON object.
std::optional<Summary> read_summary(const std::filesystem::path& path);
std::optional<Summary> parse_summary(const std::string& text);

// A number of the summary; NaN when the key is missing, null or not a number.
double number(const Summary& s, const std::string& key);

enum class Outcome { valid, invalid, unsettled, failed, crashed, timed_out, not_started };

std::string outcome_name(Outcome o);

struct RunRecord {
  Outcome outcome = Outcome::not_started;
  int exit_status = -1;     // exit status, or the signal number when crashed
  double elapsed_s = 0;     // wall time of the child process
  std::vector<std::string> reasons;  // why it is not valid: the summary's, or how the run failed
  std::optional<Summary> summary;
};

// The record of a run that ended as `end`, with the summary it wrote (if
// any) and the last line of its standard error for failures.
RunRecord record_of(const ChildEnd& end, std::optional<Summary> summary, const std::string& stderr_text,
                    double timeout_s);

// Files of one run in the map's point directory, named after a hash of its
// inputs: NAME.key (the inputs as text), NAME.json (the summary), NAME.log
// (standard error), NAME.run (the record, written last: the outcome, the
// summary it was made from, and a closing check line over the key text and
// the lines before; a run file without a matching check is no record).
struct PointFiles {
  std::filesystem::path key, summary, log, run;
};

PointFiles point_files(const std::filesystem::path& dir, const std::string& key_text);

// Where the child writes its summary and standard error until it ends:
// names of this process's own, so that two processes running the same
// inputs at once do not write into each other's files.
PointFiles partial_files(const PointFiles& files);

// The record kept with the same key text; empty when there is none, it
// cannot be read, or it is not whole (its check line missing or wrong, its
// summary not agreeing with its exit status).
std::optional<RunRecord> read_record(const PointFiles& files, const std::string& key_text);

// False for a record that ended by something other than its inputs (a time
// limit, a signal the map did not send, a process that did not start or
// that exited without the summary its status promised): worth running
// again.
bool reusable(const RunRecord& record);

// The record kept from an earlier run with the same key text, when it is
// reusable.
std::optional<RunRecord> reuse(const PointFiles& files, const std::string& key_text);

// Removes what a child left in its partial files.
void discard(const PointFiles& partial);

// Keeps `record` and its key text, moving the child's files from
// `partial` into place; every file is renamed into place whole, the run
// file last, so that a run cut short leaves no record.
bool keep(const PointFiles& files, const PointFiles& partial, const std::string& key_text, const RunRecord& record);

}  // namespace ec::map
