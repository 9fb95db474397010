// The tools' stop (see StopSignals.h).

#include "tools/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "files/OutputFile.h"

namespace stop_signals {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// What a stop acts on. Made once and never destroyed: the stop thread may
// still use it while the main thread ends the process.
class Cover final : public file_output::OutputWatch {
  public:
    explicit Cover(const char* tool) : mTool(tool) {}

    void Lock() override { mLock.lock(); }
    void Unlock() override { mLock.unlock(); }
    void Started(file_output::OutputFile* file) override { mUnfinished.push_back(file); }
    void Ended(file_output::OutputFile* file, bool published) override {
        std::erase(mUnfinished, file);
        if (published) mLastWritten = file->Name();
    }

    void AddChild(pid_t child) { mChildren.push_back(child); }
    void RemoveChild(pid_t child) { std::erase(mChildren, child); }

    // With the lock held: undoes what is unfinished and says what is on disk.
    std::string Stop(int signal) {
        std::string line = mTool + ": stopped by " + SignalName(signal);
        for (file_output::OutputFile* file : mUnfinished) {
            file->RemoveUnfinished();
            line += "; " + file->Name() + " was not written";
        }
        if (mUnfinished.empty() && !mLastWritten.empty()) line += "; " + mLastWritten + " was written";
        for (const pid_t child : mChildren) ::kill(child, SIGTERM);
        for (const pid_t child : mChildren) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        return line + "\n";
    }

  private:
    std::recursive_mutex mLock;
    std::string mTool;
    std::vector<file_output::OutputFile*> mUnfinished;
    std::string mLastWritten;
    std::vector<pid_t> mChildren;
};

Cover* gCover = nullptr;
sigset_t gTaken;  // the stop signals the stop thread takes

void WriteToStandardError(const std::string& text) {
    const char* data = text.data();
    size_t length = text.size();
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void* StopThread(void*) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&gTaken, &signal) != 0) continue;
        gCover->Lock();  // a publish underway ends first
        WriteToStandardError(gCover->Stop(signal));
        // The signal's own action ends the process, so a shell sees a tool
        // stopped by it.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
}

}  // namespace

void Install(const char* tool) {
    if (gCover != nullptr) return;
    ::signal(SIGXFSZ, SIG_IGN);
    file_output::SetProgramName(tool);
    sigemptyset(&gTaken);
    for (const int signal : kStopSignals) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler != SIG_IGN) sigaddset(&gTaken, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &gTaken, nullptr);
    gCover = new Cover(tool);
    file_output::SetOutputWatch(gCover);
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, StopThread, nullptr) == 0) {
        ::pthread_detach(thread);
    } else {
        // No thread to take them: the signals act as they would without us.
        ::pthread_sigmask(SIG_UNBLOCK, &gTaken, nullptr);
    }
}

Hold::Hold() {
    if (gCover != nullptr) gCover->Lock();
}

Hold::~Hold() {
    if (gCover != nullptr) gCover->Unlock();
}

void AddChild(pid_t child) {
    if (gCover != nullptr) gCover->AddChild(child);
}

void RemoveChild(pid_t child) {
    if (gCover != nullptr) gCover->RemoveChild(child);
}

void ResetInChild() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : kStopSignals) sigaddset(&stop, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

}  // namespace stop_signals
