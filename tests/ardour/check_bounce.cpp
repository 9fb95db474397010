// Judges a host's bounce of the plug-in against the plan of what was played
// (written by session.lua):
//   rate R                the sample rate, Hz
//   channel PATH          a bounced channel (one line per channel)
//   onset FROM TO         a short note sounding from frame FROM to TO
//   pitch FROM TO HZ      a note held from FROM to TO at HZ
//   level FROM TO PATH    frames FROM to TO sound as loud as the same frames
//                         of the WAV file PATH, a render of what was played
//                         (its channel c stands for bounced channel c)
//   value NAME GOT WANT   the host shows parameter NAME at GOT, which should
//                         be WANT (plain values)
//   same TOL A<tab>B      the WAV files A and B (exports of one session)
//                         hold the same sound: as many frames and channels,
//                         no sample apart by more than TOL (0: the same
//                         bits), and A is not silent
// Checks that the sound is there and finite, that each short note starts
// within 1 ms of its frame (silence before it, sound right after), that each
// held note sounds at its pitch within 25 cents, that each level is the
// render's within 1 dB (RMS), and that each value is the one wanted.
//
// Usage: check_bounce PLAN. Exit 0 when every check passes, 1 otherwise, 2 for
// a plan or file it cannot read.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kOnsetToleranceSeconds = 0.001;
constexpr double kSilenceBeforeOnsetSeconds = 0.3;  // must be silent this long before a note
constexpr double kAudibleLevel = 1e-4;              // |sample| above this counts as sound
constexpr double kPitchToleranceCents = 25.0;
constexpr double kLevelToleranceDb = 1.0;
constexpr double kValueTolerance = 1e-4;  // a float's rounding of a plain value near 1

struct Span {
    long from, to;
    double hz;
};

struct Level {
    long from, to;
    std::string reference;
};

struct Value {
    std::string name;
    double got, want;
};

struct Same {
    double tolerance;
    std::string a, b;
};

struct Plan {
    double rate = 0.0;
    std::vector<std::string> channels;
    std::vector<Span> onsets, pitches;
    std::vector<Level> levels;
    std::vector<Value> values;
    std::vector<Same> sames;
};

bool ReadPlan(const char* path, Plan& plan) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        Span s{0, 0, 0.0};
        Level l{0, 0, {}};
        Value v{{}, 0.0, 0.0};
        if (key == "rate") {
            words >> plan.rate;
        } else if (key == "channel") {
            std::string p;
            std::getline(words >> std::ws, p);
            plan.channels.push_back(p);
        } else if (key == "onset" && words >> s.from >> s.to) {
            plan.onsets.push_back(s);
        } else if (key == "pitch" && words >> s.from >> s.to >> s.hz) {
            plan.pitches.push_back(s);
        } else if (key == "level" && words >> l.from >> l.to && std::getline(words >> std::ws, l.reference)) {
            plan.levels.push_back(l);
        } else if (key == "value" && words >> v.name >> v.got >> v.want) {
            plan.values.push_back(v);
        } else if (Same same{0.0, {}, {}}; key == "same" && words >> same.tolerance &&
                                           std::getline(words >> std::ws, same.a, '\t') &&
                                           std::getline(words, same.b) && !same.b.empty()) {
            plan.sames.push_back(same);
        } else if (!key.empty()) {
            return false;
        }
    }
    return plan.rate > 0.0 && (!plan.channels.empty() || !plan.sames.empty());
}

bool ReadChannel(const std::string& path, double rate, std::vector<double>& samples) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    const bool mono = info.channels == 1 && info.samplerate == static_cast<int>(rate);
    if (mono) {
        samples.resize(static_cast<size_t>(info.frames));
        samples.resize(static_cast<size_t>(sf_readf_double(file, samples.data(), info.frames)));
    }
    sf_close(file);
    return mono;
}

