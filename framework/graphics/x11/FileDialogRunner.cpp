#include "framework/graphics/x11/FileDialogRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Time a dialog gets to quit after SIGTERM before it is killed.
constexpr auto kQuitGraceTime = std::chrono::milliseconds(200);
constexpr auto kQuitPollInterval = std::chrono::milliseconds(5);

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The absolute path of `name` in PATH, or empty. Relative and empty entries
// (the current folder) are skipped.
std::string SearchPath(const char* name) {
    const char* path = getenv("PATH");
    if (!path) return {};
    std::string entries(path);
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        const std::string dir = entries.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool DesktopIsKde() {
    const char* desktop = getenv("XDG_CURRENT_DESKTOP");
    return desktop && strstr(desktop, "KDE") != nullptr;
}

// What the dialog starts on: the remembered path when it is absolute, else the
// remembered name inside the folder, else the folder itself (with a final '/',
// which makes both tools open the folder with no name filled in).
std::string StartLocation(const FileDialogRequest& request) {
    const std::string& name = request.initialName;
    if (!name.empty() && name[0] == '/') return name;
    std::string folder = request.folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + name;
}

std::string DefaultTitle(FileDialogKind kind) {
    return kind == FileDialogKind::kSave ? "Save File" : "Open File";
}

// The space-separated extensions of a request.
std::vector<std::string> Extensions(const std::string& list) {
    std::vector<std::string> extensions;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(' ', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) extensions.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return extensions;
}

// A save dialog's default extension (the first one): added when the chosen
// file name has none.
std::string WithDefaultExtension(const std::string& path, const std::string& extensions) {
    const std::vector<std::string> list = Extensions(extensions);
    if (list.empty()) return path;
    const std::string& extension = list.front();
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base.find('.') != std::string::npos) return path;
    return path + "." + extension;
}

// True once the child has exited; it stays unreaped, so its process id and
// group cannot be given to another process meanwhile.
bool HasExited(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}

// Kills whatever the child started and is still in its group, then reaps the
// child. Returns its wait status (0 when it was already reaped elsewhere).
int EndGroupAndReap(pid_t pid) {
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Starts `path` with `argv` as the dialog: stdin and stderr on /dev/null,
// stdout on `out`, no other descriptor of ours, the default signal handlers
// and an empty mask, in a process group of its own. Every set-up step is
// checked: when one fails nothing is started. True with `*pid` set once the
// child runs.
bool Spawn(const std::string& path, char* const* argv, int out, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }

    bool ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO) == 0 &&
                 // GTK and Qt warn on stderr about things no musician needs in a host's log.
                 posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;

    sigset_t signals;
    sigemptyset(&signals);
    ready = ready && posix_spawnattr_setsigmask(&attributes, &signals) == 0;
    // Hosts ignore or catch signals (SIGPIPE above all); the dialog starts with
    // the defaults. SIGKILL and SIGSTOP cannot be named.
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    ready = ready && posix_spawnattr_setsigdefault(&attributes, &signals) == 0 &&
            // Its own process group, so that Cancel also ends whatever it starts.
            posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
            posix_spawnattr_setflags(
                &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0;

    const bool started = ready && posix_spawn(pid, path.c_str(), &actions, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

}  // namespace

FileDialogRunner::~FileDialogRunner() { Cancel(); }

bool FileDialogRunner::FindTool(FileDialogTool& tool, std::string& path) {
    const FileDialogTool order[2] = {
        DesktopIsKde() ? FileDialogTool::kKDialog : FileDialogTool::kZenity,
        DesktopIsKde() ? FileDialogTool::kZenity : FileDialogTool::kKDialog,
    };
    for (FileDialogTool candidate : order) {
        std::string found = SearchPath(candidate == FileDialogTool::kZenity ? "zenity" : "kdialog");
        if (!found.empty()) {
            tool = candidate;
            path = std::move(found);
            return true;
        }
    }
    return false;
}

std::vector<std::string> FileDialogRunner::BuildArguments(FileDialogTool tool,
                                                          const FileDialogRequest& request) {
    const bool save = request.kind == FileDialogKind::kSave;
    const std::string title = request.title.empty() ? DefaultTitle(request.kind) : request.title;
    const std::string start = StartLocation(request);
    // One filter, "*.ext" (or "*.a *.b" for several extensions), which also
    // serves as its own description.
    std::string pattern;
    for (const std::string& extension : Extensions(request.extension))
        pattern += (pattern.empty() ? "*." : " *.") + extension;
    std::vector<std::string> args;
    if (tool == FileDialogTool::kZenity) {
        args = {"zenity", "--file-selection", "--title=" + title};
        if (save) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
        }
        if (!start.empty()) args.push_back("--filename=" + start);
        if (!pattern.empty()) args.push_back("--file-filter=" + pattern + " | " + pattern);
        if (request.parentWindow != 0) args.push_back("--attach=" + std::to_string(request.parentWindow));
    } else {
        args = {"kdialog", "--title", title};
        if (request.parentWindow != 0) {
            args.push_back("--attach");
            args.push_back(std::to_string(request.parentWindow));
        }
        args.push_back(save ? "--getsavefilename" : "--getopenfilename");
        // The start and the filter are kdialog's positional arguments, after
        // "--" so that a start beginning with '-' is not read as an option.
        // The start comes before the filter; "." is kdialog's word for the
        // current folder, an empty text is not accepted.
        args.push_back("--");
        args.push_back(start.empty() ? "." : start);
        if (!pattern.empty()) args.push_back(pattern + "|" + pattern);
    }
    return args;
}

