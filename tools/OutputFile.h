#pragma once
// The output file of a command-line tool (voxtrel-render's WAV file,
// voxtrel-editor-snapshot's PNG image). It is written to a temporary file
// beside the output, which takes the output's name only once it is complete
// and flushed to the disk: a failed run never costs what was there.
//
// Without `force` an existing name is never replaced, a symbolic link
// included, nor one made while the tool ran: the name is checked when the
// file is opened (so a run that cannot succeed stops before its work) and
// taken with link(), which fails on any existing name, so no window lies
// between the check and the write. With `force` rename() replaces the name
// itself: a symbolic link there is replaced, never written through.
//
// Threads: one OutputFile belongs to one thread.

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
    // one-line message in `error` ("... exists; use --force to overwrite it",
    // "cannot write ...").
    bool Open(const std::string& path, bool force, std::string* error);
    // The temporary file, open for writing, while the output is open and not
    // published; it stays ours (a writer given it must not close it).
    int Descriptor() const { return mFd; }
    // Appends `bytes`; false on a failed write.
    bool Write(std::string_view bytes);
    // Flushes and closes the temporary file and gives it the output's name.
    // False with a message in `error`; the temporary name is gone either way.
    bool Publish(std::string* error);
    // Drops the temporary file; the output's name is untouched.
    void Discard();

  private:
    std::string mPath;      // what the user named
    std::string mTempPath;  // where the file is written meanwhile
    int mFd = -1;
    bool mForce = false;
};

}  // namespace tool_output
