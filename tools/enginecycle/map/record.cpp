#include "record.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>
#endif

#include "file_text.h"
#include "values.h"

namespace ec::map {

namespace fs = std::filesystem;

namespace {

// A reader of one flat JSON object.
struct Json {
  std::string_view text;
  std::size_t at = 0;

  void blank() {
    while (at < text.size() && std::strchr(" \t\r\n", text[at])) ++at;
  }
  bool take(char c) {
    blank();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string s;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c == '\\' && at < text.size()) {
        c = text[at++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            // Only the control characters the tool escapes come as \u.
            const std::string hex(text.substr(at, 4));
            at += 4;
            c = static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
            break;
          }
          default: break;  // \" \\ \/
        }
      }
      s += c;
    }
    if (at >= text.size()) return std::nullopt;
    ++at;
    return s;
  }
  // Skips any value (nested objects and arrays included); false on a fault.
  bool skip() {
    blank();
    if (at >= text.size()) return false;
    if (text[at] == '"') return string().has_value();
    if (text[at] == '{' || text[at] == '[') {
      const char close = text[at] == '{' ? '}' : ']';
      ++at;
      if (take(close)) return true;
      do {
        if (close == '}' && !(string() && take(':'))) return false;
        if (!skip()) return false;
      } while (take(','));
      return take(close);
    }
    scalar();
    return true;
  }
  // A number, true, false or null, as written.
  std::string scalar() {
    blank();
    const std::size_t start = at;
    while (at < text.size() && !std::strchr(",}] \t\r\n", text[at])) ++at;
    return std::string(text.substr(start, at - start));
  }
};

std::string signal_name(int sig) {
#if !defined(_WIN32)
  if (const char* d = strsignal(sig)) return std::to_string(sig) + " (" + d + ")";
#endif
  return std::to_string(sig);
}

std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  return last;
}

// FNV-1a, 64 bits, as 16 hexadecimal digits.
std::string hash_name(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A summary's settled and valid flags as the exit status tells them:
// 0 settled and valid, 3 settled and not valid, 4 not settled. A summary
// without them (`{}`, one cut short) is no result.
std::string flag(const Summary& s, const std::string& key) {
  const auto it = s.values.find(key);
  return it == s.values.end() ? "missing" : it->second;
}

bool agrees(const Summary& s, int code) {
  const std::string settled = flag(s, "settled"), valid = flag(s, "valid");
  if (code == 0) return settled == "true" && valid == "true";
  if (code == 3) return settled == "true" && valid == "false";
  return settled == "false" && (valid == "true" || valid == "false");
}

// The closing line of a run file: a hash of the key text and the lines
// before, so that a record cut short, or one kept for other inputs, is not
// taken for a result.
std::string check_line(const std::string& key_text, const std::string& body) {
  return "check " + hash_name(key_text + '\0' + body) + "\n";
}

constexpr Outcome outcomes[] = {Outcome::valid,   Outcome::invalid,   Outcome::unsettled,  Outcome::failed,
                                Outcome::crashed, Outcome::timed_out, Outcome::not_started};

}  // namespace

std::optional<Summary> read_summary(const fs::path& path) { return parse_summary(tool::file_text(path)); }

std::optional<Summary> parse_summary(const std::string& text) {
  Json j{text};
  if (!j.take('{')) return std::nullopt;
  Summary s;
  if (j.take('}')) return s;
  do {
    const std::optional<std::string> key = j.string();
    if (!key || !j.take(':')) return std::nullopt;
    j.blank();
    if (j.at >= text.size()) return std::nullopt;
    const char c = text[j.at];
    if (*key == "reasons" && c == '[') {
      ++j.at;
      if (!j.take(']')) {
        do {
          const std::optional<std::string> r = j.string();
          if (!r) return std::nullopt;
          s.reasons.push_back(*r);
        } while (j.take(','));
        if (!j.take(']')) return std::nullopt;
      }
    } else if (c == '"') {
      const std::optional<std::string> v = j.string();
      if (!v) return std::nullopt;
      s.values[*key] = *v;
    } else if (c == '{' || c == '[') {
      if (!j.skip()) return std::nullopt;
    } else {
      const std::string v = j.scalar();
      s.values[*key] = v == "null" ? "" : v;
    }
  } while (j.take(','));
  if (!j.take('}')) return std::nullopt;
  return s;
}

