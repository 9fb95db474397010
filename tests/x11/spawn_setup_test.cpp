// The file dialog's start when a posix_spawn set-up call fails. This program
// defines the set-up calls itself, ahead of the C library's: each passes on to
// the real one, except the call a test names, which fails with ENOMEM.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "framework/graphics/x11/FileDialogRunner.h"
#include "xvfb/StandInDialog.h"

namespace {

// 0: no call fails; n: the n-th set-up call after arming fails.
std::atomic<int> gFailAt{0};
std::atomic<int> gCalls{0};

bool ShouldFail() { return gFailAt.load() != 0 && ++gCalls == gFailAt.load(); }

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace

extern "C" {

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) noexcept {
    if (ShouldFail()) return ENOMEM;
    return Real<int (*)(posix_spawn_file_actions_t*)>("posix_spawn_file_actions_init")(actions);
}
int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int fd, const char* path, int flags,
                                     mode_t mode) noexcept {
    if (ShouldFail()) return ENOMEM;
    return Real<int (*)(posix_spawn_file_actions_t*, int, const char*, int, mode_t)>(
        "posix_spawn_file_actions_addopen")(actions, fd, path, flags, mode);
}
int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int newFd) noexcept {
    if (ShouldFail()) return ENOMEM;
    return Real<int (*)(posix_spawn_file_actions_t*, int, int)>("posix_spawn_file_actions_adddup2")(
        actions, fd, newFd);
}
int posix_spawn_file_actions_addclosefrom_np(posix_spawn_file_actions_t* actions, int from) noexcept {
    if (ShouldFail()) return ENOMEM;
    return Real<int (*)(posix_spawn_file_actions_t*, int)>("posix_spawn_file_actions_addclosefrom_np")(
        actions, from);
}
int posix_spawnattr_init(posix_spawnattr_t* attributes) noexcept {
    if (ShouldFail()) return ENOMEM;
    return Real<int (*)(posix_spawnattr_t*)>("posix_spawnattr_init")(attributes);
}
int posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* signals) noexcept {
    if (ShouldFail()) return EINVAL;
    return Real<int (*)(posix_spawnattr_t*, const sigset_t*)>("posix_spawnattr_setsigmask")(attributes,
                                                                                            signals);
}
int posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* signals) noexcept {
    if (ShouldFail()) return EINVAL;
    return Real<int (*)(posix_spawnattr_t*, const sigset_t*)>("posix_spawnattr_setsigdefault")(attributes,
                                                                                               signals);
}
int posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group) noexcept {
    if (ShouldFail()) return EINVAL;
    return Real<int (*)(posix_spawnattr_t*, pid_t)>("posix_spawnattr_setpgroup")(attributes, group);
}
int posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags) noexcept {
    if (ShouldFail()) return EINVAL;
    return Real<int (*)(posix_spawnattr_t*, short)>("posix_spawnattr_setflags")(attributes, flags);
}

}  // extern "C"

// Whichever set-up call fails, nothing runs, no descriptor is left open, and
// the editor gets a message; the runner starts again once the calls succeed.
TEST(FileDialogRunner, FailedSpawnSetUpStartsNothing) {
    StandInDialog standIn;
    standIn.Answer("/tmp/x.voxtrelpreset\n", 0);
    const FileDialogRequest request{FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0};
    FileDialogRunner runner;

    // A run with nothing failing counts the set-up calls.
    gCalls = 0;
    gFailAt = -1;
    ASSERT_TRUE(runner.Start(request));
    const int setUpCalls = gCalls.load();
    gFailAt = 0;
    runner.Cancel();
    EXPECT_EQ(setUpCalls, 10) << "two inits, four file actions, four attributes";
    std::filesystem::remove(standIn.Dir() / "args");

    for (int failAt = 1; failAt <= setUpCalls; ++failAt) {
        SCOPED_TRACE(failAt);
        const int descriptors = OpenDescriptors();
        gCalls = 0;
        gFailAt = failAt;
        const bool started = runner.Start(request);
        gFailAt = 0;
        EXPECT_FALSE(started);
        EXPECT_EQ(runner.State(), FileDialogState::kUnavailable);
        EXPECT_EQ(runner.Message(), FileDialogRunner::kStartFailedMessage);
        EXPECT_EQ(runner.ProcessId(), -1);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_FALSE(std::filesystem::exists(standIn.Dir() / "args")) << "the dialog ran";
    }

    ASSERT_TRUE(runner.Start(request));
    runner.Cancel();
}
