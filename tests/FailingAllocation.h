#pragma once
// Allocation failures on demand, for tests of creation under memory shortage.
// FailingAllocation.cpp replaces the program's global allocation functions;
// everything here acts on the calling thread only.

// The next `n` allocations succeed, the one after fails (operator new throws
// std::bad_alloc, the nothrow forms return null); then none fails again.
// A negative `n` makes none fail.
void FailAllocationAfter(long n);
// Counts this thread's allocations from now until StopCountingAllocations,
// which returns the count.
void StartCountingAllocations();
long StopCountingAllocations();
