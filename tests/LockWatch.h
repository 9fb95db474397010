#pragma once
// Which mutexes a thread locks: LockWatch.cpp replaces the program's
// pthread_mutex_lock, pthread_mutex_trylock and pthread_mutex_unlock
// (std::mutex and std::recursive_mutex lock through them) and passes every
// call on. The
// programs export them (see tests/areas.cmake), so a plug-in library they
// dlopen locks through them too. Everything here acts on the calling thread only.

#include <array>

struct LockedMutexes {
    static constexpr int kCapacity = 8;
    std::array<const void*, kCapacity> mutexes{};  // distinct, in first-lock order
    int count = 0;                                 // past kCapacity only counted
};

// Records the distinct mutexes this thread locks from now until
// StopWatchingLocks, which returns them. Recording allocates nothing.
void StartWatchingLocks();
LockedMutexes StopWatchingLocks();

// How many mutex locks this thread holds now (a re-entered mutex counts each
// time): taken through pthread_mutex_lock or trylock and not yet given back.
// A condition variable's wait gives back and takes again inside the C
// library, which leaves the count as it was.
int MutexesHeldNow();