double number(const Summary& s, const std::string& key) {
  const auto it = s.values.find(key);
  if (it == s.values.end()) return NAN;
  return tool::parse_number(it->second).value_or(NAN);
}

std::string outcome_name(Outcome o) {
  switch (o) {
    case Outcome::valid: return "valid";
    case Outcome::invalid: return "invalid";
    case Outcome::unsettled: return "unsettled";
    case Outcome::failed: return "failed";
    case Outcome::crashed: return "crashed";
    case Outcome::timed_out: return "timed_out";
    case Outcome::not_started: return "not_started";
  }
  return "failed";
}

RunRecord record_of(const ChildEnd& end, std::optional<Summary> summary, const std::string& stderr_text,
                    double timeout_s) {
  RunRecord r;
  r.elapsed_s = end.elapsed_s;
  r.exit_status = end.code;
  const std::string said = last_line(stderr_text);
  const auto failure = [&](Outcome o, std::string why) {
    r.outcome = o;
    if (!said.empty()) why += ": " + said;
    r.reasons = {why};
    return r;
  };
  switch (end.kind) {
    case ChildEnd::not_started:
      r.outcome = Outcome::not_started;
      r.reasons = {end.error};
      return r;
    case ChildEnd::timed_out:
      r.outcome = Outcome::timed_out;
      r.reasons = {"no result within the time limit of " + tool::format_number(timeout_s) + " s"};
      return r;
    case ChildEnd::signalled: return failure(Outcome::crashed, "ended by signal " + signal_name(end.code));
    case ChildEnd::exited: break;
  }
  const bool with_summary = end.code == 0 || end.code == 3 || end.code == 4;
  if (!with_summary) return failure(Outcome::failed, "simulate ended with status " + std::to_string(end.code));
  if (!summary) return failure(Outcome::failed, "simulate ended with status " + std::to_string(end.code) +
                                                    " but wrote no readable summary");
  if (!agrees(*summary, end.code)) {
    return failure(Outcome::failed, "simulate ended with status " + std::to_string(end.code) +
                                        " but its summary says otherwise (settled " + flag(*summary, "settled") +
                                        ", valid " + flag(*summary, "valid") + ")");
  }
  r.reasons = summary->reasons;
  r.summary = std::move(summary);
  if (end.code == 0) {
    r.outcome = Outcome::valid;
  } else if (end.code == 3) {
    r.outcome = Outcome::invalid;
    if (r.reasons.empty()) r.reasons = {"invalid"};
  } else {
    r.outcome = Outcome::unsettled;
    if (r.reasons.empty()) r.reasons = {"not settled"};
  }
  return r;
}

PointFiles point_files(const fs::path& dir, const std::string& key_text) {
  const fs::path base = dir / hash_name(key_text);
  return {fs::path(base).concat(".key"), fs::path(base).concat(".json"), fs::path(base).concat(".log"),
          fs::path(base).concat(".run")};
}

PointFiles partial_files(const PointFiles& files) {
#if defined(_WIN32)
  const std::string tag = ".part";
#else
  const std::string tag = "." + std::to_string(getpid()) + ".part";
#endif
  const auto with_tag = [&](const fs::path& p) { return fs::path(p).concat(tag); };
  return {with_tag(files.key), with_tag(files.summary), with_tag(files.log), with_tag(files.run)};
}

