// The tools' stop (see StopSignals.h).

#include "tools/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "files/OutputFile.h"
#include "tools/CommandLine.h"

namespace stop_signals {

namespace {

// The names a stop's line gives of each kind (not written, written); the
// rest are counted.
constexpr size_t kNamesShown = 3;

// SIGXCPU comes at a soft CPU time limit (the hard one sends SIGKILL);
// SIGVTALRM and SIGPROF are timers' signals, which a tool sets none of, so
// they come from another process, as SIGUSR1 and SIGUSR2 do.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};

// "SIGTERM": the C library's own abbreviation.
std::string SignalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// "'a' was written", "'a', 'b', 'c' and 2 more were written".
std::string Listed(const std::vector<std::string>& names, const char* one, const char* more) {
    return command_line::List(names, kNamesShown) + " " + (names.size() == 1 ? one : more);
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
        if (!published) return;
        const std::string name = file->Name();
        if (std::find(mWritten.begin(), mWritten.end(), name) == mWritten.end()) mWritten.push_back(name);
    }

    void AddChild(pid_t child) { mChildren.push_back(child); }
    void RemoveChild(pid_t child) { std::erase(mChildren, child); }

    // With the lock held: undoes what is unfinished and says what is on disk,
    // the outputs written before the stop included (a snapshot's preset SAVE
    // as well as its image).
    std::string Stop(int signal) {
        std::string line = mTool + ": stopped by " + SignalName(signal);
        std::vector<std::string> unwritten;
        for (file_output::OutputFile* file : mUnfinished) {
            file->RemoveUnfinished();
            unwritten.push_back(file->Name());
        }
        if (!unwritten.empty()) line += "; " + Listed(unwritten, "was not written", "were not written");
        if (!mWritten.empty()) line += "; " + Listed(mWritten, "was written", "were written");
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
    std::vector<std::string> mWritten;  // quoted names, in the order they were published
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