// The channels of a WAV file at `rate`, one vector each.
bool ReadReference(const std::string& path, double rate, std::vector<std::vector<double>>& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    const bool ok = info.channels > 0 && info.samplerate == static_cast<int>(rate);
    if (ok) {
        std::vector<double> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
        const sf_count_t n = sf_readf_double(file, frames.data(), info.frames);
        channels.assign(static_cast<size_t>(info.channels), std::vector<double>(static_cast<size_t>(n)));
        for (sf_count_t i = 0; i < n; ++i) {
            for (int c = 0; c < info.channels; ++c)
                channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    frames[static_cast<size_t>(i * info.channels + c)];
        }
    }
    sf_close(file);
    return ok;
}

// The RMS of x[from, to) in dBFS.
double RmsDb(const std::vector<double>& x, long from, long to) {
    double sum = 0.0;
    for (long i = from; i < to; ++i) sum += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
    return 10.0 * std::log10(sum / static_cast<double>(std::max(1L, to - from)) + 1e-30);
}

// The strongest period between minLag and maxLag samples by normalised
// autocorrelation, refined by a parabola through the peak.
double EstimatePeriod(const std::vector<double>& x, long from, long to, int minLag, int maxLag) {
    std::vector<double> corr(static_cast<size_t>(maxLag + 2), 0.0);
    const long n = to - from - maxLag - 1;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double c = 0.0, e0 = 0.0, e1 = 0.0;
        for (long i = from; i < from + n; ++i) {
            c += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        corr[static_cast<size_t>(lag)] = c / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (corr[static_cast<size_t>(lag)] > corr[static_cast<size_t>(best)]) best = lag;
    }
    const double a = corr[static_cast<size_t>(best - 1)], b = corr[static_cast<size_t>(best)],
                 c = corr[static_cast<size_t>(best + 1)];
    const double denom = a - 2.0 * b + c;
    return best + (denom != 0.0 ? 0.5 * (a - c) / denom : 0.0);
}

int failures = 0;

