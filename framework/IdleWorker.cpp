#include "framework/IdleWorker.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

IdleWorker::IdleWorker() { mSemaphoreMade = sem_init(&mWake, 0, 0) == 0; }

IdleWorker::~IdleWorker() {
    Stop();
    if (mSemaphoreMade) sem_destroy(&mWake);
}

bool IdleWorker::Start(Work work, void* context) {
    if (mThread.joinable()) return true;
    if (!mSemaphoreMade || work == nullptr) return false;
    mWork = work;
    mContext = context;
    mStopping.store(false, std::memory_order_relaxed);
    try {
        mThread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    // Named for whoever lists the host's threads (at most 15 characters).
    pthread_setname_np(mThread.native_handle(), "voxtrel-files");
    return true;
}

void IdleWorker::Wake() {
    if (!mSemaphoreMade || mStopping.load(std::memory_order_relaxed)) return;
    // Many wakes before the thread runs need only one run: the count stays
    // small, far from the semaphore's limit.
    int pending = 0;
    if (sem_getvalue(&mWake, &pending) == 0 && pending > 0) return;
    sem_post(&mWake);
}

void IdleWorker::Stop() {
    if (!mThread.joinable()) return;
    mStopping.store(true, std::memory_order_relaxed);
    sem_post(&mWake);
    mThread.join();
}

void IdleWorker::Loop() {
    for (;;) {
        while (sem_wait(&mWake) != 0 && errno == EINTR) {
        }
        if (mStopping.load(std::memory_order_relaxed)) return;
        mWork(mContext);
    }
}
