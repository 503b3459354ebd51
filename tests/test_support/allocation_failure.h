#pragma once
// Makes one allocation on this thread fail with std::bad_alloc, so that a test can run out of memory
// at every allocation a piece of code makes. Any test binary that includes this links
// allocation_failure.cpp, which replaces the global operator new.

namespace rellisk {

// The number of allocations on this thread that still succeed before one fails; -1: none fails.
// Counts down to -1 as the failure happens.
extern thread_local long allocationsBeforeFailure;

}  // namespace rellisk
