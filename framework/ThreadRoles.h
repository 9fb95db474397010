#pragma once
// Who may call what in one plug-in instance: which threads may wait for file
// work, and the close that ends every call into the host and waits for every
// call from it.
//
// Each entry point below is tagged with the threads that may call it:
//   [main]    the host's main thread (see ThreadRoles::NoteMainThread);
//   [editor]  the editor's own thread (see ThreadRoles::NoteEditorThread);
//   [closer]  the thread that closes the instance (VST 2.4 effClose, VST 3
//             terminate, the destructor), which may wait, and which is
//             inside no call of this instance from the host and none into
//             it (a close from inside one would wait for itself);
//   [any]     any thread, the audio thread of a real-time process call too:
//             lock-free, no allocation, never waits.

#include <atomic>
#include <cstdint>
#include <thread>

// Which threads may run file work within their own call. Only threads known
// to be allowed to wait do: the host's main thread and the editor's thread,
// while they live and run with a normal (not real-time) scheduling policy.
// Every other thread (an audio thread, a pool thread of the host's, a thread
// never seen before) hands the work to the plug-in's idle worker. No thread
// is guessed from what it did before, so nothing here grows with the number
// of threads a host uses.
//
// A role ends with its thread. Linux hands a new thread the pthread_t (and
// so the std::thread::id) of a thread that has ended at once, and its kernel
// id (gettid) once the pid counter wraps, which a host that starts a thread
// per task reaches in seconds where pid_max is 32768. So neither names a
// thread for life: each thread that meets the plug-in draws a number of its
// own (ThreadSerial), which no other thread of the process ever gets, and a
// role holds that number. Once the role's thread has ended, no living thread
// holds it, whatever ids the system hands on: the role is gone with it.
class ThreadRoles {
  public:
    // The constructing thread is the main thread until a wrapper names
    // another: tools, the headless host and tests that build and drive a
    // plug-in on one thread load within their calls.
    ThreadRoles() { mMain.NoteThisThread(); }

    // [main] The host's main thread names itself: the thread of VST 2.4
    // effOpen, of VST 3 initialize, setComponentHandler and createView.
    void NoteMainThread() { mMain.NoteThisThread(); }
    // [editor] The editor's thread names itself: VST 2.4 effEditOpen and
    // effEditIdle (a host may run them on a thread of their own, Ardour's
    // "LXVSTEventLoop"), VST 3 the view's run loop.
    void NoteEditorThread() { mEditor.NoteThisThread(); }

    // [any] True on the living host's main thread, whatever its scheduling.
    // No system call: the audio thread asks this of every block.
    bool IsMainThread() const { return mMain.IsThisThread(); }
    // [any] True on the host's main thread or the editor's thread when it
    // runs with a normal scheduling policy: threads that may wait for file
    // work (outside a real-time process call). A thread the host runs with
    // a real-time policy never waits, whatever its role. One system call on
    // those two threads (the policy may change at any time), none on others.
    bool MayWaitHere() const {
        return (mMain.IsThisThread() || mEditor.IsThisThread()) && !IsRealtimeThread();
    }
    // [any] True when this thread runs with a real-time scheduling policy
    // (SCHED_FIFO, SCHED_RR, SCHED_DEADLINE). One system call, no lock.
    static bool IsRealtimeThread();

    // [any] The calling thread's number: drawn from a process-wide count the
    // first time the thread asks, then kept in a thread_local (no system
    // call, no lock). Never 0, never repeated while the library is loaded.
    static uint64_t ThreadSerial();

  private:
    // One role's thread, as its ThreadSerial; 0 (no thread's) until named.
    // One word: a reader sees the old thread or the new one, never a mix.
    class Role {
      public:
        void NoteThisThread() { mThread.store(ThreadSerial(), std::memory_order_release); }
        bool IsThisThread() const { return mThread.load(std::memory_order_acquire) == ThreadSerial(); }

      private:
        std::atomic<uint64_t> mThread{0};
    };

    Role mMain;
    Role mEditor;
};

// The close of an instance, as both sides see it. Calls into the host go
// through HostCall: once the close has begun, no new one starts, and the
// close waits for the one in flight. Calls from the host go through
// HostEntry: the close waits until none is inside, so that when it returns
// no thread of the host is still in the plug-in's code for this instance.
//
// A host must not hold, across its close, a lock that its callbacks take:
// the plug-in's own thread may be inside a callback when the close begins,
// and the close waits for it.
class CloseGate {
  public:
    // [any] One call into the host: false (and no call may be made) once the
    // close has begun.
    class HostCall {
      public:
        explicit HostCall(CloseGate& gate);
        ~HostCall();
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;
        explicit operator bool() const { return mOpen; }

      private:
        CloseGate& mGate;
        bool mOpen;
    };

    // [any] The whole of one call from the host (its queries of the host, its
    // work, its wake of the idle worker): the close waits for its end, the
    // scope's last touch of the instance.
    class HostEntry {
      public:
        explicit HostEntry(CloseGate& gate);
        ~HostEntry();
        HostEntry(const HostEntry&) = delete;
        HostEntry& operator=(const HostEntry&) = delete;

      private:
        CloseGate& mGate;
    };

    // [any] True once the close has begun.
    bool IsClosing() const { return mClosing.load(std::memory_order_seq_cst); }

    // [closer] From now no call into the host starts; waits for the ones in
    // flight (at most one per thread) to return.
    void BeginClose();
    // [closer] Waits until no call from the host is inside.
    void WaitForHostEntries() const;
    // [main] A VST 3 host may initialise a terminated instance again: calls
    // into the host are allowed again.
    void Reopen() { mClosing.store(false, std::memory_order_seq_cst); }

  private:
    std::atomic<bool> mClosing{false};
    std::atomic<int> mCallsInFlight{0};
    std::atomic<int> mEntriesInside{0};
};
