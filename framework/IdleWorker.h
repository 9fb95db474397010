#pragma once
// A thread of the plug-in's own for work that may wait (file reads and
// writes, and what follows them), woken by threads that may not: the host's
// audio thread asks for the work and goes on at once.
//
// It sleeps on a semaphore while nothing is asked, so it costs nothing
// between requests. Wake() is sem_post: no lock, no allocation, nothing that
// blocks, safe on a real-time thread. Wakes that come while the work runs
// are not lost: the thread runs the work once more after it.
//
// Threads: Start and Stop on a thread that may wait (construction and
// destruction of the plug-in); Wake from any thread.

#include <semaphore.h>

#include <atomic>
#include <thread>

class IdleWorker {
  public:
    using Work = void (*)(void* context);

    IdleWorker();
    ~IdleWorker();  // Stop()
    IdleWorker(const IdleWorker&) = delete;
    IdleWorker& operator=(const IdleWorker&) = delete;

    // Starts the thread, which runs `work(context)` after each wake. False
    // (and no thread) when the thread cannot be made; Wake then does
    // nothing. A second Start while running changes nothing.
    bool Start(Work work, void* context);
    // Asks for one more run of the work. Any thread; never blocks.
    void Wake();
    // Ends the thread: a run under way finishes first, work asked but not
    // yet begun is dropped. After Stop, Wake does nothing.
    void Stop();

    bool IsRunning() const { return mThread.joinable(); }

  private:
    void Loop();

    sem_t mWake;
    bool mSemaphoreMade = false;
    std::atomic<bool> mStopping{false};
    Work mWork = nullptr;
    void* mContext = nullptr;
    std::thread mThread;
};
