// A tool stopped by a signal says what is on disk: a stop that arrives while
// the output takes its name waits for it and says the file was written; one
// that arrives while it is written removes the temporary file and says it was
// not; the outputs written before it are named too. Every signal that asks a
// tool to stop does so, and the tool ends by that signal, also when the line
// cannot be written. The moment is made through the writer's system calls,
// in a child process that runs as a tool does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/OutputFile.h"
#include "tools/StopSignals.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stop comes from the process's own call, and the call then goes on (a
// rename) or never ends (a write to a slow disk).
int RenameAfterAStop(int from, const char* a, int to, const char* b, unsigned int flags) {
    ::kill(::getpid(), SIGTERM);
    return ::renameat2(from, a, to, b, flags);
}
ssize_t WriteThatNeverEnds(int, const void*, size_t) {
    ::kill(::getpid(), SIGTERM);
    for (;;) ::pause();
}

// What a stopped tool left: how it ended, its line, the names in its folder.
struct Stopped {
    int status = 0;  // as waitpid gives it
    std::string line;
    std::string out;  // the file 'out'
    std::vector<std::string> names;
};

// Runs `work` in a child process that runs as a tool does, in `dir` (made
// anew), with standard error in the file 'err', or with `stderrGone` a pipe
// whose reader has gone. The work ends in a stop; a child still there after
// 30 s is killed.
Stopped RunUntilStopped(const fs::path& dir, bool stderrGone, const std::function<void()>& work) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "out") << "old";
    int gone[2] = {-1, -1};
    if (stderrGone && ::pipe(gone) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = stderrGone
                            ? gone[1]
                            : ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        if (stderrGone) ::close(gone[0]);
        // As from a shell: every signal at its default and unblocked; no core
        // file from the signals whose default action dumps one.
        for (int signal = 1; signal < SIGRTMIN; ++signal) ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        stop_signals::Install("voxtrel-test");
        work();
        for (;;) ::pause();  // the stop ends the process
    }
    if (stderrGone) {
        ::close(gone[0]);
        ::close(gone[1]);
    }
    Stopped stopped;
    if (child < 0) return stopped;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(child, &stopped.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &stopped.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopped.line = ReadBytes(dir / "err");
    stopped.out = ReadBytes(dir / "out");
    for (const auto& entry : fs::directory_iterator(dir)) stopped.names.push_back(entry.path().filename());
    std::sort(stopped.names.begin(), stopped.names.end());
    return stopped;
}

std::string Described(int status) {
    if (WIFSIGNALED(status)) return std::string("ended by SIG") + ::sigabbrev_np(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

TEST(StopSignals, TheLineSaysWhatIsOnDisk) {
    using file_output::Existing;
    struct Case {
        const char* what;
        file_output::testing::SystemCalls calls;
        std::vector<std::string> writtenFirst;  // files written whole before 'out'
        const char* after;                      // the file at the name afterwards
        const char* line;
    };
    const Case cases[] = {
        {"a stop while the name is taken",
         {nullptr, RenameAfterAStop, nullptr},
         {},
         "new",
         "voxtrel-test: stopped by SIGTERM; 'out' was written\n"},
        {"a stop while the file is written",
         {nullptr, nullptr, WriteThatNeverEnds},
         {},
         "old",
         "voxtrel-test: stopped by SIGTERM; 'out' was not written\n"},
        // A snapshot whose SAVE wrote a preset before its image.
        {"a stop after a file was written",
         {nullptr, nullptr, WriteThatNeverEnds},
         {"saved"},
         "old",
         "voxtrel-test: stopped by SIGTERM; 'out' was not written; 'saved' was written\n"},
        {"a stop after five files were written",
         {nullptr, nullptr, WriteThatNeverEnds},
         {"a", "b", "c", "b", "d", "e"},
         "old",
         "voxtrel-test: stopped by SIGTERM; 'out' was not written; 'a', 'b', 'c' and 2 more were written\n"},
    };
    const fs::path dir = fs::path(::testing::TempDir()) / ("voxtrel_stop_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stopped stopped = RunUntilStopped(dir, false, [&] {
            for (const std::string& name : c.writtenFirst)
                file_output::WriteWholeFile(name, "whole", Existing::kReplace);
            file_output::testing::SetSystemCalls(&c.calls);
            file_output::WriteWholeFile("out", "new", Existing::kReplace);
        });
        EXPECT_TRUE(WIFSIGNALED(stopped.status) && WTERMSIG(stopped.status) == SIGTERM)
            << Described(stopped.status);
        EXPECT_EQ(stopped.line, c.line);
        EXPECT_EQ(stopped.out, c.after);
        std::vector<std::string> names{"err", "out"};
        names.insert(names.end(), c.writtenFirst.begin(), c.writtenFirst.end());
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        EXPECT_EQ(stopped.names, names) << "no temporary file left";
    }
    fs::remove_all(dir);
}

// Each signal that would end a tool with its work cut short is a stop: the
// temporary file removed, one line, and the tool ended by that very signal,
// whatever standard error is.
TEST(StopSignals, EverySignalThatEndsAToolIsAStop) {
    struct Case {
        int signal;
        bool stderrGone;  // standard error a pipe nobody reads any more
    };
    std::vector<Case> cases;
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF})
        cases.push_back({signal, false});
    for (const int signal : {SIGTERM, SIGINT, SIGPIPE, SIGQUIT}) cases.push_back({signal, true});
    const fs::path dir = fs::path(::testing::TempDir()) / ("voxtrel_stops_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        const std::string name = std::string("SIG") + ::sigabbrev_np(c.signal);
        SCOPED_TRACE(name + (c.stderrGone ? ", standard error gone" : ""));
        const Stopped stopped = RunUntilStopped(dir, c.stderrGone, [&] {
            file_output::OutputFile output;
            std::string error;
            if (!output.Open("out", file_output::Existing::kReplace, &error)) ::_exit(125);
            output.Write("new");
            ::kill(::getpid(), c.signal);
            for (;;) ::pause();
        });
        EXPECT_TRUE(WIFSIGNALED(stopped.status) && WTERMSIG(stopped.status) == c.signal)
            << Described(stopped.status);
        EXPECT_EQ(stopped.line,
                  c.stderrGone ? "" : "voxtrel-test: stopped by " + name + "; 'out' was not written\n");
        EXPECT_EQ(stopped.out, "old");
        const std::vector<std::string> names =
            c.stderrGone ? std::vector<std::string>{"out"} : std::vector<std::string>{"err", "out"};
        EXPECT_EQ(stopped.names, names) << "no temporary file left";
    }
    fs::remove_all(dir);
}
