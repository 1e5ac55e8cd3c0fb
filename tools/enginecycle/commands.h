// The subcommands defined in this directory, one source file each. main.cpp
// lists them in its command table.
#pragma once

#include "command.h"

namespace ec::tool {

extern const Command list_command;
extern const Command describe_command;
extern const Command call_command;
extern const Command sweep_command;

}  // namespace ec::tool
