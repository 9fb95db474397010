// The tools as programs, at the edges of what they are given and of the
// machine. The factory tools answer --help with their usage on standard
// output; every tool refuses a bad argument in one line naming it. Every tool
// refuses a file or folder it cannot use (a preset file without preset
// values, an answer no dialog asked for, an install from nowhere, an output
// name that holds no regular file) with one line naming it, a failing exit
// status, nothing left behind and nothing changed; so it does when it is
// stopped by a signal, runs into a file-size limit, or cannot write its
// standard output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/EditorLayout.h"
#include "presets/PresetLibrary.h"
#include "presets/TagFile.h"
#include "presets/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What a run does beyond its arguments.
struct Stop {
    int signal = 0;            // sent once the temporary file of `output` holds 1 MiB
    std::string output;        // the -o of that run
    long fileSizeLimit = 0;    // RLIMIT_FSIZE of the run, bytes (0: none)
    bool everyThread = false;  // the signal sent to each thread at once, not once to the process
    long cpuSeconds = 0;       // the soft RLIMIT_CPU of the run (0: none), which sends SIGXCPU
    bool stderrGone = false;   // standard error a pipe whose reader has gone
};

// The signals a tool takes as a stop, which a run starts with at their
// defaults, as from a shell of a terminal.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};

struct ToolCase {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    int status;                         // exit status; 128 + N: ended by signal N
    std::vector<std::string> inStdout;  // texts it must print there; none: it prints nothing there
    std::vector<std::string> inStderr;
    std::vector<std::string> environment = {};  // NAME=VALUE set for the run
    bool oneLine = false;                       // standard error is exactly one line
    std::vector<std::string> absent = {};       // what must not exist afterwards
    std::vector<std::string> unchanged = {};    // what must be as it was (a folder: each entry)
    Stop stop = {};
    bool stdoutFull = false;  // standard output is /dev/full, where every write fails
};

// A path as it is: its kind, a link's target, a file's bytes, a folder's
// entries (one level).
std::string Describe(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return "nothing";
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path, error).string();
    if (fs::is_regular_file(status)) return "file " + TempFolder::ReadFile(path);
    if (!fs::is_directory(status)) return "kind " + std::to_string(static_cast<int>(status.type()));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(path)) {
        entries.push_back(entry.path().filename().string() + ": " + Describe(entry.path()));
    }
    std::sort(entries.begin(), entries.end());
    std::string text = "folder";
    for (const std::string& entry : entries) text += "\n  " + entry;
    return text;
}

// Whether a temporary file beside `output` (".<tool>-XXXXXX.tmp") has grown
// to `bytes`.
bool TemporaryFileHolds(const std::string& output, uintmax_t bytes) {
    const fs::path path(output);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".voxtrel-") && name.ends_with(".tmp") && entry.file_size(error) >= bytes)
            return true;
    }
    return false;
}

// Sends `signal` to each thread of process `pid` (the tool's and the
// plug-in's own), one right after the other: each thread may take its own
// at once, as when a process and its group are both signalled.
void SignalEveryThread(pid_t pid, int signal) {
    std::error_code error;
    std::vector<pid_t> threads;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    for (const pid_t thread : threads) ::syscall(SYS_tgkill, pid, thread, signal);
}

