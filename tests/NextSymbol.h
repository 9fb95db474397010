#pragma once
// The C library's own definition of a function the test programs replace
// (pthread_mutex_lock in LockWatch.cpp, the file calls in FileWatch.cpp): the
// next definition after the program's in the lookup order, which under the
// sanitizers is their interceptor and else the C library's. Each replacement
// finds its next definition before main, so no lookup runs while a test
// watches, and looks it up again when a call comes earlier than that.

#include <dlfcn.h>

template <typename Function>
Function NextSymbol(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
