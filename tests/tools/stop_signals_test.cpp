// A tool stopped by a signal says what is on disk: a stop that arrives while
// the output takes its name waits for it and says the file was written; one
// that arrives while it is written removes the temporary file and says it was
// not. The moment is made through the writer's system calls, in a child
// process that runs as a tool does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

}  // namespace

TEST(StopSignals, TheLineSaysWhatIsOnDisk) {
    struct Case {
        const char* what;
        file_output::testing::SystemCalls calls;
        const char* after;  // the file at the name afterwards
        const char* line;
    };
    const Case cases[] = {
        {"a stop while the name is taken",
         {nullptr, RenameAfterAStop, nullptr},
         "new",
         "voxtrel-test: stopped by SIGTERM; 'out' was written\n"},
        {"a stop while the file is written",
         {nullptr, nullptr, WriteThatNeverEnds},
         "old",
         "voxtrel-test: stopped by SIGTERM; 'out' was not written\n"},
    };
    const fs::path dir = fs::path(::testing::TempDir()) / ("voxtrel_stop_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "out") << "old";
        const pid_t child = ::fork();
        if (child == 0) {
            const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
            stop_signals::Install("voxtrel-test");
            file_output::testing::SetSystemCalls(&c.calls);
            file_output::WriteWholeFile("out", "new", file_output::Existing::kReplace);
            for (;;) ::pause();  // the stop ends the process
        }
        ASSERT_GT(child, 0);
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(ReadBytes(dir / "err"), c.line);
        EXPECT_EQ(ReadBytes(dir / "out"), c.after);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"err", "out"})) << "no temporary file left";
    }
    fs::remove_all(dir);
}