// Runs `c` with standard output and error in `out` and `err`; its status as
// ToolCase::status gives it.
int Run(const ToolCase& c, const std::string& out, const std::string& err) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string assignment = *entry;
        const bool replaced = std::any_of(
            c.environment.begin(), c.environment.end(),
            [&](const std::string& a) { return assignment.starts_with(a.substr(0, a.find('=') + 1)); });
        if (!replaced) environment.push_back(assignment);
    }
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    std::vector<char*> envp, argv{const_cast<char*>(c.program)};
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string stdoutPath = c.stdoutFull ? "/dev/full" : out;
    std::ofstream(out, std::ios::trunc).flush();

    std::ofstream(err, std::ios::trunc).flush();
    int gone[2] = {-1, -1};
    if (c.stop.stderrGone && ::pipe2(gone, O_CLOEXEC) != 0) return -1;

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFd =
            c.stop.stderrGone ? gone[1] : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        // As from a shell of a terminal: the signals at their defaults; no
        // core file from those whose default action dumps one.
        for (const int signal : kStopSignals) ::signal(signal, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0};
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(126);
        if (c.stop.fileSizeLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(c.stop.fileSizeLimit),
                               static_cast<rlim_t>(c.stop.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        if (c.stop.cpuSeconds > 0) {
            // Past the hard limit the kernel sends SIGKILL: it is well after.
            const rlimit limit{static_cast<rlim_t>(c.stop.cpuSeconds),
                               static_cast<rlim_t>(c.stop.cpuSeconds + 60)};
            if (::setrlimit(RLIMIT_CPU, &limit) != 0) ::_exit(126);
        }
        ::execve(c.program, argv.data(), envp.data());
        ::_exit(127);
    }
    if (c.stop.stderrGone) {
        ::close(gone[0]);
        ::close(gone[1]);
    }
    int raw = 0;
    if (c.stop.signal != 0) {
        // Once the render is under way (its temporary file holds 1 MiB); a
        // run that ends first is checked as it is.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (::waitpid(pid, &raw, WNOHANG) == 0) {
            if (TemporaryFileHolds(c.stop.output, uintmax_t{1} << 20) ||
                std::chrono::steady_clock::now() > giveUp) {
                if (c.stop.everyThread) {
                    SignalEveryThread(pid, c.stop.signal);
                } else {
                    ::kill(pid, c.stop.signal);
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (::waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs each case in `temp` and checks it; `watched` (a folder) must be as it
// was after every case but for the names in `changes` (by case). Returns
// each case's standard output.
std::vector<std::string> RunCases(const TempFolder& temp, const std::vector<ToolCase>& cases,
                                  const std::string& watched = {},
                                  const std::map<std::string, std::string>& changes = {}) {
    std::vector<std::string> outputs;
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.what);
        std::vector<std::string> unchanged = c.unchanged;
        size_t watchedEntries = 0;
        if (!watched.empty()) {
            for (const auto& entry : fs::directory_iterator(watched)) {
                ++watchedEntries;
                const auto change = changes.find(c.what);
                if (change == changes.end() || entry.path().filename() != change->second)
                    unchanged.push_back(entry.path().string());
            }
        }
        std::vector<std::string> before;
        for (const std::string& path : unchanged) before.push_back(Describe(path));

        const int status = Run(c, temp.Path("out"), temp.Path("err"));
        const std::string out = temp.Read("out"), err = temp.Read("err");
        outputs.push_back(out);
        EXPECT_EQ(status, c.status) << out << err;
        if (c.inStdout.empty()) {
            EXPECT_EQ(out, "");
        }
        for (const std::string& text : c.inStdout)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        if (c.inStderr.empty()) {
            EXPECT_EQ(err, "");
        }
        for (const std::string& text : c.inStderr)
            EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
        if (c.oneLine) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_TRUE(err.ends_with("\n")) << err;
        }
        for (const std::string& path : c.absent) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        }
        for (size_t i = 0; i < unchanged.size(); ++i)
            EXPECT_EQ(Describe(unchanged[i]), before[i]) << unchanged[i];
        if (!watched.empty()) {
            // No name is new there (no temporary file left, say).
            EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(watched), {})), watchedEntries)
                << Describe(watched);
        }
    }
    return outputs;
}

TEST(FactoryTools, RefuseBadArgumentsAndAnswerHelp) {
    TempFolder temp;
    const std::string missing = temp.Path("missing");
    const std::string empty = temp.Path("empty");
    std::filesystem::create_directory(empty);
    // A folder of presets, none of them the library's: nothing can be measured.
    const std::string strange = temp.Path("strange");
    std::filesystem::create_directory(strange);
    temp.Write("strange/Mine.voxtrelpreset", "<MainVolume>0.5</MainVolume>");

    const char* loudness = VOXTREL_LOUDNESS_BINARY;
    const char* factory = VOXTREL_FACTORY_BINARY;
    // A bad command line: exit status 2 and one line naming the word, with a
    // pointer to the usage.
    const auto Bad = [](const char* what, const char* program, std::vector<std::string> args,
                        std::string message) {
        return ToolCase{what, program, std::move(args), 2, {}, {std::move(message), " --help\n"}, {}, true};
    };
    const std::vector<ToolCase> cases = {
        {"help", loudness, {"--help"}, 0, {"usage: voxtrel-loudness", "--levels", "--jobs"}, {}},
        Bad("no folder", loudness, {}, "no folder of presets given"),
        Bad("unknown option alone", loudness, {"--bogus"}, "unknown option '--bogus'"),
        Bad("unknown option before the library", loudness, {"--levels", "--bogus", VOXTREL_FACTORY_DIR},
            "unknown option '--bogus'"),
        {"missing folder", loudness, {missing}, 2, {}, {"no folder '" + missing + "'"}, {}, true},
        {"missing folder, levels",
         loudness,
         {"--levels", missing},
         2,
         {},
         {"no folder '" + missing + "'"},
         {},
         true},
        {"empty folder",
         loudness,
         {empty},
         2,
         {},
         {"'" + empty + "' holds no .voxtrelpreset file"},
         {},
         true},
        {"no library preset, levels",
         loudness,
         {"--levels", strange},
         2,
         {},
         {"'" + strange + "' holds none of the 134 factory preset files (skipped 'Mine.voxtrelpreset')"},
         {},
         true},
        {"help",
         factory,
         {"--help"},
         0,
         {"usage: voxtrel-factory", "generate DIR", "install DIR", "folder"},
         {}},
        Bad("unknown option", factory, {"--bogus"}, "voxtrel-factory: unknown option '--bogus'"),
        // --help after a command is help, never a folder's name; any other
        // word of a '-' is an option.
        {"help after a command",
         factory,
         {"generate", "--help"},
         0,
         {"usage: voxtrel-factory"},
         {},
         {},
         false,
         {(fs::current_path() / "--help").string()}},
        Bad("a folder that looks like an option", factory, {"generate", "-x"}, "unknown option '-x'"),
        // voxtrel-loudness takes its options in any order, and names the word
        // too many.
        Bad("help and a word", loudness, {"-h", "extra"}, "unexpected argument 'extra'"),
        Bad("a folder and a word", loudness, {VOXTREL_FACTORY_DIR, "extra"}, "unexpected argument 'extra'"),
        {"the folder before an option",
         loudness,
         {missing, "--levels"},
         2,
         {},
         {"no folder '" + missing + "'"},
         {},
         true},
        Bad("unknown command", factory, {"bogus"}, "voxtrel-factory: unknown command 'bogus'"),
        Bad("no command", factory, {}, "voxtrel-factory: no command"),
        Bad("a command without its folder", factory, {"install"}, "install needs a folder"),
        Bad("an argument too many", factory, {"folder", "bogus"}, "unexpected argument 'bogus'"),
        Bad("unknown option", VOXTREL_SNAPSHOT_BINARY, {"-o", temp.Path("x.png"), "--bogus"},
            "voxtrel-editor-snapshot: unknown option '--bogus'"),
        Bad("a note after the end", VOXTREL_RENDER_BINARY,
            {"-o", temp.Path("x.wav"), "--note", "60:100:5:6", "--seconds", "2"},
            "--note start 5 s is out of range: the render ends at 2 s"),
    };
    RunCases(temp, cases);
    EXPECT_FALSE(temp.Exists("x.png") || temp.Exists("x.wav"));
}

