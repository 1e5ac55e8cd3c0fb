// The Slurm back end: one job array whose tasks run interleaved chunks of
// the plan's units (`enginecycle map --task-index I --task-count K`).
#include "batch.h"
#include "command.h"
#include "error.h"

namespace ec::map {

std::unique_ptr<Backend> slurm_backend(const tool::Invocation&, const BackendOptions&) {
  throw tool::Error("--scheduler slurm: this build of the tool has no Slurm back end");
}

}  // namespace ec::map
