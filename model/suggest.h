// Close names for a mistyped one: the engine description's keys, the
// tool's commands, options and entry points all suggest the same way.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ec::model {

// The closest of `candidates` to `name`, by edit distance ignoring case
// (ties go to the closer exact-case spelling, then to the earlier one).
std::string_view nearest(std::string_view name, std::span<const std::string_view> candidates);

// The nearest candidate if it is close enough to be what `name` meant: at
// most one edit in three characters ignoring case, or a name of three or
// more characters contained in it ("mip" in "kvo_mip"); nothing otherwise.
std::optional<std::string_view> close_match(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace ec::model
