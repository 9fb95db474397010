// voxtrel-render: plays the plug-in in the headless host, as a host would
// (MIDI notes, parameter changes, tempo, blocks), and writes what it renders
// to a WAV file, so the instrument can be heard without a host. See
// RenderUsage() for the options.
//
// Exit status: 0 done, 1 the render or the file failed, 2 bad arguments.

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/IPlugHeadless.h"
#include "plugin/Voxtrel.h"
#include "presets/TagFile.h"
#include "tools/RenderOptions.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

double Decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

// The render goes to a temporary file beside the output, which takes the
// output's name only once it is complete: a failed render never costs an
// existing file, and without --force an existing file is never replaced.
struct Output {
    std::string path;      // what the user named
    std::string tempPath;  // where the render goes meanwhile
    int fd = -1;
};

void PrintCannotWrite(const std::string& path, int error) {
    std::fprintf(stderr, "voxtrel-render: cannot write %s: %s\n", path.c_str(), std::strerror(error));
}

void PrintExists(const std::string& path) {
    std::fprintf(stderr, "voxtrel-render: %s exists; use --force to overwrite it\n", path.c_str());
}

// Checks the output's name and opens the temporary file. Returns false with a
// message printed.
bool OpenOutput(const std::string& path, bool force, Output* output) {
    struct stat existing {};
    if (!force && ::lstat(path.c_str(), &existing) == 0) {
        PrintExists(path);
        return false;
    }
    output->path = path;
    output->tempPath = path + ".XXXXXX";
    output->fd = ::mkostemp(output->tempPath.data(), O_CLOEXEC);
    if (output->fd < 0) {
        PrintCannotWrite(path, errno);
        return false;
    }
    ::fchmod(output->fd, 0644);
    return true;
}

// Gives the complete temporary file the output's name: with `force` it
// replaces what is there, without it the link fails on an existing name (one
// made meanwhile included). The temporary name is removed either way.
bool PublishOutput(const Output& output, bool force) {
    int result = 0;
    if (force) {
        result = ::rename(output.tempPath.c_str(), output.path.c_str());
    } else {
        result = ::link(output.tempPath.c_str(), output.path.c_str());
    }
    const int error = errno;
    if (result != 0 || !force) ::unlink(output.tempPath.c_str());
    if (result == 0) return true;
    if (error == EEXIST) {
        PrintExists(output.path);
    } else {
        PrintCannotWrite(output.path, error);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    render_tool::RenderOptions options;
    std::string error;
    if (!render_tool::ParseRenderOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "voxtrel-render: %s\n(voxtrel-render --help shows the options)\n",
                     error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(render_tool::RenderUsage().c_str(), stdout);
        return 0;
    }

    // The plug-in reads files silently; here a file it could not use is an error.
    for (const auto* path : {&options.presetPath, &options.scenePath}) {
        if (*path && !tag_file::ReadTagLine(**path).value_or("").size()) {
            std::fprintf(stderr,
                         "voxtrel-render: cannot read %s (a readable file of one tag line, at most 1 MiB)\n",
                         (*path)->c_str());
            return kExitFailure;
        }
    }

    const double rate = options.sampleRate;
    const long long frames = std::max(1LL, std::llround(options.seconds * rate));
    // A host's life: create, open (the first sweep), set up, then play.
    IPlugHeadless host(Voxtrel::Create());
    if (!host.IsValid()) {
        std::fprintf(stderr, "voxtrel-render: out of memory creating the plug-in\n");
        return kExitFailure;
    }
    host.Open();
    if (!host.Setup(rate, options.blockSize)) {
        std::fprintf(stderr, "voxtrel-render: the plug-in refused %d Hz with blocks of %d frames\n",
                     options.sampleRate, options.blockSize);
        return kExitFailure;
    }
    render_tool::ApplyRenderOptions(host, options);

    Output output;
    if (!OpenOutput(options.outputPath, options.force, &output)) return kExitFailure;
    SF_INFO info{};
    info.samplerate = options.sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_fd(output.fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        std::fprintf(stderr, "voxtrel-render: cannot write %s: %s\n", options.outputPath.c_str(),
                     sf_strerror(nullptr));
        ::close(output.fd);
        ::unlink(output.tempPath.c_str());
        return kExitFailure;
    }

    // Block by block: process (timed on its own), measure, write.
    const int blockSize = options.blockSize;
    std::vector<float> interleaved(2 * static_cast<size_t>(blockSize));
    double peak = 0.0, sumSquares = 0.0, renderSeconds = 0.0;
    bool writeFailed = false;
    for (long long done = 0; done < frames && !writeFailed;) {
        const int n = static_cast<int>(std::min<long long>(blockSize, frames - done));
        const auto start = std::chrono::steady_clock::now();
        host.ProcessBlock(n);
        renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double* left = host.GetOutput(0);
        const double* right = host.GetOutput(1);
        for (int i = 0; i < n; ++i) {
            interleaved[static_cast<size_t>(2 * i)] = static_cast<float>(left[i]);
            interleaved[static_cast<size_t>(2 * i + 1)] = static_cast<float>(right[i]);
        }
        for (int i = 0; i < 2 * n; ++i) {
            const double v = interleaved[static_cast<size_t>(i)];
            peak = std::max(peak, std::fabs(v));
            sumSquares += v * v;
        }
        writeFailed = sf_writef_float(file, interleaved.data(), n) != n;
        done += n;
    }
    if (sf_close(file) != 0 || writeFailed) {
        std::fprintf(stderr, "voxtrel-render: writing %s failed\n", options.outputPath.c_str());
        ::unlink(output.tempPath.c_str());
        return kExitFailure;
    }
    if (!PublishOutput(output, options.force)) return kExitFailure;
    const double rms = std::sqrt(sumSquares / (2.0 * static_cast<double>(frames)));

    const double audioSeconds = static_cast<double>(frames) / rate;
    std::printf("voxtrel-render: %.3f s at %d Hz, 32-bit float stereo, written to %s\n", audioSeconds,
                options.sampleRate, options.outputPath.c_str());
    std::printf("peak %.4f (%.1f dBFS), RMS %.4f (%.1f dBFS), rendered %.1fx faster than real time\n", peak,
                Decibels(peak), rms, Decibels(rms), renderSeconds > 0.0 ? audioSeconds / renderSeconds : 0.0);
    return 0;
}
