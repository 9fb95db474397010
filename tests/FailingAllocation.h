#pragma once
// Allocation failures on demand, for tests of creation under memory shortage.
// FailingAllocation.cpp replaces the program's global allocation functions;
// everything here acts on the calling thread only.

#include <vector>

// The next `n` allocations succeed, the one after fails (operator new throws
// std::bad_alloc, the nothrow forms return null); then none fails again.
// A negative `n` makes none fail.
void FailAllocationAfter(long n);

// Which allocation of a run of `total` to make fail, one run each: every one
// of the first `each`, then `spread` spread evenly over the rest, and the last.
std::vector<long> AllocationsToFail(long total, long each, long spread);

// Counts this thread's allocations from now until StopCountingAllocations,
// which returns the count.
void StartCountingAllocations();
long StopCountingAllocations();