// Every tool takes options as GNU tools do: values joined (--seconds=0.2,
// -oFILE), "--" ending the options, --version; a second -o is refused before
// any work.
TEST(Tools, TakeOptionsAsGnuToolsDo) {
    TempFolder temp;
    const std::string wav = temp.Path("out.wav"), png = temp.Path("out.png");
    const char* render = VOXTREL_RENDER_BINARY;
    const char* snapshot = VOXTREL_SNAPSHOT_BINARY;
    const char* factory = VOXTREL_FACTORY_BINARY;
    const char* loudness = VOXTREL_LOUDNESS_BINARY;
    const auto Bad = [](const char* what, const char* program, std::vector<std::string> args,
                        std::string message, std::vector<std::string> absent = {}) {
        return ToolCase{what, program, std::move(args),  2, {}, {std::move(message), " --help\n"},
                        {},   true,    std::move(absent)};
    };
    std::vector<ToolCase> cases = {
        {"joined values and a lone --",
         render,
         {"-o" + wav, "--seconds=0.2", "--rate=8000", "--"},
         0,
         {"0.200 s at 8000 Hz", "written to " + wav},
         {}},
        {"joined values and a lone --", snapshot, {"-o" + png, "--layout=vst2", "--"}, 0, {}, {}},
        {"a lone --", factory, {"folder", "--"}, 0, {"/Documents/TulkAudio/Voxtrel/Presets/\n"}, {}},
        Bad("two -o", render, {"-o", temp.Path("a.wav"), "--seconds=0.2", "-o" + temp.Path("b.wav")},
            "voxtrel-render: -o is given twice, '" + temp.Path("a.wav") + "' and '" + temp.Path("b.wav") +
                "': give one",
            {temp.Path("a.wav"), temp.Path("b.wav")}),
        Bad("two -o", snapshot, {"-o", temp.Path("a.png"), "-o", temp.Path("b.png")},
            "voxtrel-editor-snapshot: -o is given twice", {temp.Path("a.png"), temp.Path("b.png")}),
        Bad("a joined value", loudness, {"--jobs=0", VOXTREL_FACTORY_DIR},
            "voxtrel-loudness: --jobs expects a whole number 1..64, not '0'"),
        // A folder that begins with '-' is an option, but after "--".
        Bad("a folder that looks like an option", loudness, {"-dir"}, "unknown option '-dir'"),
        {"a folder that looks like an option, after --",
         loudness,
         {"--levels", "--", "-dir"},
         2,
         {},
         {"voxtrel-loudness: no folder '-dir'"},
         {},
         true},
        {"a folder that looks like an option, after --",
         factory,
         {"install", "--", "-dir"},
         2,
         {},
         {"voxtrel-factory: no folder '-dir' to install from"},
         {"HOME=" + temp.Path("home")},
         true,
         {temp.Path("home")}},
    };
    for (const char* program : {render, snapshot, factory, loudness}) {
        const std::string tool = fs::path(program).filename().string();
        cases.push_back({"--version", program, {"--version"}, 0, {tool + " (Voxtrel) 1.2.0\n"}, {}});
    }
    cases.push_back({"--version after a command",
                     factory,
                     {"generate", "--version"},
                     0,
                     {"voxtrel-factory (Voxtrel) 1.2.0\n"},
                     {}});
    const std::vector<std::string> outputs = RunCases(temp, cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (std::string(cases[i].what).starts_with("--version")) {
            EXPECT_EQ(outputs[i], cases[i].inStdout.front()) << "the line alone";
        }
    }
    EXPECT_TRUE(temp.Read("out.wav").starts_with("RIFF"));
    EXPECT_TRUE(temp.Read("out.png").starts_with("\x89PNG"));
}

