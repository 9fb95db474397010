#include "tools/RenderOptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "kernel/Kernel.h"

namespace render_tool {

namespace {

// A finite number written out in full ("1", "-0.5", "2e-3"); nothing else.
bool ParseNumber(std::string_view text, double* value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('\'');
    quoted.append(text);
    quoted.push_back('\'');
    return quoted;
}

// Reads the number after option `name` and checks it lies in [lo, hi].
bool NumberInRange(std::string_view name, std::string_view text, double lo, double hi, const char* unit,
                   double* value, std::string* error) {
    if (!ParseNumber(text, value)) {
        *error = std::string(name) + " expects a number, not " + Quoted(text);
        return false;
    }
    if (*value < lo || *value > hi) {
        char range[96];
        std::snprintf(range, sizeof range, " must be between %g and %g%s%s", lo, hi, *unit ? " " : "", unit);
        *error = std::string(name) + range + ", not " + std::string(text);
        return false;
    }
    return true;
}

bool ParseSetting(std::string_view text, ParamSetting* setting, std::string* error) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        *error = "--set expects NAME=VALUE, not " + Quoted(text);
        return false;
    }
    const std::string name(text.substr(0, eq));
    const std::string_view valueText = text.substr(eq + 1);
    const int32_t index = kernel_params::FindParamIndex(name.c_str());
    if (index < 0) {
        *error = "unknown parameter " + Quoted(name) + " in --set (names are case-sensitive, e.g. FilterCutoff_A)";
        return false;
    }
    if (!ParseNumber(valueText, &setting->value)) {
        *error = "--set " + name + " expects a number, not " + Quoted(valueText);
        return false;
    }
    setting->index = index;
    return true;
}

}  // namespace

std::string RenderUsage() {
    return "usage: voxtrel-render -o PATH [options]\n"
           "Renders the Voxtrel synthesis kernel with a held key to a 32-bit float stereo WAV file.\n"
           "The starting point is a built-in acid bass line in bank A (transpose mode, key 45, 126 BPM).\n"
           "\n"
           "  -o PATH            output WAV file (required); an existing file is kept unless --force\n"
           "  --rate HZ          sample rate, 8000..384000 (default 44100)\n"
           "  --seconds S        length, up to 3600 (default 8)\n"
           "  --set NAME=VALUE   set any of the 836 parameters by name; repeatable, applied last and in\n"
           "                     order; values outside a parameter's range are clamped to it\n"
           "  --key N            the held key, note number 0..127 (demo: 45)\n"
           "  --velocity V       its velocity 0..127 (default 64)\n"
           "  --tempo BPM        internal tempo 40..200: sets ClockGenTempoAmt = (BPM - 40) / 160 and\n"
           "                     ClockGenTempoExtOffOn = 0\n"
           "  --init             start from the parameter defaults instead of the demo\n"
           "  --force            overwrite the output file if it exists\n"
           "  -h, --help         show this text\n";
}

bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions* options, std::string* error) {
    *options = RenderOptions{};
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "-h" || arg == "--help") {
            options->help = true;
            continue;
        }
        if (arg == "--force") {
            options->force = true;
            continue;
        }
        if (arg == "--init") {
            options->init = true;
            continue;
        }
        const bool takesValue = arg == "-o" || arg == "--rate" || arg == "--seconds" || arg == "--set" ||
                                arg == "--key" || arg == "--velocity" || arg == "--tempo";
        if (!takesValue) {
            *error = (arg.size() > 1 && arg.front() == '-') ? "unknown option " + Quoted(arg)
                                                            : "unexpected argument " + Quoted(arg);
            return false;
        }
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
            *error = "option " + std::string(arg) + " needs a value";
            return false;
        }
        const std::string_view value = argv[++i];
        double number = 0.0;
        if (arg == "-o") {
            if (value.empty()) {
                *error = "-o needs a file name";
                return false;
            }
            options->outputPath = std::string(value);
            haveOutput = true;
        } else if (arg == "--rate") {
            if (!NumberInRange(arg, value, kMinSampleRate, kMaxSampleRate, "Hz", &number, error)) return false;
            if (number != std::floor(number)) {
                *error = "--rate must be a whole number of Hz, not " + std::string(value);
                return false;
            }
            options->sampleRate = static_cast<int>(number);
        } else if (arg == "--seconds") {
            if (!NumberInRange(arg, value, 0.0, kMaxSeconds, "s", &number, error)) return false;
            if (number <= 0.0) {
                *error = "--seconds must be more than 0";
                return false;
            }
            options->seconds = number;
        } else if (arg == "--set") {
            ParamSetting setting{};
            if (!ParseSetting(value, &setting, error)) return false;
            options->settings.push_back(setting);
        } else if (arg == "--key") {
            if (!NumberInRange(arg, value, 0.0, 127.0, "", &number, error)) return false;
            options->key = number;
        } else if (arg == "--velocity") {
            if (!NumberInRange(arg, value, 0.0, 127.0, "", &number, error)) return false;
            options->velocity = number;
        } else {  // --tempo
            if (!NumberInRange(arg, value, kMinTempoBpm, kMaxTempoBpm, "BPM", &number, error)) return false;
            options->tempoBpm = number;
        }
    }
    if (!options->help && !haveOutput) {
        *error = "no output file: give -o PATH";
        return false;
    }
    return true;
}

void ApplyRenderOptions(KernelState* k, const RenderOptions& options) {
    if (!options.init) ApplyDemoSound(k);
    if (options.key) SetKernelParameter(k, Param::Voice00_NoteNumber, *options.key);
    if (options.velocity) SetKernelParameter(k, Param::Voice00_NoteVelocity, *options.velocity);
    if (options.tempoBpm) {
        SetKernelParameter(k, Param::ClockGenTempoAmt, (*options.tempoBpm - kMinTempoBpm) / (kMaxTempoBpm - kMinTempoBpm));
        SetKernelParameter(k, Param::ClockGenTempoExtOffOn, 0.0);
    }
    SetKernelParameter(k, Param::Voice00_NoteGate, 1.0);
    for (const ParamSetting& s : options.settings) SetKernelParameter(k, s.index, s.value);
}

}  // namespace render_tool
