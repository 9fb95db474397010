#pragma once
// The one writer of every file the program writes: the plug-in's preset and
// scene saves, and every output of the tools (voxtrel-render's WAV file,
// voxtrel-editor-snapshot's PNG image, voxtrel-factory's generated and
// installed presets). A file is written as cp writes it, but never in part:
//
// - The bytes go to a temporary file in the output's folder, whose name is
//   short whatever the output's length and tells what it is: a dot, the
//   program's name, six random characters, ".tmp" (".voxtrel-render-
//   k3Xz9Q.tmp"). Once it is complete and flushed to the disk, it takes the
//   output's name, and the folder is flushed too, so that after a power loss
//   the name holds the old file or the new one, never a part. A failure
//   removes the temporary file and leaves the name as it was.
// - Mode, owner, ACL and attributes as cp gives them. A new file gets 0666
//   less the umask, or what its folder's default ACL says: the name is made
//   once, empty, by an exclusive create when the file is opened, to learn
//   what the system gives a new file there and that its file system takes
//   the name (exFAT takes no ':'), and removed at once. A replaced file's
//   mode, access ACL and extended attributes carry over (user.*, and
//   security.* and trusted.* where the process may set them), and so do its
//   owner and group where the process may set them (root may; another user
//   keeps the group when it belongs to it). Set-user-ID and set-group-ID bits
//   are kept only with the owner and group they were set under: when either
//   could not be kept they are cleared, as cp -p clears them.
// - Until its bytes are written the temporary file grants nothing to anyone
//   but its owner (0600, and a default ACL's entries masked off): the mode,
//   owner, ACL and attributes are set after the last write, before it takes
//   the name, so no other user can open it and later read what it holds.
// - Existing::kReplace replaces a regular file at the name (rename()): the
//   name then holds a new file, so other hard links to the old one keep the
//   old bytes. Existing::kRefuse never replaces anything, not even a file
//   made while the bytes were written: the temporary file takes the name by
//   renameat2(RENAME_NOREPLACE), else by link() and unlink(), else (a file
//   system that has neither, as exFAT through FUSE) by an exclusive create
//   of the name that rename() then replaces (a power loss or SIGKILL between
//   the two leaves that empty file at the name). Which of these the folder
//   takes is found out when the file is opened, before the caller's work.
// - The name: the kernel follows symbolic links when the name is opened
//   (O_PATH), by its own rules (fs.protected_symlinks: root does not follow
//   a link that another user left in a sticky world-writable folder), and
//   the name it reached is the output: the link stays and leads to the new
//   file. A dangling link is refused, as cp refuses to write through one,
//   and nothing is made. What the name holds must be a regular file or
//   nothing: a folder, device, FIFO or socket is refused, checked when the
//   file is opened and again when it is published. A file the process may
//   not write (read-only) is not replaced, as cp would not, nor one it may
//   not rename over: another user's file in a sticky folder that is not the
//   process's own (cp would write into it, and so not whole).
//
// Threads: one OutputFile belongs to one thread. The process-wide
// OutputWatch, when one is set, sees every temporary file from its making to
// its end; the tools set one that removes them on a stop signal (the plug-in
// never does: its host owns the process's signals).

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace file_output {

enum class Existing { kRefuse, kReplace };

// `text` in single quotes, as messages show a name or a word that was given;
// control characters are escaped (a line feed as \n, a tab as \t, others as
// \xHH, the C1 controls as their two bytes), so that a message stays one
// line, and so is each byte that is not part of a well-formed UTF-8
// character (\xff); other characters past ASCII are kept as they are. [any]
std::string Quoted(std::string_view text);
// The same without the quotes. [any]
std::string Escaped(std::string_view text);

// The program's name, which begins the temporary files' names ("voxtrel"
// until a tool sets its own). [main] before any file is written.
void SetProgramName(std::string_view name);

// [any] thread, one at a time: the thread that opened it.
class OutputFile {
  public:
    OutputFile();
    ~OutputFile();  // an unpublished temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the name and makes the temporary file. False with a one-line
    // message in `error` ("'x' exists; use --force to overwrite it", "cannot
    // write 'x': a FIFO, not a regular file", "cannot write 'x': its folder
    // 'd' does not exist", "cannot write 'x': it is a symbolic link to 'y',
    // which does not exist").
    bool Open(const std::string& path, Existing existing, std::string* error);
    // The temporary file, open for writing, while the output is open and not
    // published; it stays ours (a writer given it must not close it).
    int Descriptor() const { return mFd; }
    // Appends `bytes`; false on a failed write, whose reason is kept.
    bool Write(std::string_view bytes);
    // The first failed Write as one line ("cannot write 'x': File too large");
    // empty when none failed.
    std::string WriteFailure() const;
    // Flushes and closes the temporary file, gives it the output's name and
    // flushes the folder. False with a message in `error` (a failed Write's
    // included); the temporary file is gone either way.
    bool Publish(std::string* error);
    // Drops the temporary file; the output's name is untouched.
    void Discard();

    // The output as the messages name it: 'x', or 'x' (a link to 'y').
    std::string Name() const;
    // The reason of the last failure, as the end of a message ("Permission
    // denied", "a folder, not a regular file", "exists"); empty when none
    // failed.
    const std::string& FailureReason() const { return mFailureReason; }
    // Whether the last failure was an existing name that kRefuse kept.
    bool FailedOnExistingName() const;

    // For the OutputWatch, which calls it with its lock held: removes the
    // unpublished temporary file.
    void RemoveUnfinished();

  private:
    enum class Publishing { kRename, kRenameNoReplace, kLink, kPlaceholder };
    enum class Opening { kOpened, kFailed, kChanged };
    struct Final;

    bool Fail(std::string* error, std::string reason);
    // One try at Open; kChanged: the name's file was replaced meanwhile.
    Opening TryOpen(std::string* error);
    // Resolves the name and opens its folder; an existing file's O_PATH
    // descriptor in `existingFd`.
    Opening FindName(int* existingFd, std::string* error);
    // What a replacement keeps of the file at the name (`fd`).
    bool ReadReplacedFile(int fd, std::string* error);
    // What a new file gets at the name, and whether the name is taken.
    Opening LearnNewFile(std::string* error);
    bool MakeTemporaryFile(std::string* error);
    bool ChoosePublishing(std::string* error);
    // Gives the temporary file its final mode, owner, ACL and attributes.
    bool TakeFinalState(std::string* reason);
    bool TakeName(int* failure);
    void CloseFolder();

    std::string mPath;    // what the caller named
    std::string mTarget;  // where it leads: the name written
    std::string mFolder;  // the target's folder, as a path
    std::string mBase;    // the target's last component
    std::string mTempName;
    std::string mFailureReason;
    int mFolderFd = -1;  // O_PATH
    int mFd = -1;
    int mWriteError = 0;  // errno of the first failed Write
    Existing mExisting = Existing::kRefuse;
    Publishing mPublishing = Publishing::kRename;
    // What the file takes after its last write: the replaced file's mode,
    // owner, ACL and attributes, or what a new file gets in its folder.
    std::unique_ptr<Final> mFinal;
};

// Writes `contents` to `path` through an OutputFile. False with a message in
// `error` (when given). [any]
bool WriteWholeFile(const std::string& path, std::string_view contents, Existing existing,
                    std::string* error = nullptr);

// Whether `a` and `b` name one file: the same device and inode when both
// exist, else the same name once links, "." and ".." are resolved (an output
// not yet made). [any]
bool SameFile(const std::string& a, const std::string& b);

// Sees the temporary files of every OutputFile of the process. Lock() is held
// around each change of the files on disk and of what the watch is told, so
// that a stop acting under it finds no file half made or half published.
class OutputWatch {
  public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The temporary file of `file` exists.
    virtual void Started(OutputFile* file) = 0;
    // It is gone: published under the output's name, or removed.
    virtual void Ended(OutputFile* file, bool published) = 0;

  protected:
    ~OutputWatch() = default;
};

// [main] before any file is written; nullptr: none (the default).
void SetOutputWatch(OutputWatch* watch);

namespace testing {

// The system calls that a test cannot make fail or slow down for real (a
// file system without hard links; a stop arriving while the name is taken; a
// write failing midway; a mode or owner change that takes its time). Null
// members are the system's own.
struct SystemCalls {
    int (*linkat)(int, const char*, int, const char*, int) = nullptr;
    int (*renameat2)(int, const char*, int, const char*, unsigned int) = nullptr;
    ssize_t (*write)(int, const void*, size_t) = nullptr;
    int (*fchmod)(int, mode_t) = nullptr;
    int (*fchown)(int, uid_t, gid_t) = nullptr;
};
// nullptr: the system's. [main], while no file is being written.
void SetSystemCalls(const SystemCalls* calls);

}  // namespace testing

}  // namespace file_output