// The centre of an editor control, as a --click argument.
std::string ClickOn(int entry) {
    const editor_layout::Rect r =
        editor_layout::kControls[static_cast<size_t>(entry)].RectAt(editor_layout::Scale::Full);
    return std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2);
}

std::string FactoryFileName(int number) {
    return std::string(preset_library::FindPresetEntry(number)->menuText) + ".voxtrelpreset";
}

TEST(Tools, RefuseFilesTheyCannotUse) {
    TempFolder temp;
    // The outputs' folder, watched: after every case it holds what it held
    // before (nothing left behind, nothing changed), unless the case says.
    const std::string outputs = temp.Path("outputs");
    fs::create_directory(outputs);
    const auto Output = [&](const std::string& name) { return outputs + "/" + name; };
    const std::string wav = Output("out.wav"), png = Output("out.png");
    // Names that hold no regular file, and a file that must survive a run
    // stopped over it. The device node is made here, never in /dev: one like
    // /dev/null (1, 3), which needs root to make.
    const bool haveDevice = ::mknod(Output("device").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    ASSERT_EQ(::mkfifo(Output("fifo").c_str(), 0644), 0);
    fs::create_directory(Output("folder"));
    temp.Write("outputs/folder/inside", "kept");
    temp.Write("outputs/target.wav", "target");
    fs::create_symlink("target.wav", Output("link.wav"));
    fs::create_symlink("fifo", Output("fifo-link.wav"));
    temp.Write("outputs/old.wav", "old");
    temp.Write("outputs/old.png", "old");

    const std::string header(tag_file::kHeader);
    const std::string preset =
        temp.Write("Sound.voxtrelpreset", header + "<FilterCutoff_A>0.25</FilterCutoff_A>");
    const std::string scene = temp.Write("Bank.voxtrelscene", header + "<FilterCutoff>0.25</FilterCutoff>");
    const std::string garbage = temp.Write("garbage.voxtrelpreset", std::string("garbage\0\xff", 9));
    const std::string headerOnly = temp.Write("header.voxtrelpreset", header + "\n");
    const std::string missing = temp.Path("missing.voxtrelpreset");
    const std::string noFolder = temp.Path("no-folder/Saved.voxtrelpreset");
    const std::string saved = temp.Path("Saved.voxtrelpreset");
    const std::string sceneLink = temp.Path("scene-link.wav");
    fs::create_symlink(scene, sceneLink);
    // Install sources: none, a folder without the factory files, a folder of
    // junk alone under a factory name, and the library with that file junk.
    const std::string nowhere = temp.Path("nowhere");
    fs::create_directory(temp.Path("empty"));
    const std::string junkName =
        std::string(preset_library::FindFactoryPresetByName("Big Round Bass")->menuText) + ".voxtrelpreset";
    const std::string junk(4096, '\x9c');
    fs::create_directory(temp.Path("junk"));
    temp.Write("junk/" + junkName, junk);
    fs::copy(VOXTREL_FACTORY_DIR, temp.Path("junky"));
    temp.Write("junky/" + junkName, junk);
    // Homes: one for refused installs, one for an install from the junky
    // library, one whose library holds junk under a factory name.
    const auto Home = [&](const std::string& name) {
        fs::create_directory(temp.Path(name));
        return std::vector<std::string>{"HOME=" + temp.Path(name), "XDG_CONFIG_HOME="};
    };
    const std::string home = temp.Path("home");
    const std::string factoryFolder = "/Documents/TulkAudio/Voxtrel/Presets/Factory/";
    const std::vector<std::string> homeEnvironment = Home("home"), junkyHome = Home("junky-home"),
                                   junkHome = Home("junk-home");
    fs::create_directories(temp.Path("junk-home") + factoryFolder);
    const std::vector<std::string> limitHome = Home("limit-home");
    // Homes where a folder the install makes is a plain file.
    const std::string presetsFolder = "/Documents/TulkAudio/Voxtrel/Presets/";
    const std::vector<std::string> userFileHome = Home("user-file-home"),
                                   factoryFileHome = Home("factory-file-home");
    fs::create_directories(temp.Path("user-file-home") + presetsFolder);
    const std::string userFile = temp.Write("user-file-home" + presetsFolder + "User", "a file");
    fs::create_directories(temp.Path("factory-file-home") + presetsFolder);
    const std::string factoryFile = temp.Write("factory-file-home" + presetsFolder + "Factory", "a file");
    fs::create_symlink("nowhere-else", temp.Path("dangling"));
    const std::string installedJunk = temp.Write("junk-home" + factoryFolder + junkName, junk);
    // A user's folder, and a folder of three factory names beside another
    // name: one plays, one is silent, one holds no values, the rest are missing.
    fs::create_directory(temp.Path("user"));
    temp.Write("user/USR - Voxtrel User Preset 001.voxtrelpreset", TempFolder::ReadFile(preset));
    fs::create_directory(temp.Path("some"));
    fs::copy_file(std::string(VOXTREL_FACTORY_DIR) + "/" + FactoryFileName(1),
                  temp.Path("some/" + FactoryFileName(1)));
    // Silent whatever its volume: a running pattern with every gate of bank
    // A off.
    std::string silent = header + "<SequencerMode>1</SequencerMode>";
    for (int step = 1; step <= 16; ++step) {
        const std::string tag =
            std::string("SeqGateStep") + (step < 10 ? "0" : "") + std::to_string(step) + "_A";
        silent += "<" + tag + ">0</" + tag + ">";
    }
    temp.Write("some/" + FactoryFileName(2), silent);
    temp.Write("some/" + FactoryFileName(3), header);
    temp.Write("some/Mine.voxtrelpreset", TempFolder::ReadFile(preset));

    const char* render = VOXTREL_RENDER_BINARY;
    const char* snapshot = VOXTREL_SNAPSHOT_BINARY;
    const char* factory = VOXTREL_FACTORY_BINARY;
    const char* loudness = VOXTREL_LOUDNESS_BINARY;
    const std::string load = ClickOn(editor_layout::kPresetLoadSelector);
    const std::string save = ClickOn(editor_layout::kPresetSaveSelector);
    const std::string sceneLoad = ClickOn(editor_layout::kSceneLoadSelector);
    const std::string sceneSave = ClickOn(editor_layout::kSceneSaveSelector);
    const std::string effectTitle = "260,740";
    // The common refusal: exit status 1, one line on standard error holding
    // `message`, nothing on standard output, and nothing written.
    const auto Refused = [&](const char* what, const char* program, std::vector<std::string> args,
                             std::string message) {
        return ToolCase{what, program, std::move(args), 1, {}, {std::move(message)}, {}, true, {saved}};
    };
    // An install refused with exit status 2 before any folder was made.
    const auto RefusedInstall = [&](const char* what, const std::string& from, std::string message) {
        return ToolCase{what,
                        factory,
                        {"install", from},
                        2,
                        {},
                        {std::move(message)},
                        homeEnvironment,
                        true,
                        {home + "/Documents"}};
    };
    // A tool stopped, or failing a write, over an existing file: one line,
    // and the file as it was.
    const auto Stopped = [&](const char* what, int status, std::string message, int signal, long sizeLimit,
                             bool everyThread = false, long cpuSeconds = 0, bool stderrGone = false) {
        const std::string old = Output("old.wav");
        return ToolCase{what,
                        render,
                        {"-o", old, "--seconds", "600", "--force"},
                        status,
                        {},
                        message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message},
                        {},
                        !message.empty(),
                        {},
                        {},
                        Stop{signal, old, sizeLimit, everyThread, cpuSeconds, stderrGone}};
    };
    const auto NotWritten = [&](const char* signal) {
        return std::string("voxtrel-render: stopped by ") + signal + "; '" + Output("old.wav") +
               "' was not written";
    };
    std::vector<ToolCase> cases = {
        // voxtrel-render: a file without values of the kind asked for.
        Refused("garbage as a preset", render, {"-o", wav, "--preset", garbage},
                "voxtrel-render: --preset '" + garbage + "' holds no preset values"),
        Refused("the header alone as a preset", render, {"-o", wav, "--preset", headerOnly},
                "--preset '" + headerOnly + "' holds no preset values"),
        Refused("a scene as a preset", render, {"-o", wav, "--preset", scene},
                "--preset '" + scene + "' holds no preset values: is it a scene file?"),
        Refused("a preset as a scene", render, {"-o", wav, "--scene", preset},
                "--scene '" + preset + "' holds no scene values: is it a preset file?"),
        Refused("a missing preset", render, {"-o", wav, "--preset", missing},
                "--preset '" + missing + "' does not exist"),
        Refused("a folder as a preset", render, {"-o", wav, "--preset", Output("folder")},
                "--preset '" + Output("folder") + "' cannot be read: Is a directory"),
        // Output names: only a regular file is written; a link leads to
        // the name it names.
        Refused("-o a FIFO", render, {"-o", Output("fifo")},
                "voxtrel-render: cannot write '" + Output("fifo") + "': a FIFO, not a regular file"),
        Refused("-o a FIFO, --force", render, {"-o", Output("fifo"), "--force"},
                "a FIFO, not a regular file"),
        Refused("-o a folder, --force", render, {"-o", Output("folder"), "--force"},
                "cannot write '" + Output("folder") + "': a folder, not a regular file"),
        Refused("-o a link to a FIFO, --force", render, {"-o", Output("fifo-link.wav"), "--force"},
                "cannot write '" + Output("fifo-link.wav") + "' (a link to '" + Output("fifo") +
                    "'): a FIFO, not a regular file"),
        Refused("-o a link to a file", render, {"-o", Output("link.wav")},
                "'" + Output("link.wav") + "' (a link to '" + Output("target.wav") +
                    "') exists; use --force to overwrite it"),
        {"-o a link to a file, --force",
         render,
         {"-o", Output("link.wav"), "--seconds", "0.05", "--force"},
         0,
         {"written to " + Output("link.wav")},
         {}},
        Refused("-o a FIFO, --force", snapshot, {"-o", Output("fifo"), "--force"},
                "voxtrel-editor-snapshot: cannot write '" + Output("fifo") + "': a FIFO, not a regular file"),
        // Stopped and failed writes leave the file at the name as it was.
        Stopped("SIGINT during a long render", 128 + SIGINT,
                "voxtrel-render: stopped by SIGINT; '" + Output("old.wav") + "' was not written", SIGINT, 0),
        Stopped("SIGTERM during a long render", 128 + SIGTERM,
                "voxtrel-render: stopped by SIGTERM; '" + Output("old.wav") + "' was not written", SIGTERM,
                0),
        Stopped("SIGTERM to every thread at once", 128 + SIGTERM,
                "voxtrel-render: stopped by SIGTERM; '" + Output("old.wav") + "' was not written", SIGTERM, 0,
                true),
        // Every signal that asks a tool to stop, or would end it with its
        // work cut short, is a stop; a line that cannot be written changes
        // nothing of it.
        Stopped("SIGQUIT during a long render", 128 + SIGQUIT, NotWritten("SIGQUIT"), SIGQUIT, 0),
        Stopped("SIGUSR1 during a long render", 128 + SIGUSR1, NotWritten("SIGUSR1"), SIGUSR1, 0),
        Stopped("SIGUSR2 during a long render", 128 + SIGUSR2, NotWritten("SIGUSR2"), SIGUSR2, 0),
        Stopped("SIGALRM during a long render", 128 + SIGALRM, NotWritten("SIGALRM"), SIGALRM, 0),
        Stopped("SIGPIPE during a long render", 128 + SIGPIPE, NotWritten("SIGPIPE"), SIGPIPE, 0),
        Stopped("a CPU time limit of 1 s", 128 + SIGXCPU, NotWritten("SIGXCPU"), 0, 0, false, 1),
        Stopped("SIGTERM with standard error gone", 128 + SIGTERM, "", SIGTERM, 0, false, 0, true),
        Stopped("a file-size limit of 1 MiB", 1,
                "voxtrel-render: cannot write '" + Output("old.wav") + "': File too large", 0, 1 << 20),
        // voxtrel-editor-snapshot: answers never asked for or naming no item,
        // loads that read nothing, saves that wrote nothing; an -o that
        // cannot be written, found before any click saves a file.
        Refused("a menu answer without a click", snapshot, {"-o", png, "--menu", "FX Slot 1 : Chorus"},
                "--menu 'FX Slot 1 : Chorus' was never asked for"),
        Refused("a menu answer after a missed click", snapshot,
                {"-o", png, "--click", "5,5", "--menu", "FX Slot 1 : Chorus"},
                "--menu 'FX Slot 1 : Chorus' was never asked for"),
        Refused("a second menu answer", snapshot,
                {"-o", png, "--click", effectTitle, "--menu", "FX Slot 1 : Chorus", "--menu", "1"},
                "--menu '1' was never asked for"),
        Refused("a menu answer naming no item", snapshot,
                {"-o", png, "--click", effectTitle, "--menu", "FX Slot 1 : Phaser"},
                "--menu 'FX Slot 1 : Phaser' named no item of the menu it was given to"),
        Refused("a file answer without a click", snapshot, {"-o", png, "--file", preset},
                "--file '" + preset + "' was never asked for"),
        Refused("a file answer to a menu's click", snapshot,
                {"-o", png, "--click", effectTitle, "--file", preset},
                "--file '" + preset + "' was never asked for"),
        Refused("a LOAD of a missing file", snapshot, {"-o", png, "--click", load, "--file", missing},
                "the preset LOAD read no preset: '" + missing + "' does not exist"),
        Refused(
            "a LOAD of a scene file", snapshot, {"-o", png, "--click", load, "--file", scene},
            "the preset LOAD read no preset: '" + scene + "' holds no preset values: is it a scene file?"),
        Refused("a scene LOAD of a preset file", snapshot,
                {"-o", png, "--click", sceneLoad, "--file", preset},
                "the scene LOAD read no scene: '" + preset + "' holds no scene values"),
        Refused("a SAVE into a missing folder", snapshot, {"-o", png, "--click", save, "--file", noFolder},
                "the preset SAVE wrote nothing to '" + noFolder + "': its folder '" + temp.Path("no-folder") +
                    "' does not exist"),
        Refused("a SAVE onto a folder", snapshot, {"-o", png, "--click", save, "--file", Output("folder")},
                "the preset SAVE wrote nothing to '" + Output("folder") + "': a folder, not a regular file"),
        Refused("a scene SAVE into a missing folder", snapshot,
                {"-o", png, "--click", sceneSave, "--file", temp.Path("no-folder/Bank.voxtrelscene")},
                "the scene SAVE wrote nothing to"),
        Refused("a SAVE with an -o that exists", snapshot,
                {"-o", Output("old.png"), "--click", save, "--file", saved},
                "'" + Output("old.png") + "' exists; use --force to overwrite it"),
        Refused("a SAVE with an -o in a missing folder", snapshot,
                {"-o", temp.Path("no-folder/out.png"), "--click", save, "--file", saved},
                "cannot write '" + temp.Path("no-folder/out.png") + "': its folder '" +
                    temp.Path("no-folder") + "' does not exist"),
        Refused("a SAVE whose file is the -o", snapshot, {"-o", saved, "--click", save, "--file", saved},
                "voxtrel-editor-snapshot: -o '" + saved + "' is also a --file answer"),
        // An output that is an input: refused before any work (cp refuses
        // the same), the input kept.
        {"-o the --preset file, --force",
         render,
         {"-o", preset, "--preset", preset, "--force"},
         1,
         {},
         {"voxtrel-render: -o '" + preset + "' is the --preset file"},
         {},
         true,
         {},
         {preset}},
        {"-o a link to the --scene file, --force",
         render,
         {"-o", sceneLink, "--scene", scene, "--force"},
         1,
         {},
         {"-o '" + sceneLink + "' is the --scene file"},
         {},
         true,
         {},
         {scene, sceneLink}},
        // Names in messages stay on their line.
        Refused("-o with a line feed in a missing folder", render, {"-o", temp.Path("new\nline/x.wav")},
                "its folder '" + temp.Path("new\\nline") + "' does not exist"),
        Refused("-o with a byte that is no UTF-8 in a missing folder", render,
                {"-o", temp.Path("caf\xe9 \xc3\xa9/x.wav")},
                "its folder '" + temp.Path("caf\\xe9 \xc3\xa9") + "' does not exist"),
        // voxtrel-factory: install from nowhere, no folder made; only files
        // that hold preset values are installed, and junk the library holds
        // under a factory name is named, and kept as the user's.
        RefusedInstall("install from a missing folder", nowhere,
                       "no folder '" + nowhere + "' to install from; build first"),
        RefusedInstall(
            "install from an empty folder", temp.Path("empty"),
            "'" + temp.Path("empty") + "' holds none of the 134 factory preset files; build first"),
        RefusedInstall("install from a folder of other presets", temp.Path("user"),
                       "'" + temp.Path("user") + "' holds none of the 134 factory preset files"),
        {"install from a folder of junk alone",
         factory,
         {"install", temp.Path("junk")},
         2,
         {},
         {"voxtrel-factory: skipped '" + temp.Path("junk/" + junkName) + "': holds no preset values",
          "'" + temp.Path("junk") + "' holds none of the 134 factory preset files with preset values"},
         homeEnvironment,
         false,
         {home + "/Documents"}},
        {"install from the library with junk under a factory name",
         factory,
         {"install", temp.Path("junky")},
         1,
         {"133 installed, 0 already there (kept), 1 not installed (see above)\n"},
         {"voxtrel-factory: skipped '" + temp.Path("junky/" + junkName) + "': holds no preset values"},
         junkyHome,
         true,
         {temp.Path("junky-home") + factoryFolder + junkName}},
        {"install over junk under a factory name",
         factory,
         {"install", VOXTREL_FACTORY_DIR},
         1,
         {"133 installed, 0 already there (kept), 1 not installed (see above)\n"},
         {"voxtrel-factory: kept '" + installedJunk + "': holds no preset values"},
         junkHome,
         true,
         {},
         {installedJunk}},
        {"generate into a link that leads nowhere",
         factory,
         {"generate", temp.Path("dangling")},
         1,
         {},
         {"voxtrel-factory: cannot write into '" + temp.Path("dangling") +
          "': it is a symbolic link to 'nowhere-else', which does not exist"},
         {},
         true,
         {},
         {temp.Path("dangling")}},
        // A write that fails during an install (a file-size limit below a
        // preset's size): no file is left cut or empty under a factory name.
        {"install under a file-size limit of 16 KiB",
         factory,
         {"install", VOXTREL_FACTORY_DIR},
         1,
         {"0 installed, 0 already there (kept), 134 not installed (see above)\n"},
         {"voxtrel-factory: cannot write '", "and 131 more: File too large\n"},
         limitHome,
         true,
         {},
         {},
         Stop{0, "", 16 << 10}},
        // A folder the install cannot make: one line naming it, exit status
        // 1; the factory presets need no User folder.
        {"install with the User folder a file",
         factory,
         {"install", VOXTREL_FACTORY_DIR},
         1,
         {"134 installed, 0 already there (kept)\n"},
         {"voxtrel-factory: cannot make '" + userFile + "': Not a directory\n"},
         userFileHome,
         true,
         {},
         {userFile}},
        {"install with the Factory folder a file",
         factory,
         {"install", VOXTREL_FACTORY_DIR},
         1,
         {},
         {"voxtrel-factory: cannot make '" + factoryFile + "': Not a directory\n"},
         factoryFileHome,
         true,
         {},
         {factoryFile}},
        {"generate into a file",
         factory,
         {"generate", preset},
         1,
         {},
         {"voxtrel-factory: cannot write into '" + preset + "': Not a directory"},
         {},
         true,
         {},
         {preset}},
        // voxtrel-loudness: missing files told from silent ones, other names
        // skipped by name.
        {"a user folder",
         loudness,
         {temp.Path("user")},
         2,
         {},
         {"'" + temp.Path("user") +
          "' holds none of the 134 factory preset files (skipped 'USR - Voxtrel User Preset "
          "001.voxtrelpreset')"},
         {},
         true},
        {"a folder of three factory files",
         loudness,
         {temp.Path("some")},
         1,
         {std::string(preset_library::FindPresetEntry(1)->menuText) + " ",
          std::string(preset_library::FindPresetEntry(2)->menuText) + " ", "not measured: silent\n",
          std::string(preset_library::FindPresetEntry(3)->menuText) + " ",
          "not measured: the file holds no preset values\n",
          std::string(preset_library::FindPresetEntry(4)->menuText) + " ", "not measured: no file\n",
          "131 of the 134 factory presets have no file in '" + temp.Path("some") + "'\n",
          "skipped 'Mine.voxtrelpreset': not a factory preset\n", "1 presets: "},
         {}},
        // Standard output is an output: a result that could not be written
        // there fails.
        {"the volumes to a full disk",
         loudness,
         {"--levels", VOXTREL_FACTORY_DIR},
         1,
         {},
         {"voxtrel-loudness: cannot write standard output: No space left on device\n"},
         {},
         false,
         {},
         {},
         {},
         true},
    };
    if (::geteuid() == 0) {
        // Root may write the file, but /proc takes no new one: the folder is
        // the cause, and the message names it.
        cases.push_back(
            Refused("-o a file in /proc, --force", render, {"-o", "/proc/version", "--force"},
                    "cannot write '/proc/version': no new file can be made in its folder '/proc'"));
    }
    if (haveDevice) {
        const std::string message =
            "cannot write '" + Output("device") + "': a character device, not a regular file";
        cases.push_back(Refused("-o a device node", render, {"-o", Output("device")}, message));
        cases.push_back(
            Refused("-o a device node, --force", render, {"-o", Output("device"), "--force"}, message));
    }
    for (const char* program : {render, snapshot, factory, loudness}) {
        const std::string tool = fs::path(program).filename().string();
        cases.push_back({"--help to a full disk",
                         program,
                         {"--help"},
                         1,
                         {},
                         {tool + ": cannot write standard output: No space left on device"},
                         {},
                         true,
                         {},
                         {},
                         {},
                         true});
    }
    const std::vector<std::string> stdouts =
        RunCases(temp, cases, outputs, {{"-o a link to a file, --force", "target.wav"}});

    // The link leads to the new WAV file.
    EXPECT_TRUE(fs::is_symlink(Output("link.wav")));
    EXPECT_TRUE(temp.Read("outputs/target.wav").starts_with("RIFF"));
    EXPECT_TRUE(fs::is_empty(home)) << "no folder made";
    EXPECT_TRUE(fs::is_empty(temp.Path("limit-home") + factoryFolder)) << Describe(temp.Path("limit-home"));
    EXPECT_EQ(fs::file_size(temp.Path("junky-home") + factoryFolder + FactoryFileName(1)),
              fs::file_size(std::string(VOXTREL_FACTORY_DIR) + "/" + FactoryFileName(1)));

    // Each line of the loudness report names its preset: the measured one
    // with its loudness, the silent one as silent.
    const auto at = std::find_if(cases.begin(), cases.end(), [](const ToolCase& c) {
        return std::string(c.what) == "a folder of three factory files";
    });
    const std::string& report = stdouts[static_cast<size_t>(at - cases.begin())];
    const auto Row = [&](int number) {
        const std::string name(preset_library::FindPresetEntry(number)->menuText);
        const size_t found = report.find(name + " ");
        return found == std::string::npos ? std::string()
                                          : report.substr(found, report.find('\n', found) - found);
    };
    EXPECT_NE(Row(1).find(" LUFS "), std::string::npos) << Row(1);
    EXPECT_NE(Row(2).find("not measured: silent"), std::string::npos) << Row(2);
    EXPECT_NE(Row(3).find("not measured: the file holds no preset values"), std::string::npos) << Row(3);
    EXPECT_NE(Row(4).find("not measured: no file"), std::string::npos) << Row(4);
}

}  // namespace

