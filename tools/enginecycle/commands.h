// The subcommands. Each NAME is defined as `const Command NAME_command` in
// its own source file and registered by its one line in the list below, in
// the order help shows them.
#pragma once

#include "command.h"

#define EC_TOOL_COMMANDS(X) \
  X(list)                   \
  X(describe)               \
  X(call)                   \
  X(sweep)                  \
  X(simulate)               \
  X(transient)              \
  X(map)                    \
  X(engines)

namespace ec::tool {

#define EC_TOOL_DECLARE(name) extern const Command name##_command;
EC_TOOL_COMMANDS(EC_TOOL_DECLARE)
#undef EC_TOOL_DECLARE

}  // namespace ec::tool
