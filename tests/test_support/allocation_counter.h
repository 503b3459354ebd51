#pragma once
// Counts the allocations and frees a thread makes while it is armed, so that a test can show that the
// audio thread's calls make none. Any test binary that includes this links allocation_counter.cpp,
// which replaces the global operator new and delete.

#include <atomic>

namespace rellisk {

// Set on the thread whose calls are to be counted, around those calls only.
extern thread_local bool allocationCountingArmed;
// Allocations and frees counted so far, on every armed thread.
extern std::atomic<long> countedAllocations;

}  // namespace rellisk