void Fail(const char* what, long frame, double value) {
    std::printf("FAILED: %s (frame %ld, %g)\n", what, frame, value);
    ++failures;
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    if (argc != 2 || !ReadPlan(argv[1], plan)) {
        std::fprintf(stderr, "usage: check_bounce PLAN (a plan written by session.lua)\n");
        return 2;
    }
    std::vector<std::vector<double>> channels;
    for (const std::string& path : plan.channels) {
        channels.emplace_back();
        if (!ReadChannel(path, plan.rate, channels.back())) {
            std::fprintf(stderr, "cannot read %s as a mono file at %g Hz\n", path.c_str(), plan.rate);
            return 2;
        }
    }

    std::map<std::string, std::vector<std::vector<double>>> references;
    for (const Level& l : plan.levels) {
        if (references.count(l.reference) != 0) continue;
        if (!ReadReference(l.reference, plan.rate, references[l.reference])) {
            std::fprintf(stderr, "cannot read %s as a WAV file at %g Hz\n", l.reference.c_str(), plan.rate);
            return 2;
        }
    }

    const long tolerance = std::lround(kOnsetToleranceSeconds * plan.rate);
    const long quiet = std::lround(kSilenceBeforeOnsetSeconds * plan.rate);
    for (size_t c = 0; c < channels.size(); ++c) {
        const std::vector<double>& x = channels[c];
        std::printf("channel %zu: %zu frames\n", c, x.size());
        double peak = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!std::isfinite(x[i]))
                Fail("a sample is not finite", static_cast<long>(i), x[i]);
            else
                peak = std::max(peak, std::fabs(x[i]));
        }
        std::printf("  peak %.4f\n", peak);
        if (!(peak > 1e-3)) Fail("the bounce is silent", 0, peak);

        for (const Span& s : plan.onsets) {
            if (s.from < quiet || s.to + tolerance > static_cast<long>(x.size())) {
                Fail("a note lies outside the bounce", s.from, 0.0);
                continue;
            }
            long first = -1;
            for (long i = s.from - quiet; i < s.to && first < 0; ++i) {
                if (std::fabs(x[i]) > kAudibleLevel) first = i;
            }
            const double ms = first < 0 ? NAN : 1000.0 * (first - s.from) / plan.rate;
            std::printf("  note at frame %ld: sound from %ld (%+.2f ms)\n", s.from, first, ms);
            if (first < 0)
                Fail("a note does not sound", s.from, 0.0);
            else if (first < s.from || first > s.from + tolerance)
                Fail("a note does not start within 1 ms of its time", s.from, ms);
        }

        for (const Span& s : plan.pitches) {
            // The second half of the note, past its attack.
            const long from = (s.from + s.to) / 2, to = s.to;
            const double expected = plan.rate / s.hz;
            if (to > static_cast<long>(x.size())) {
                Fail("a held note lies outside the bounce", s.from, 0.0);
                continue;
            }
            const double period = EstimatePeriod(x, from, to, static_cast<int>(expected / 1.19),
                                                 static_cast<int>(expected * 1.19) + 1);
            const double cents = 1200.0 * std::log2(expected / period);
            std::printf("  held note at frame %ld: %.2f Hz (%+.1f cents from %g Hz)\n", s.from,
                        plan.rate / period, cents, s.hz);
            if (!(std::fabs(cents) <= kPitchToleranceCents))
                Fail("a held note is out of tune", s.from, cents);
        }

        for (const Level& l : plan.levels) {
            const std::vector<std::vector<double>>& ref = references[l.reference];
            const std::vector<double>& r = ref[std::min(c, ref.size() - 1)];
            if (l.from < 0 || l.to <= l.from || l.to > static_cast<long>(std::min(x.size(), r.size()))) {
                Fail("a level span lies outside the bounce or its reference", l.from, 0.0);
                continue;
            }
            const double got = RmsDb(x, l.from, l.to), want = RmsDb(r, l.from, l.to);
            std::printf("  level from frame %ld to %ld: %.1f dBFS RMS, the reference %.1f dBFS (%+.1f dB)\n",
                        l.from, l.to, got, want, got - want);
            if (!(std::fabs(got - want) <= kLevelToleranceDb))
                Fail("the level is not the reference's within 1 dB", l.from, got - want);
        }
    }
    for (const Value& v : plan.values) {
        std::printf("%s: the host shows %g, wanted %g\n", v.name.c_str(), v.got, v.want);
        if (!(std::fabs(v.got - v.want) <= kValueTolerance)) Fail("the host shows another value", 0, v.got);
    }
    for (const Same& same : plan.sames) {
        std::vector<std::vector<double>> a, b;
        if (!ReadReference(same.a, plan.rate, a) || !ReadReference(same.b, plan.rate, b)) {
            std::fprintf(stderr, "cannot read %s or %s as a WAV file at %g Hz\n", same.a.c_str(),
                         same.b.c_str(), plan.rate);
            return 2;
        }
        if (a.size() != b.size() || a[0].size() != b[0].size()) {
            Fail("two exports differ in length or channels", 0, static_cast<double>(b[0].size()));
            continue;
        }
        double peak = 0.0, most = 0.0;
        long at = -1, differing = 0;
        for (size_t c = 0; c < a.size(); ++c) {
            for (size_t i = 0; i < a[c].size(); ++i) {
                peak = std::max(peak, std::fabs(a[c][i]));
                const double d = std::fabs(a[c][i] - b[c][i]);
                if (d == 0.0) continue;
                ++differing;
                if (d > most) most = d, at = static_cast<long>(i);
            }
        }
        std::printf("%s and %s: peak %.4f, %ld samples differ, at most by %g (frame %ld)\n", same.a.c_str(),
                    same.b.c_str(), peak, differing, most, at);
        if (!(peak > 1e-3)) Fail("an export is silent", 0, peak);
        if (!(most <= same.tolerance)) Fail("two exports of one session differ", at, most);
    }
    std::printf(failures == 0 ? "the bounce sounds as played\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
