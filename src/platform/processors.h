#pragma once
// How many processors this process may run on: those of its affinity, which a machine shared by
// pinning (taskset, a job object) narrows below what the system has.
//
// Threads: any.

namespace rellisk {

// At least 1.
int availableProcessors();

}  // namespace rellisk
