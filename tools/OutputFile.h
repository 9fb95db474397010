#pragma once
// The output file of a command-line tool (voxtrel-render's WAV file,
// voxtrel-editor-snapshot's PNG image, voxtrel-factory's generated presets).
// It is written to a temporary file beside the output, which takes the
// output's name only once it is complete and flushed to the disk: a failed or
// stopped run never costs what was there, and leaves nothing behind.
//
// The name: a symbolic link is followed to the name it leads to (link after
// link), as cp and sox do, and that name is the output: the link itself stays
// and leads to the new file. What the name holds must be a regular file or
// nothing: a folder, device, FIFO or socket is refused with or without
// `force`, before any work. Without `force` an existing file is never
// replaced, nor one made while the tool ran: the name is checked when the
// file is opened (so a run that cannot succeed stops before its work) and
// taken with link(), which fails on any existing name, so no window lies
// between the check and the write. With `force` rename() replaces the file.
//
// Stopping: while the temporary file exists, SIGINT, SIGTERM and SIGHUP
// remove it, write one line to standard error and end the process as the
// signal would (a signal the process was started ignoring stays ignored), and
// SIGXFSZ is ignored, so that a file-size limit fails a write (EFBIG) instead
// of ending the tool with the file left. One temporary file per process is
// covered at a time (the tools write one output at a time).
//
// Threads: one OutputFile belongs to one thread; the signal cover is set up
// for the process. A stop signal may reach any thread of the process (the
// plug-in a tool plays has a thread of its own), and only the first one
// that arrives acts: a second sent at once (timeout signals the process and
// its group) writes no second line.

#include <string>
#include <string_view>

namespace tool_output {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // a temporary file not yet published is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the name and makes the temporary file (mode 0644). False with a
    // one-line message in `error` ("'x' exists; use --force to overwrite it",
    // "cannot write 'x': a FIFO, not a regular file", "cannot write 'x': No
    // such file or directory").
    bool Open(const std::string& path, bool force, std::string* error);
    // The temporary file, open for writing, while the output is open and not
    // published; it stays ours (a writer given it must not close it).
    int Descriptor() const { return mFd; }
    // Appends `bytes`; false on a failed write, whose reason is kept.
    bool Write(std::string_view bytes);
    // The first failed Write as one line ("cannot write 'x': File too large");
    // empty when none failed.
    std::string WriteFailure() const;
    // Flushes and closes the temporary file and gives it the output's name.
    // False with a message in `error` (a failed Write's included); the
    // temporary name is gone either way.
    bool Publish(std::string* error);
    // Drops the temporary file; the output's name is untouched.
    void Discard();

    // The output as the messages name it: 'x', or 'x' (a link to 'y').
    std::string Name() const;
    // The reason of the last failure, as the end of a message ("Permission
    // denied", "a folder, not a regular file"); empty when none failed.
    const std::string& FailureReason() const { return mFailureReason; }

  private:
    bool Fail(std::string* error, std::string reason);

    std::string mPath;      // what the user named
    std::string mTarget;    // where it leads: the name written
    std::string mTempPath;  // where the file is written meanwhile
    std::string mFailureReason;
    int mFd = -1;
    int mWriteError = 0;  // errno of the first failed Write
    bool mForce = false;
    bool mCovered = false;  // the signal cover is this file's
};

// Standard output is an output too. Call IgnoreFileSizeSignal() first thing
// in a tool, so that a file-size limit fails a write to standard output
// (EFBIG) instead of ending the tool unannounced; end the tool with
// FinishStandardOutput, which flushes and closes standard output and, when
// anything written there was lost ("> /dev/full", a full disk), reports it in
// one line on standard error and turns a `status` of 0 into 1.
void IgnoreFileSizeSignal();
int FinishStandardOutput(const char* tool, int status);

}  // namespace tool_output