namespace {

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the name in parentheses may hold blanks.
        const std::string stat = TempFolder::ReadFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

}  // namespace

// A stopped voxtrel-loudness ends its measuring processes and waits for them:
// none is left once it has ended.
TEST(Tools, AStoppedLoudnessEndsItsChildren) {
    TempFolder temp;
    const char* argv[] = {VOXTREL_LOUDNESS_BINARY, "--jobs", "4", VOXTREL_FACTORY_DIR, nullptr};
    const pid_t tool = ::fork();
    if (tool == 0) {
        const int err = ::open(temp.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (err < 0 || out < 0 || ::dup2(err, 2) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
        ::execv(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    ASSERT_GT(tool, 0);
    std::vector<pid_t> children;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (children.size() < 4 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = ChildrenOf(tool);
    }
    ASSERT_FALSE(children.empty()) << "no measuring process started";
    ::kill(tool, SIGTERM);
    int raw = 0;
    ASSERT_EQ(::waitpid(tool, &raw, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
    EXPECT_EQ(temp.Read("err"), "voxtrel-loudness: stopped by SIGTERM\n");
    for (const pid_t child : children) {
        errno = 0;
        EXPECT_TRUE(::kill(child, 0) == -1 && errno == ESRCH) << "child " << child << " is still there";
    }
}
