#pragma once
// A stand-in for the desktop's file dialog program, put alone on PATH for the
// life of the object, so tests choose what "the user" picks and the machine's
// real dialog programs never run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A folder with a stand-in `zenity` or `kdialog`: it writes its arguments,
// each ended by a zero byte, to `args`, prints the file `answer` and exits with
// the code in `code`; while a file `hold` exists it waits (a user who has not
// decided yet), in a child process of its own.
class StandInDialog {
  public:
    explicit StandInDialog(const char* toolName = "zenity") {
        char pattern[] = "/tmp/voxtrel-dialog-XXXXXX";
        dir_ = mkdtemp(pattern);
        bin_ = dir_ / "bin";
        fs::create_directory(bin_);
        if (toolName) Install(toolName);
        Answer("", 1);
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        // Alone on PATH: the machine's real dialog programs must never run here.
        setenv("PATH", bin_.c_str(), 1);
    }
    ~StandInDialog() {
        setenv("PATH", savedPath_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void Install(const char* toolName) {
        const fs::path script = bin_ / toolName;
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "dir='" << dir_.string() << "'\n"
            << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/args\"\n"
            << "while [ -e \"$dir/hold\" ]; do /bin/sleep 0.02; done\n"
            << "/bin/cat \"$dir/answer\"\n"
            << "exit $(/bin/cat \"$dir/code\")\n";
        out.close();
        fs::permissions(script, fs::perms::owner_all);
    }
    void Answer(const std::string& text, int exitCode) {
        std::ofstream(dir_ / "answer", std::ios::binary) << text;
        std::ofstream(dir_ / "code") << exitCode;
    }
    void Hold() { std::ofstream(dir_ / "hold") << ""; }
    // The user decides: a dialog held open goes on to answer.
    void Release() {
        std::error_code ignored;
        fs::remove(dir_ / "hold", ignored);
    }
    // Arguments() is empty again until the next dialog starts.
    void ForgetArguments() {
        std::error_code ignored;
        fs::remove(dir_ / "args", ignored);
    }
    std::vector<std::string> Arguments() const {
        std::ifstream in(dir_ / "args", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> args;
        std::string arg;
        for (char c : all.str()) {
            if (c == '\0') {
                args.push_back(arg);
                arg.clear();
            } else {
                arg += c;
            }
        }
        return args;
    }
    // Where the last dialog was told to start (zenity's --filename=), or
    // empty when it was told nothing.
    std::string StartFile() const {
        const std::string option = "--filename=";
        std::string start;
        for (const std::string& arg : Arguments())
            if (arg.rfind(option, 0) == 0) start = arg.substr(option.size());
        return start;
    }
    const fs::path& Dir() const { return dir_; }
    const fs::path& Bin() const { return bin_; }

  private:
    fs::path dir_, bin_;
    std::string savedPath_;
};
