// Which entry reads which data file. The library reads each file from the
// working directory at the first call that needs it and ends the process
// when it is missing, so a host that checks the files first (the Python
// package, the tool's call and sweep) has to know in advance which call
// reads which file.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/catalogue.h"

namespace ec::host {

inline constexpr std::size_t always = static_cast<std::size_t>(-1);

struct FileRule {
  std::size_t entry;
  std::string_view file;
  std::size_t mode_input;    // the file is read only when this input truncates to 1; `always` if not
  bool first_call_only;      // only the entry's first call ever can read it
};

constexpr FileRule rule(std::string_view entry, std::string_view file, std::size_t mode_input,
                        bool first_call_only = false) {
  return {catalogue::index_of(entry), file, mode_input, first_call_only};
}

inline constexpr FileRule file_rules[] = {
    rule("th_PT", "fuelairc.dat", catalogue::input_index("th_PT", "mode")),
    // th_mEV builds its energy table once, in the mode of its first call.
    rule("th_mEV", "fuelairc.dat", catalogue::input_index("th_mEV", "mode"), true),
    rule("kvo_comres", "komdat.dat", always),
    rule("kvo_comres", "etadat.dat", always),
    rule("kvo_comres", "fuelairc.dat", catalogue::input_index("kvo_comres", "mode")),
    rule("kvo_turbin", "fuelairc.dat", catalogue::input_index("kvo_turbin", "mode")),
    rule("kvo_valve", "fuelairc.dat", catalogue::input_index("kvo_valve", "mode")),
    rule("kvo_valai", "ITVSCAN.dat", always),
    rule("kvo_valae", "EXVSCAN.dat", always),
};

consteval bool rules_name_entries() {
  for (const FileRule& r : file_rules) {
    if (r.entry >= catalogue::entry_count) return false;
  }
  return true;
}
static_assert(rules_name_entries(), "a data-file rule names an entry that is not in the catalogue");

// The integer inputs' rule: truncation toward zero gives 1 exactly for [1, 2).
constexpr bool truncates_to_one(double v) { return v >= 1.0 && v < 2.0; }

}  // namespace ec::host
