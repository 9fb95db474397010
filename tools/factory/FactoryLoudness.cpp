// Loudness of the factory presets (see FactoryLoudness.h).

#include "tools/factory/FactoryLoudness.h"

#include <ebur128.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>

#include "framework/IPlugHeadless.h"
#include "plugin/Voxtrel.h"
#include "tools/LoadFileCheck.h"
#include "tools/StopSignals.h"

namespace factory_loudness {

namespace {

double Decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

struct MeterDeleter {
    void operator()(ebur128_state* meter) const { ebur128_destroy(&meter); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// Writes all of `size` bytes; false when the pipe is gone.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The plug-in reads a file it cannot use silently and keeps its starting
// sound, which would be measured in the preset's place: false when the
// options name a preset file that holds no preset values.
bool HasUsablePreset(const render_tool::RenderOptions& options) {
    return !options.presetPath ||
           tool_files::CheckLoadFile(*options.presetPath, tool_files::LoadKind::kPreset) ==
               tool_files::LoadCheck::kUsable;
}

struct Child {
    pid_t pid;
    size_t audition;
    int fd;  // the read end of its pipe
};

// Starts a child that measures `options` and writes the Measurement into a
// pipe; nothing when no child could be made.
std::optional<Child> StartChild(size_t audition, const render_tool::RenderOptions& options) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    // A stop cannot fall between the fork and the record of the child.
    stop_signals::Hold hold;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        stop_signals::ResetInChild();
        ::close(fds[0]);
        const auto measured = MeasureHere(options);
        const bool sent = measured && WriteAll(fds[1], &*measured, sizeof *measured);
        // _exit: the parent's exit handlers (a test runner's, a leak check)
        // are not the child's to run.
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    stop_signals::AddChild(pid);
    return Child{pid, audition, fds[0]};
}

// Waits for `child` to end and reaps it; the stop's record of it goes first,
// so that a stop never signals a process id the system has handed on.
int WaitFor(pid_t child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    stop_signals::Hold hold;
    stop_signals::RemoveChild(child);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

render_tool::RenderOptions AuditionOptions(const std::string& presetPath, preset_library::Category category) {
    render_tool::RenderOptions options;
    options.sampleRate = kSampleRate;
    options.seconds = kSeconds;
    options.presetPath = presetPath;
    if (category == preset_library::Category::KeyPlay) {
        for (int i = 0; i < kKeyPlayNotes; ++i) {
            const double start = i * kKeyPlayNoteEvery;
            options.notes.push_back(
                {kKeyPlayKey, render_tool::kDefaultVelocity, start, start + kKeyPlayNoteLength});
        }
    }
    return options;
}

std::optional<Measurement> MeasureHere(const render_tool::RenderOptions& options) {
    if (!HasUsablePreset(options)) return std::nullopt;
    Meter meter(ebur128_init(2, static_cast<unsigned long>(options.sampleRate),
                             EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
    if (!meter) return std::nullopt;
    // As voxtrel-render plays it: create, open, set up, the options, blocks.
    IPlugHeadless host(Voxtrel::Create());
    if (!host.IsValid()) return std::nullopt;
    host.Open();
    if (!host.Setup(options.sampleRate, options.blockSize)) return std::nullopt;
    render_tool::ApplyRenderOptions(host, options);
    const long long frames = render_tool::RenderFrames(options);
    // The meter is given the 32-bit samples the tool's WAV file holds.
    std::vector<float> interleaved(2 * static_cast<size_t>(options.blockSize));
    for (long long done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<long long>(options.blockSize, frames - done));
        if (!host.ProcessBlock(n)) return std::nullopt;
        const double* left = host.GetOutput(0);
        const double* right = host.GetOutput(1);
        for (int i = 0; i < n; ++i) {
            interleaved[static_cast<size_t>(2 * i)] = static_cast<float>(left[i]);
            interleaved[static_cast<size_t>(2 * i + 1)] = static_cast<float>(right[i]);
        }
        if (ebur128_add_frames_float(meter.get(), interleaved.data(), static_cast<size_t>(n)) !=
            EBUR128_SUCCESS) {
            return std::nullopt;
        }
        done += n;
    }
    Measurement m{};
    if (ebur128_loudness_global(meter.get(), &m.integratedLufs) != EBUR128_SUCCESS) return std::nullopt;
    double peak = 0.0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double channelPeak = 0.0;
        if (ebur128_sample_peak(meter.get(), channel, &channelPeak) != EBUR128_SUCCESS) return std::nullopt;
        peak = std::max(peak, channelPeak);
    }
    m.samplePeakDbfs = Decibels(peak);
    return m;
}

std::vector<std::optional<Measurement>> MeasureEachInOwnProcess(
    const std::vector<render_tool::RenderOptions>& auditions, int jobs) {
    std::vector<std::optional<Measurement>> results(auditions.size());
    std::map<pid_t, Child> running;
    size_t next = 0;
    jobs = std::max(1, jobs);
    while (next < auditions.size() || !running.empty()) {
        while (next < auditions.size() && static_cast<int>(running.size()) < jobs) {
            // Nothing to measure: no child for it.
            if (!HasUsablePreset(auditions[next])) {
                ++next;
                continue;
            }
            const auto child = StartChild(next, auditions[next]);
            if (!child) break;
            running.emplace(child->pid, *child);
            ++next;
        }
        if (running.empty()) {
            ++next;  // no child could be made: this audition gets nothing
            continue;
        }
        // Wait for any of our children (only ours: other children of the
        // process are left to their owner).
        const auto it = running.begin();
        const int status = WaitFor(it->first);
        Measurement m{};
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadAll(it->second.fd, &m, sizeof m)) {
            results[it->second.audition] = m;
        }
        ::close(it->second.fd);
        running.erase(it);
    }
    return results;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace factory_loudness
