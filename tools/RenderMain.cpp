// voxtrel-render: plays the plug-in in the headless host, as a host would
// (MIDI notes, parameter changes, tempo, blocks), and writes what it renders
// to a WAV file, so the instrument can be heard without a host. See
// RenderUsage() for the options.
//
// Exit status: 0 done, 1 the render or the file failed (a --preset or --scene
// file that holds no values of its kind, an -o that is no file or is one of
// those files, and a failed report on standard output included), 128 + N
// stopped by signal N (SIGINT, SIGTERM, SIGHUP and the other stop signals of
// tools/StopSignals.h), 2 bad arguments.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/OutputFile.h"
#include "framework/IPlugHeadless.h"
#include "plugin/Voxtrel.h"
#include "tools/CommandLine.h"
#include "tools/LoadFileCheck.h"
#include "tools/RenderOptions.h"
#include "tools/StandardOutput.h"
#include "tools/StopSignals.h"
#include "tools/WavWriter.h"

namespace {

constexpr const char* kTool = "voxtrel-render";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

double Decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

}  // namespace

int main(int argc, char** argv) {
    stop_signals::Install(kTool);
    render_tool::RenderOptions options;
    std::string error;
    if (!render_tool::ParseRenderOptions(argc, argv, &options, &error)) {
        command_line::PrintArgumentError(kTool, error);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(render_tool::RenderUsage().c_str(), stdout);
        return tool_output::FinishStandardOutput(kTool, 0);
    }
    if (options.version) {
        std::fputs(command_line::VersionLine(kTool).c_str(), stdout);
        return tool_output::FinishStandardOutput(kTool, 0);
    }

    // The plug-in reads a file it cannot use silently and keeps its sound,
    // which would be played in the file's place: here such a file is an error.
    const std::pair<const std::optional<std::string>*, tool_files::LoadKind> files[] = {
        {&options.presetPath, tool_files::LoadKind::kPreset},
        {&options.scenePath, tool_files::LoadKind::kScene}};
    for (const auto& [path, kind] : files) {
        if (!*path) continue;
        if (const auto check = tool_files::CheckLoadFile(**path, kind);
            check != tool_files::LoadCheck::kUsable) {
            std::fprintf(stderr, "voxtrel-render: --%s %s\n", tool_files::KindName(kind),
                         tool_files::LoadProblem(**path, kind, check).c_str());
            return kExitFailure;
        }
        // cp refuses to copy a file onto itself; the WAV file would replace
        // the sound it is made from.
        if (file_output::SameFile(**path, options.outputPath)) {
            std::fprintf(stderr, "voxtrel-render: -o %s is the --%s file; give the WAV file another name\n",
                         command_line::Quoted(options.outputPath).c_str(), tool_files::KindName(kind));
            return kExitFailure;
        }
    }

    // The WAV file goes through a temporary file beside the output (see
    // files/OutputFile.h), which stays open until it is published; an output
    // that cannot be written is refused before the render.
    file_output::OutputFile output;
    const auto existing = options.force ? file_output::Existing::kReplace : file_output::Existing::kRefuse;
    if (!output.Open(options.outputPath, existing, &error)) {
        std::fprintf(stderr, "voxtrel-render: %s\n", error.c_str());
        return kExitFailure;
    }

    const double rate = options.sampleRate;
    const long long frames = render_tool::RenderFrames(options);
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

    const wav_output::Container container = wav_output::ContainerFor(frames, 2);
    wav_output::WavWriter wav;
    if (!wav.Open(&output, options.sampleRate, 2, container, &error)) {
        std::fprintf(stderr, "voxtrel-render: %s\n", error.c_str());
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
        writeFailed = !wav.Write(interleaved.data(), n);
        done += n;
    }
    if (!wav.Close(&error) || !output.Publish(&error)) {
        std::fprintf(stderr, "voxtrel-render: %s\n", error.c_str());
        return kExitFailure;
    }
    const double rms = std::sqrt(sumSquares / (2.0 * static_cast<double>(frames)));

    const double audioSeconds = static_cast<double>(frames) / rate;
    std::printf("voxtrel-render: %.3f s at %d Hz, 32-bit float stereo%s, written to %s\n", audioSeconds,
                options.sampleRate, container == wav_output::Container::kRf64 ? " (RF64: over 4 GiB)" : "",
                file_output::Escaped(options.outputPath).c_str());
    std::printf("peak %.4f (%.1f dBFS), RMS %.4f (%.1f dBFS), rendered %.1fx faster than real time\n", peak,
                Decibels(peak), rms, Decibels(rms), renderSeconds > 0.0 ? audioSeconds / renderSeconds : 0.0);
    return tool_output::FinishStandardOutput(kTool, 0);
}
