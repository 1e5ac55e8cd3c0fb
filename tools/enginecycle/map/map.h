// The map as the tool's `map` command runs it.
#pragma once

namespace ec::tool {
struct Invocation;
}

namespace ec::map {

// Runs `enginecycle map` (or, with --task-index and --task-count, one array
// task of a batch); the exit status. Throws tool::Error for a bad command
// line or engine description.
int run_map(const tool::Invocation& inv);

}  // namespace ec::map
