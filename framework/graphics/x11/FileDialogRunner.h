#pragma once
// The desktop's own file chooser, run as a child process: zenity or kdialog,
// whichever is installed (kdialog first on a KDE desktop, zenity first
// elsewhere), as Linux plug-ins commonly do, since a plug-in must not bring a
// toolkit of its own into the host's process.
//
// The child is started without a shell, from an argument vector, so no folder
// or file name can change what runs; nor is one read as an option (zenity
// gets it inside --filename=, kdialog after "--"). It starts with its own process group, the
// default signal handlers and mask, stdin and stderr on /dev/null and none of
// the host's other file descriptors; its stdout is a pipe that carries the
// chosen path back.
//
// Nothing here waits for the user: Start returns as soon as the child runs, and
// Poll, called from the editor's redraw tick, reads what the child has written
// so far and reaps it once it has exited.
//
// Threads: one runner belongs to the editor's user-interface thread; every call
// comes from there. Never from the audio thread.

#include <sys/types.h>

#include <string>
#include <vector>

enum class FileDialogKind { kOpen, kSave };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::kOpen;
    std::string folder;              // start folder; empty: the tool's own choice
    std::string extension;           // without the dot ("voxtrelpreset"); empty: every file
    std::string initialName;         // remembered path (absolute) or bare file name; may be empty
    std::string title;               // empty: "Open File" or "Save File"
    unsigned long parentWindow = 0;  // X11 window the dialog belongs to; 0 for none
};

enum class FileDialogState {
    kIdle,         // nothing started
    kRunning,      // the dialog is open
    kChosen,       // the user confirmed a file: Path()
    kCancelled,    // the user cancelled, the tool failed or the dialog was ended
    kUnavailable,  // no dialog could be started: Message() says why
};

// The program that shows the dialog.
enum class FileDialogTool { kZenity, kKDialog };

class FileDialogRunner {
  public:
    // Shown in the editor when neither tool is installed.
    static constexpr const char* kNoToolMessage = "No file dialog: install zenity or kdialog";
    // Shown when the tool is there but could not be started.
    static constexpr const char* kStartFailedMessage = "The file dialog could not be started";
    // Longest answer read from the tool, bytes; a longer one counts as a cancel.
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    FileDialogRunner() = default;
    ~FileDialogRunner();  // ends a dialog that is still open
    FileDialogRunner(const FileDialogRunner&) = delete;
    FileDialogRunner& operator=(const FileDialogRunner&) = delete;

    // Opens the dialog. A dialog still open is ended first. False when none
    // could be started (no tool, or the start failed): the state is then
    // kUnavailable and Message() holds a short text for the user.
    bool Start(const FileDialogRequest& request);

    // Looks at the open dialog without waiting and returns the state. Once
    // the state is kChosen or kCancelled it stays so until the next Start or
    // Reset.
    FileDialogState Poll();

    FileDialogState State() const { return mState; }
    bool IsRunning() const { return mState == FileDialogState::kRunning; }
    // The chosen file's full path while the state is kChosen, else empty.
    const std::string& Path() const { return mPath; }
    const std::string& Message() const { return mMessage; }
    // The child's process id while it runs, else -1.
    pid_t ProcessId() const { return mPid; }

    // Ends an open dialog (the editor is closing): the child is asked to quit,
    // killed when it does not within a short grace time, and reaped. The state
    // becomes kCancelled.
    void Cancel();
    // Back to kIdle once the caller has taken the result.
    void Reset();

    // The argument vector (program name first) that shows `request` with `tool`.
    static std::vector<std::string> BuildArguments(FileDialogTool tool, const FileDialogRequest& request);
    // The tool to use and its absolute path, looked up in PATH; false when
    // neither is installed. Only absolute PATH entries are searched, so no
    // program is ever run from the current folder.
    static bool FindTool(FileDialogTool& tool, std::string& path);

  private:
    void ReadAvailable();
    void Finish(bool exitedWithSuccess);
    void ClosePipe();

    FileDialogState mState = FileDialogState::kIdle;
    FileDialogKind mKind = FileDialogKind::kOpen;
    std::string mExtension;
    pid_t mPid = -1;
    int mPipe = -1;  // read end of the child's stdout
    bool mPipeAtEnd = false;
    bool mAnswerTooLong = false;
    std::string mAnswer;
    std::string mPath;
    std::string mMessage;
};