bool FileDialogRunner::Start(const FileDialogRequest& request) {
    Cancel();
    Reset();

    FileDialogTool tool;
    std::string toolPath;
    if (!FindTool(tool, toolPath)) {
        mState = FileDialogState::kUnavailable;
        mMessage = kNoToolMessage;
        return false;
    }

    const std::vector<std::string> args = BuildArguments(tool, request);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        mState = FileDialogState::kUnavailable;
        mMessage = kStartFailedMessage;
        return false;
    }
    // Our end never blocks: Poll runs on the editor's thread.
    const int readFlags = fcntl(fds[0], F_GETFL);
    pid_t pid = -1;
    const bool started = readFlags >= 0 && fcntl(fds[0], F_SETFL, readFlags | O_NONBLOCK) == 0 &&
                         Spawn(toolPath, argv.data(), fds[1], &pid);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        mState = FileDialogState::kUnavailable;
        mMessage = kStartFailedMessage;
        return false;
    }

    mPid = pid;
    mPipe = fds[0];
    mKind = request.kind;
    mExtension = request.extension;
    mState = FileDialogState::kRunning;
    return true;
}

void FileDialogRunner::ReadAvailable() {
    if (mPipe < 0 || mPipeAtEnd) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(mPipe, buffer, sizeof buffer);
        if (n > 0) {
            if (mAnswer.size() + static_cast<size_t>(n) > kMaxAnswerBytes)
                mAnswerTooLong = true;
            else
                mAnswer.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) mPipeAtEnd = true;
        if (n < 0 && errno == EINTR) continue;
        return;  // the end, or nothing more for now (EAGAIN)
    }
}

FileDialogState FileDialogRunner::Poll() {
    if (mState != FileDialogState::kRunning) return mState;
    ReadAvailable();
    siginfo_t info{};
    const int result = waitid(P_PID, static_cast<id_t>(mPid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == mPid) {
        ReadAvailable();  // what it wrote just before it quit
        const int status = EndGroupAndReap(mPid);
        mPid = -1;
        Finish(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else if (result < 0 && errno == ECHILD) {
        // A host that ignores SIGCHLD has its children reaped by the system,
        // so the exit code is lost: the answer on the pipe decides, once the
        // pipe has closed.
        if (!mPipeAtEnd) return mState;
        mPid = -1;
        Finish(true);
    }
    return mState;
}

void FileDialogRunner::Finish(bool exitedWithSuccess) {
    ClosePipe();
    std::string answer = std::move(mAnswer);
    mAnswer.clear();
    // The tools end the path with one newline; anything else belongs to the name.
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (!exitedWithSuccess || mAnswerTooLong || answer.empty() || answer[0] != '/' ||
        answer.find('\0') != std::string::npos) {
        mState = FileDialogState::kCancelled;
        return;
    }
    mPath = mKind == FileDialogKind::kSave ? WithDefaultExtension(answer, mExtension) : answer;
    mState = FileDialogState::kChosen;
}

void FileDialogRunner::Cancel() {
    if (mState != FileDialogState::kRunning) return;
    if (mPid > 0) {
        kill(-mPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kQuitGraceTime;
        while (!HasExited(mPid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kQuitPollInterval);
        EndGroupAndReap(mPid);
        mPid = -1;
    }
    ClosePipe();
    mAnswer.clear();
    mState = FileDialogState::kCancelled;
}

void FileDialogRunner::Reset() {
    if (mState == FileDialogState::kRunning) return;
    mState = FileDialogState::kIdle;
    mPath.clear();
    mMessage.clear();
    mAnswer.clear();
    mAnswerTooLong = false;
}

void FileDialogRunner::ClosePipe() {
    if (mPipe >= 0) close(mPipe);
    mPipe = -1;
    mPipeAtEnd = false;
}
