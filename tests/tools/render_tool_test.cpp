// voxtrel-render as a program: exit status, messages and the WAV file it writes.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "presets/TagFile.h"

namespace {

namespace fs = std::filesystem;

// status is the tool's exit code, or -1 when popen failed or the tool did not exit normally (for
// example, it was killed by a signal).
struct RunResult {
    int status;
    std::string output;  // stdout and stderr
};

RunResult RunTool(const std::string& args) {
    // The binary's path is wrapped in single quotes here, but args go to the shell as written, so
    // callers quote any paths inside them. 2>&1 merges both streams into output.
    const std::string command = std::string("'") + VOXTREL_RENDER_BINARY + "' " + args + " 2>&1";
    RunResult result{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    // pclose gives a wait status, not an exit code, so it is decoded with the W macros.
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file makes the stream fail at once, which yields an empty string rather than an
    // error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory name joins the process id and the test name, so each test, and each
        // concurrent run of the suite, gets its own folder; TearDown removes it with everything
        // the tool wrote.
        dir_ = fs::path(::testing::TempDir()) /
               ("voxtrel_render_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

TEST_F(RenderTool, WritesAFloatStereoWavAndReportsLevels) {
    const fs::path wav = dir_ / "demo.wav";
    const RunResult r = RunTool("-o '" + wav.string() + "' --seconds 0.25");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("peak"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("RMS"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("real time"), std::string::npos) << r.output;

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    // 0.25 s at 44100 Hz is 11025 frames.
    EXPECT_EQ(info.frames, 11025);
    // The file is 32-bit float samples in a plain WAV container.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);  // the demo sounds
    EXPECT_LE(peak, 1.2f);
}

TEST_F(RenderTool, FollowsRateAndSettings) {
    const fs::path wav = dir_ / "init.wav";
    const RunResult r =
        RunTool("-o '" + wav.string() + "' --init --rate 22050 --seconds 0.1 --key 57 --set MainVolume=0");
    ASSERT_EQ(r.status, 0) << r.output;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 22050);
    // 0.1 s at 22050 Hz is 2205 frames.
    EXPECT_EQ(info.frames, 2205);
    std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    // ASSERT stops at the first non-zero sample instead of reporting thousands of failures.
    for (float v : samples) ASSERT_EQ(v, 0.0f);  // volume 0: silence
}

std::vector<float> ReadSamples(const fs::path& wav, SF_INFO* info) {
    *info = SF_INFO{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, info);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(info->frames) * 2);
    sf_readf_float(file, samples.data(), info->frames);
    sf_close(file);
    return samples;
}

TEST_F(RenderTool, PlaysMidiNotesFromTheirOwnFrameInAnyBlockSize) {
    // At 44100 Hz the note-on at 0.1 s is frame 4410: inside a block of 100
    // frames (from 4400), and inside the first block of 8192.
    struct Render {
        int block;
        fs::path wav;
    };
    // A block of 100 puts the note-on in the middle of a block; a block of 8192 puts it inside the
    // very first block.
    const Render renders[] = {{100, dir_ / "notes100.wav"}, {8192, dir_ / "notes8192.wav"}};
    std::vector<std::vector<float>> rendered;
    for (const Render& render : renders) {
        SCOPED_TRACE(render.block);
        const RunResult r = RunTool("-o '" + render.wav.string() + "' --init --block " +
                                    std::to_string(render.block) + " --seconds 0.3 --note 69:100:0.1:0.2");
        ASSERT_EQ(r.status, 0) << r.output;
        SF_INFO info{};
        rendered.push_back(ReadSamples(render.wav, &info));
        // 0.3 s at 44100 Hz is 13230 frames.
        ASSERT_EQ(info.frames, 13230);
        const std::vector<float>& samples = rendered.back();
        // The interleaved samples before frame 4410 (8820 values) must be exact zeros, so sound
        // starting early in a block fails.
        for (size_t i = 0; i < 2 * 4410; ++i) ASSERT_EQ(samples[i], 0.0f) << "frame " << i / 2;
        // Sound within 1 ms (44 frames) of the note's own frame.
        float early = 0.0f, peak = 0.0f;
        for (size_t i = 2 * 4410; i < 2 * (4410 + 44); ++i) early = std::max(early, std::fabs(samples[i]));
        // The loud part is checked from the note-on at frame 4410 up to the note-off at 0.2 s,
        // which is frame 8820.
        for (size_t i = 2 * 4410; i < 2 * 8820; ++i) peak = std::max(peak, std::fabs(samples[i]));
        EXPECT_GT(early, 0.0f);
        EXPECT_GT(peak, 0.05f);
    }
    ASSERT_EQ(rendered[0].size(), rendered[1].size());
    // The two block sizes must give identical samples. The mismatch position halved is the first
    // frame where they differ.
    const auto firstDifference = std::mismatch(rendered[0].begin(), rendered[0].end(), rendered[1].begin());
    EXPECT_TRUE(firstDifference.first == rendered[0].end())
        << "samples differ from frame " << (firstDifference.first - rendered[0].begin()) / 2;
}

TEST_F(RenderTool, HeldKeyRendersTheSameInAnyBlockSize) {
    const fs::path small = dir_ / "small.wav", large = dir_ / "large.wav";
    // 13230 frames split into blocks of 64 and of 1000 give different block boundaries.
    ASSERT_EQ(RunTool("-o '" + small.string() + "' --seconds 0.3 --block 64").status, 0);
    ASSERT_EQ(RunTool("-o '" + large.string() + "' --seconds 0.3 --block 1000").status, 0);
    SF_INFO smallInfo{}, largeInfo{};
    const std::vector<float> a = ReadSamples(small, &smallInfo);
    const std::vector<float> b = ReadSamples(large, &largeInfo);
    ASSERT_EQ(a.size(), b.size());
    // If both reads failed, the two empty vectors would still match, so emptiness is ruled out.
    ASSERT_FALSE(a.empty());
    const auto firstDifference = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(firstDifference.first == a.end())
        << "samples differ from frame " << (firstDifference.first - a.begin()) / 2;
}

// A preset or scene file saved by a text editor, with a line end after its
// line (LF, CR LF, an empty line), plays exactly as the file without it.
TEST_F(RenderTool, FilesEndingInLineBreaksPlayAsWithout) {
    const std::string header(tag_file::kHeader);
    const std::string preset = header +
                               "<SequencerMode>0</SequencerMode><FilterCutoff_A>0.3</FilterCutoff_A>"
                               "<FilterResonance_A>0.9</FilterResonance_A><MainVolume>0.5</MainVolume>";
    const std::string scene = header + "<FilterCutoff>0.8</FilterCutoff><OscWaveform>1</OscWaveform>";
    const auto Render = [&](const std::string& name, const std::string& presetText,
                            const std::string& sceneText) {
        // Each temporary stream is destroyed at the end of its statement, which closes the file
        // before the tool reads it; binary mode keeps the line ends exactly as given.
        std::ofstream(dir_ / (name + ".voxtrelpreset"), std::ios::binary) << presetText;
        std::ofstream(dir_ / (name + ".voxtrelscene"), std::ios::binary) << sceneText;
        const fs::path wav = dir_ / (name + ".wav");
        const RunResult r = RunTool("-o '" + wav.string() + "' --seconds 0.3 --preset '" +
                                    (dir_ / (name + ".voxtrelpreset")).string() + "' --scene '" +
                                    (dir_ / (name + ".voxtrelscene")).string() + "'");
        EXPECT_EQ(r.status, 0) << name << ": " << r.output;
        SF_INFO info{};
        return ReadSamples(wav, &info);
    };
    const std::vector<float> plain = Render("plain", preset, scene);
    // Stereo at 0.3 s is 2 × 13230 values.
    ASSERT_EQ(plain.size(), 2u * 13230u);
    float peak = 0.0f;
    for (float v : plain) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f) << "the held key sounds";
    for (const char* end : {"\n", "\r\n", "\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        EXPECT_TRUE(Render("ended", preset + end, scene + end) == plain);
        // The tool refuses to overwrite an existing output without --force, so the previous render
        // is removed before the next line-end case.
        fs::remove(dir_ / "ended.wav");
    }
    // The sound is the file's: without the scene, or with the demo, it differs.
    EXPECT_FALSE(Render("no-scene", preset, header + "<FilterCutoff>0.1</FilterCutoff>") == plain);
}

TEST_F(RenderTool, NeverOverwritesWithoutForce) {
    const fs::path wav = dir_ / "keep.wav";
    { std::ofstream(wav) << "precious"; }
    const RunResult refused = RunTool("-o '" + wav.string() + "' --seconds 0.05");
    // A refused overwrite exits with 1, unlike bad arguments, which exit with 2.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("exists; use --force"), std::string::npos) << refused.output;
    EXPECT_EQ(ReadBytes(wav), "precious");

    const RunResult forced = RunTool("-o '" + wav.string() + "' --seconds 0.05 --force");
    ASSERT_EQ(forced.status, 0) << forced.output;
    EXPECT_NE(ReadBytes(wav), "precious");
    // The render went through a temporary file, which is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The same command gives the same bytes: the file holds no time of writing
// (libsndfile's PEAK chunk holds the second it was written).
TEST_F(RenderTool, TheSameCommandWritesTheSameBytes) {
    const fs::path first = dir_ / "first.wav", second = dir_ / "second.wav";
    ASSERT_EQ(RunTool("-o '" + first.string() + "' --seconds 0.2").status, 0);
    ASSERT_EQ(RunTool("-o '" + second.string() + "' --seconds 0.2").status, 0);
    const std::string bytes = ReadBytes(first);
    // If a PEAK chunk were present, it would carry its write time and the two files would differ.
    EXPECT_EQ(bytes.find("PEAK"), std::string::npos);
    EXPECT_TRUE(bytes == ReadBytes(second));
}

// Modes and owners as cp gives them, through the shell a user types in: a
// new file takes the umask's mode; --force keeps the replaced file's mode,
// and (as root) its owner and group.
TEST_F(RenderTool, OutputsTakeTheUmaskAndKeepAReplacedFilesModeAndOwner) {
    const fs::path fresh = dir_ / "fresh.wav", kept = dir_ / "kept.wav";
    const auto Run = [&](const std::string& umask, const fs::path& out, const std::string& more) {
        // The shell sets the umask and then runs the tool under it. system returns a wait status,
        // which is 0 only when the tool exits with 0.
        const std::string command = "umask " + umask + " && '" + std::string(VOXTREL_RENDER_BINARY) +
                                    "' -o '" + out.string() + "' --seconds 0.05 " + more + " >/dev/null 2>&1";
        return std::system(command.c_str());
    };
    const auto Stat = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info;
    };
    ASSERT_EQ(Run("077", fresh, ""), 0);
    // The umask 077 leaves only the owner's read and write bits, 0600.
    EXPECT_EQ(Stat(fresh).st_mode & 07777, 0600u);
    { std::ofstream(kept) << "old"; }
    // 0660 differs from the 0644 that umask 022 would give, so an unchanged mode afterwards shows
    // it was copied from the replaced file.
    ASSERT_EQ(::chmod(kept.c_str(), 0660), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can give a file to another owner, so ownership is checked only then.
        ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(Run("022", kept, "--force"), 0);
    const struct stat after = Stat(kept);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    if (root) {
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
    }
    EXPECT_NE(ReadBytes(kept), "old");
}

TEST_F(RenderTool, RefusesBadArgumentsWithoutWritingAnything) {
    const fs::path wav = dir_ / "bad.wav";
    const std::string out = "-o '" + wav.string() + "' ";
    // Each case pairs the arguments with a fragment its message must contain; all of them must
    // exit with 2.
    const std::pair<std::string, const char*> cases[] = {
        {"", "no output file"},
        {out + "--set NoSuchParam=1", "unknown parameter 'NoSuchParam'"},
        {out + "--set MainVolume=loud", "expects a number"},
        {out + "--seconds", "needs a value"},
        {out + "--rate 0", "between"},
        {out + "--frobnicate", "unknown option"},
        {out + "--note 69:100:1", "--note expects KEY:VELOCITY:START:END"},
        {out + "--note 69:0:0:1", "--note velocity must be between 1 and 127"},
        {out + "--block 0", "--block must be between 1 and 8192"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.output.find(message), std::string::npos) << args << " gave: " << r.output;
        // No case may leave an output file behind.
        EXPECT_FALSE(fs::exists(wav)) << args;
    }
    // A missing directory is a failure to write, reported with status 1, not a bad argument.
    const RunResult noDir = RunTool("-o '" + (dir_ / "missing" / "x.wav").string() + "' --seconds 0.05");
    EXPECT_EQ(noDir.status, 1);
    EXPECT_NE(noDir.output.find("cannot write"), std::string::npos) << noDir.output;
}