bool reusable(const RunRecord& r) {
  switch (r.outcome) {
    case Outcome::valid:
    case Outcome::invalid:
    case Outcome::unsettled: return true;
    // A process that exited as if with a summary but left none readable
    // (a disk full, a file removed under it) says nothing of its inputs.
    case Outcome::failed: return r.exit_status != 0 && r.exit_status != 3 && r.exit_status != 4;
    // A signal the map did not send (a kill from outside, the system out
    // of memory) or a time limit: worth running again.
    case Outcome::crashed:
    case Outcome::timed_out:
    case Outcome::not_started: return false;
  }
  return false;
}

std::optional<RunRecord> reuse(const PointFiles& files, const std::string& key_text) {
  std::optional<RunRecord> r = read_record(files, key_text);
  if (r && !reusable(*r)) return std::nullopt;
  return r;
}

std::optional<RunRecord> read_record(const PointFiles& files, const std::string& key_text) {
  if (!fs::exists(files.run) || tool::file_text(files.key) != key_text) return std::nullopt;
  const std::string text = tool::file_text(files.run);
  const std::size_t last = text.size() < 2 ? std::string::npos : text.rfind("\ncheck ", text.size() - 2);
  if (last == std::string::npos) return std::nullopt;
  const std::string body = text.substr(0, last + 1);
  if (text.substr(last + 1) != check_line(key_text, body)) return std::nullopt;
  RunRecord r;
  bool named = false;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at);
    const std::string line = body.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "outcome") {
      for (const Outcome o : outcomes) {
        if (outcome_name(o) == rest) {
          r.outcome = o;
          named = true;
        }
      }
    } else if (word == "exit") {
      r.exit_status = std::atoi(rest.c_str());
    } else if (word == "elapsed") {
      r.elapsed_s = tool::parse_number(rest).value_or(0);
    } else if (word == "reason") {
      r.reasons.push_back(rest);
    } else if (word == "summary") {
      // The summary's bytes follow, then a line end.
      const std::size_t bytes = std::strtoull(rest.c_str(), nullptr, 10);
      if (bytes >= body.size() - at) return std::nullopt;
      r.summary = parse_summary(body.substr(at, bytes));
      if (!r.summary) return std::nullopt;
      at += bytes + 1;
    }
  }
  if (!named) return std::nullopt;
  const bool with_summary =
      r.outcome == Outcome::valid || r.outcome == Outcome::invalid || r.outcome == Outcome::unsettled;
  if (with_summary != r.summary.has_value()) return std::nullopt;
  if (with_summary && !agrees(*r.summary, r.exit_status)) return std::nullopt;
  return r;
}

void discard(const PointFiles& partial) {
  std::error_code ec;
  for (const fs::path& p : {partial.key, partial.summary, partial.log, partial.run}) fs::remove(p, ec);
}

bool keep(const PointFiles& files, const PointFiles& partial, const std::string& key_text, const RunRecord& record) {
  std::error_code ec;
  if (!(std::ofstream(partial.key, std::ios::binary) << key_text)) return false;
  fs::rename(partial.key, files.key, ec);
  if (ec) return false;
  // The record holds the summary it was made from; NAME.json is a copy of
  // it to read, and the log is kept as the child left it.
  const std::string summary_text = record.summary ? tool::file_text(partial.summary) : std::string();
  if (record.summary && !parse_summary(summary_text)) return false;
  fs::rename(partial.summary, files.summary, ec);
  if (ec) fs::remove(files.summary, ec);
  fs::rename(partial.log, files.log, ec);
  std::ostringstream body;
  body << "outcome " << outcome_name(record.outcome) << "\nexit " << record.exit_status << "\nelapsed "
       << tool::format_number(record.elapsed_s) << "\n";
  for (const std::string& reason : record.reasons) {
    std::string one_line = reason;
    for (char& c : one_line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    body << "reason " << one_line << "\n";
  }
  if (record.summary) body << "summary " << summary_text.size() << "\n" << summary_text << "\n";
  {
    std::ofstream out(partial.run, std::ios::binary);
    out << body.str() << check_line(key_text, body.str());
    if (!out.flush()) return false;
  }
  fs::rename(partial.run, files.run, ec);
  return !ec;
}

}  // namespace ec::map
