#pragma once
// Every allocation of the C library's malloc family on a thread, counted:
// MallocWatch.cpp replaces the program's malloc, calloc, realloc and their
// aligned relatives and passes every call on to the C library's own. The
// programs export them, so a plug-in library they dlopen, and the C
// library's dynamic loader (a thread's first touch of a loaded library's
// thread-local data), allocate through them too. Only in builds without a
// sanitizer, whose runtime owns malloc: elsewhere Available() is false.

namespace malloc_watch {

bool Available();
// Counts this thread's allocations from now until Stop, which returns the
// count. Counting allocates nothing.
void Start();
long Stop();

}  // namespace malloc_watch
