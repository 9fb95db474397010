// Our factory library (see FactoryLibrary.h): the riffs, the sounds and
// effects they are played with, and the 134 presets made of them.

#include "tools/factory/FactoryLibrary.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/IPlugHeadless.h"
#include "kernel/Choices.h"
#include "plugin/Voxtrel.h"
#include "tools/factory/FactoryVolumes.h"

namespace factory {

namespace {

using kernel_params::kNumBanks;
using kernel_params::kNumSteps;
using preset_library::Category;

// ------------------------------------------------------------------ scales

enum class Scale {
    Minor,
    Phrygian,
    Dorian,
    HarmonicMinor,
    Mixolydian,
    Major,
    Lydian,
    MinorPentatonic,
    Blues
};

// Semitone offsets from the scale's first note for each degree. The seven-note modes have seven
// entries, the pentatonic five and the blues six, and Semitones() wraps degrees past the end into
// higher octaves by this length.
std::vector<int> ScaleSemitones(Scale s) {
    switch (s) {
        case Scale::Minor:
            return {0, 2, 3, 5, 7, 8, 10};
        case Scale::Phrygian:
            return {0, 1, 3, 5, 7, 8, 10};
        case Scale::Dorian:
            return {0, 2, 3, 5, 7, 9, 10};
        case Scale::HarmonicMinor:
            return {0, 2, 3, 5, 7, 8, 11};
        case Scale::Mixolydian:
            return {0, 2, 4, 5, 7, 9, 10};
        case Scale::Major:
            return {0, 2, 4, 5, 7, 9, 11};
        case Scale::Lydian:
            return {0, 2, 4, 6, 7, 9, 11};
        case Scale::MinorPentatonic:
            return {0, 3, 5, 7, 10};
        case Scale::Blues:
            return {0, 3, 5, 6, 7, 10};
    }
    // Reached only for a value outside the enumerators. A one-note scale puts each degree on the
    // root, one octave above the degree before it.
    return {0};
}

// ------------------------------------------------------------------ riffs
// Sixteenth-note lines in scale degrees (notation in FactoryLibrary.h).

constexpr std::string_view kDemo = "1! 1' . 3~ 4 1! 7,~ 1 5'! . 3 4~ #4~ 5! 1'~ 7";
// Each space-separated word is one step, read by Parse(): here step 0 is an accented root, step 1
// a rest, step 2 the root and step 3 the root an octave up.
constexpr std::string_view kRain = "1! . 1 1' 3~ 1 . 5 1! 1 7, 1~ 1' . 4 3";
constexpr std::string_view kPump = "1! 1 1' 1 1! 1 1' 1~ 3! 3 3' 3 5!~ 4 3 1";
constexpr std::string_view kGallop = "1! . 1 1 1! . 1 1 3! . 3 3 4! . 5~ 4";
constexpr std::string_view kStabs = "1'! . . 1' . . 5! . . 5 . 3'! . 1' . .";
constexpr std::string_view kWalk = "1 3 5 7 1'! 7 5 3 2 4 6 1' 2'! 1' 6 4";
constexpr std::string_view kOctaves = "1! 1' 1 1'~ 1' 1 1'! 1 3 3' 3! 3'~ 5 5' 4! 4'";
// Accidentals move the note of the chosen scale: in Minor, b3 is 3 − 1 = 2 semitones and #4 is 5 +
// 1 = 6.
constexpr std::string_view kChromatic = "1! #1 2 b3~ 3 4! #4 5~ 5 b6 6! b7 7~ 1' 7 b7";
constexpr std::string_view kSyncope = "1! . . 1 . . 1! . 3~ 4 . 1! . 7, . 1";
constexpr std::string_view kSquelch = "1!~ 1~ 1' 1~ 3!~ 1 7,~ 1 1!~ 1~ 5 1'~ 4! 3~ 1 .";
constexpr std::string_view kMinimal = "1! . 1 . . 1 . 1' 1! . 1 . . 5, . 1";
constexpr std::string_view kArp = "1 3 5 1' 3' 1' 5 3 1 3 5 1' 3'! 5' 3' 1'";
constexpr std::string_view kBounce = "1! 1' . 1 1' . 1! 1' . 3 3' . 5! 4 3 2";
constexpr std::string_view kDescend = "1'! 7 6 5 4! 3 2 1 7,! 6, 5, 4, 5,~ 6,~ 7,~ 1";
constexpr std::string_view kFunk = "1! . 1' 7 . 5 . 1! 3 . 4 #4 5! . 7 1'";
constexpr std::string_view kDub = "1! . . . 1'~ 7 . . 5! . . . 4~ 3 . .";
constexpr std::string_view kTriplets = "1! 1 1' 3! 3 1 5! 4 3 1'! 7 5";  // 12 steps, played as triplets
constexpr std::string_view kCall = "1! 3 1 . 5! 4 3 . 1! 3 1 . 7,! 1 2~ 3";
constexpr std::string_view kTrance = "1 1' 1 1' 1 1' 1! 1' 6, 6 6, 6 7, 7 7,! 7";
constexpr std::string_view kDrone = "1!~ 1~ 1~ 1 1!~ 1~ 2~ 1 1!~ 1~ 1~ 1 7,!~ 1~ 1~ 1";
constexpr std::string_view kHook = "5'! 4' 3' 1' . 5! . 1' 5'! 4' 3' 4'~ 3' 1' . 7";
constexpr std::string_view kQuestion = "1! 2 3 . 5! . 3 2 1! 2 3 . 2! . 7, .";
constexpr std::string_view kMachine = "1! 1 1 1 1! 1 1 1 1! 1 1 1 1! 1 3~ 4";
constexpr std::string_view kShort = "1! . 3 1' 5! 4 3~ 1";  // 8 steps
constexpr std::string_view kAcid = "1! 3'~ 1 . 1'! 7~ 5 3 1! . 4'~ 3' 1'! . 5 7,";
constexpr std::string_view kNeighbour = "1! 2~ 1 . 1'! 2'~ 1' . 5! 6~ 5 4 3 2~ 1 .";
// A comma lowers a step by an octave, so each 1, sits 12 semitones below the root that the preset
// sets.
constexpr std::string_view kWide = "1,! 1' 1, 5 1,! 3' 1, 4 1,! 1' 1, 5 1,! 7 1, 5'";
constexpr std::string_view kRoll = "1! 1 1 1' 1! 1 1 1'~ 1'! 1' 1' 1 1'! 1' 1'~ 1";
constexpr std::string_view kSparse = "1! . . . . . 3'~ 1' . . 1! . . 5 . .";
constexpr std::string_view kAnswer = "3'! 1' 5 1' 3'! 4' 3' 1' 7! 5 7 1' 2'! 1' 7 5";
constexpr std::string_view kFifteen = "1! 1' 3 1 5! 1' 3 1 7! 1' 3 1 5!~ 4 3";  // 15 steps
constexpr std::string_view kOffbeat = ". 1! . 1' . 1! . 5 . 1! . 1' . 3! . 4";
constexpr std::string_view kClimb = "1! 1 2 2 3! 3 4 4 5! 5 6 6 7! 7 1'! 1'";
constexpr std::string_view kSeven = "1! 1' 3~ 4 1! 5 7,";  // 7 steps

// ------------------------------------------------------------------ sounds

struct Timbre {
    double waveform;    // 0 comb-shaped saw .. 1 pulse
    double waveshaper;  // comb amount and pulse width
    double cutoff;
    double resonance;
    // In WriteTimbre, envMod goes to FilterEnvModAmt, decay to EnvFilterDecay and accent to
    // FilterAmpAccentAmt, one value per bank.
    double envMod;
    double decay;
    double accent;
    double lfoDepth;  // LFO to cutoff
    double lfoRate;
};

// Field order follows Timbre: waveform, waveshaper, cutoff, resonance, envMod, decay, accent,
// lfoDepth, lfoRate. All values lie in 0..1, and pattern and set presets shift cutoff and envMod
// per bank before clamping.
constexpr Timbre kSquelchy{0.0, 0.1, 0.3, 0.85, 0.7, 0.3, 0.8, 0.1, 0.2};
constexpr Timbre kRubber{0.2, 0.3, 0.25, 0.7, 0.55, 0.45, 0.6, 0.0, 0.5};
constexpr Timbre kSquare{1.0, 0.2, 0.35, 0.75, 0.6, 0.35, 0.7, 0.0, 0.5};
constexpr Timbre kHollow{0.6, 0.6, 0.4, 0.5, 0.4, 0.5, 0.5, 0.05, 0.3};
constexpr Timbre kDeep{0.1, 0.0, 0.2, 0.6, 0.45, 0.6, 0.6, 0.0, 0.5};
constexpr Timbre kBright{0.0, 0.4, 0.5, 0.9, 0.5, 0.25, 0.9, 0.05, 0.6};
constexpr Timbre kWah{0.3, 0.2, 0.3, 0.8, 0.35, 0.5, 0.6, 0.4, 0.35};
constexpr Timbre kBuzz{0.0, 0.8, 0.35, 0.65, 0.6, 0.4, 0.7, 0.0, 0.5};
constexpr Timbre kSoft{0.5, 0.3, 0.3, 0.3, 0.3, 0.6, 0.4, 0.0, 0.5};
constexpr Timbre kScream{0.0, 0.2, 0.4, 0.95, 0.8, 0.2, 1.0, 0.15, 0.7};

// A sound with a gentler accent: a sparse line's accented notes then stand
// out less above the rest, which keeps its peaks down at the library's level.
constexpr Timbre WithAccent(Timbre t, double accent) {
    // t is a copy, so the named sound keeps its accent: kSquelchy stays at 0.8, while "Warehouse
    // Four AM" gets 0.5.
    t.accent = accent;
    return t;
}

// Slot 1 effects by selector value; slot 2 by its own.
enum class Fx1 {
    // Each enumerator's value is the slot-1 route constant, so WriteEffects stores
    // static_cast<double>(fx1) directly into FXSlot1Selector.
    None = kDirectRoute,
    Chorus = kChorusRoute,
    Flanger = kFlangerRoute,
    Tube = kTubeRoute,
    Solid = kTransistorRoute,
    Fold = kFoldbackRoute,
    Crush = kBitcrushRoute,
};
// These values are not selector values. WriteEffects maps None to the direct path, Dotted and
// Quarter to the delay path, and Room and Hall to the reverb path.
enum class Fx2 { None, Dotted, Quarter, Room, Hall };

// ------------------------------------------------------------------ descriptions

struct PatternDescription {
    std::string_view name;
    std::string_view riff;
    Scale scale;
    int root;  // semitones above the held key
    // Written through WriteCommon as (bpm − 40) / 160, and also read by WriteEffects to choose the
    // delay mix.
    double bpm;
    // The same swing goes to every bank through WriteClock.
    double swing;
    Timbre timbre;
    Fx1 fx1;
    Fx2 fx2;
};

// A sound played from the keys: MakeKeySound writes no steps and sets the same timbre on every
// bank.
struct KeyDescription {
    std::string_view name;
    Timbre timbre;
    double glide;  // OscSlideTime
    Fx1 fx1;
    Fx2 fx2;
};

// A key-triggered set: two riffs spread over the eight banks (see KtgBanks).
struct SetDescription {
    std::string_view name;
    std::string_view main;
    std::string_view second;
    Scale scale;
    int key;  // semitones above A (the key-triggered base pitch)
    double bpm;
    double swing;
    Timbre timbre;
    Fx1 fx1;
    Fx2 fx2;
};

using enum Scale;

// Added first by BuildFactoryPresets, ahead of kPatterns, and built with the same recipe as the
// patterns.
const PatternDescription kWelcome{"Welcome to Voxtrel", kDemo, Minor, 0, 126, 0.15, kSquelchy, Fx1::Tube,
                                  Fx2::Dotted};

// In the byte order of the names, as the library numbers them.
const PatternDescription kPatterns[] = {
    {"Acid Rain", kRain, Minor, 0, 128, 0.0, kSquelchy, Fx1::None, Fx2::Dotted},
    {"Alkaline Drift", kDrone, Dorian, 2, 118, 0.1, kHollow, Fx1::Chorus, Fx2::Hall},
    {"Amber Pulse", kPump, Minor, 5, 124, 0.0, kRubber, Fx1::Tube, Fx2::None},
    {"Analog Heart", kDemo, Dorian, 0, 122, 0.2, kSquelchy, Fx1::None, Fx2::Room},
    {"Backroom Squelch", kSquelch, Phrygian, 3, 132, 0.0, kScream, Fx1::Solid, Fx2::None},
    {"Basement Acid", kAcid, Minor, -2, 130, 0.1, kSquelchy, Fx1::Tube, Fx2::Quarter},
    {"Bent Wire", kChromatic, Minor, 0, 120, 0.0, kBuzz, Fx1::Fold, Fx2::None},
    {"Bitter Lemon", kQuestion, HarmonicMinor, 4, 116, 0.25, kSquare, Fx1::None, Fx2::Dotted},
    {"Black Vinyl", kMinimal, Minor, -5, 125, 0.05, kDeep, Fx1::Tube, Fx2::Room},
    {"Blue Hour Line", kWalk, Dorian, 0, 96, 0.35, kSoft, Fx1::Chorus, Fx2::Hall},
    {"Bounce Theory", kBounce, MinorPentatonic, 2, 128, 0.2, kRubber, Fx1::None, Fx2::Quarter},
    {"Brass Tacks", kStabs, Mixolydian, 0, 122, 0.0, kBright, Fx1::Solid, Fx2::Dotted},
    {"Broken Clock", kSeven, Phrygian, 1, 134, 0.0, kSquare, Fx1::Crush, Fx2::None},
    {"Chrome Dome", kOctaves, Minor, 7, 136, 0.0, kBright, Fx1::Flanger, Fx2::None},
    {"Circuit Breaker", kMachine, Phrygian, 0, 140, 0.0, kBuzz, Fx1::Crush, Fx2::Quarter},
    {"Copper Coil", kSyncope, Minor, 3, 124, 0.15, kRubber, Fx1::Tube, Fx2::Dotted},
    {"Crystal Ladder", kClimb, Lydian, 5, 118, 0.0, kHollow, Fx1::Chorus, Fx2::Hall},
    {"Cyan Groove", kFunk, Dorian, -3, 112, 0.3, kRubber, Fx1::None, Fx2::Room},
    {"Dark Matter", kDrone, Phrygian, -5, 120, 0.0, kDeep, Fx1::Solid, Fx2::Hall},
    {"Deep Cut", kSparse, Minor, -2, 122, 0.1, kDeep, Fx1::Tube, Fx2::Dotted},
    {"Dense Fog", kDub, Minor, 0, 100, 0.2, kSoft, Fx1::None, Fx2::Hall},
    {"Diesel Funk", kFunk, Mixolydian, 2, 108, 0.4, kBuzz, Fx1::Tube, Fx2::None},
    {"Dirty Harmonics", kRoll, Minor, 0, 138, 0.0, kBuzz, Fx1::Fold, Fx2::Quarter},
    {"Dorian Walk", kWalk, Dorian, 2, 110, 0.25, kRubber, Fx1::None, Fx2::Room},
    {"Double Dutch", kGallop, Minor, 4, 132, 0.0, kSquare, Fx1::Tube, Fx2::None},
    {"Dub Siren", kDub, Phrygian, 5, 92, 0.15, kWah, Fx1::None, Fx2::Dotted},
    {"Dusty Road", kCall, Blues, 0, 104, 0.35, kRubber, Fx1::Tube, Fx2::Room},
    {"Electric Eel", kSquelch, Minor, 6, 130, 0.05, kScream, Fx1::None, Fx2::Quarter},
    {"Ember Line", kHook, Minor, 1, 120, 0.1, kHollow, Fx1::Tube, Fx2::Dotted},
    {"Emerald Arp", kArp, Dorian, 3, 126, 0.0, kBright, Fx1::Chorus, Fx2::Dotted},
    {"Factory Floor", kMachine, Minor, -5, 130, 0.0, kSquelchy, Fx1::Solid, Fx2::Room},
    {"Fever Dream", kNeighbour, Phrygian, 2, 114, 0.2, kWah, Fx1::Flanger, Fx2::Hall},
    {"Filter Frenzy", kAcid, Minor, 0, 136, 0.0, kScream, Fx1::None, Fx2::Dotted},
    {"Flint Spark", kShort, HarmonicMinor, 7, 128, 0.0, kBright, Fx1::Crush, Fx2::None},
    {"Foggy Harbor", kSparse, Dorian, -4, 98, 0.25, kSoft, Fx1::Chorus, Fx2::Hall},
    {"Four Corners", kStabs, Minor, 2, 124, 0.1, kSquare, Fx1::None, Fx2::Quarter},
    {"Frozen Lake", kDescend, Minor, 5, 110, 0.0, kHollow, Fx1::Chorus, Fx2::Hall},
    {"Funk Machine", kFunk, MinorPentatonic, 0, 116, 0.45, kRubber, Fx1::Solid, Fx2::None},
    {"Ghost Notes", kOffbeat, Minor, 3, 126, 0.2, kSoft, Fx1::None, Fx2::Dotted},
    {"Glass Staircase", kClimb, Major, 0, 120, 0.0, kBright, Fx1::Flanger, Fx2::Room},
    {"Gravel Pit", kGallop, Phrygian, -3, 128, 0.0, kBuzz, Fx1::Fold, Fx2::None},
    {"Green Acid", kDemo, Minor, 5, 132, 0.1, kScream, Fx1::Tube, Fx2::Dotted},
    {"Half Step Shuffle", kNeighbour, Phrygian, 0, 118, 0.5, kRubber, Fx1::None, Fx2::Room},
    {"Heat Haze", kDrone, Mixolydian, 4, 104, 0.1, kWah, Fx1::Chorus, Fx2::Dotted},
    {"Hollow Reed", kQuestion, Dorian, 0, 100, 0.2, kHollow, Fx1::None, Fx2::Room},
    {"Hot Wire", kRoll, Phrygian, 2, 142, 0.0, kScream, Fx1::Solid, Fx2::None},
    {"Hypnotic Loop", kTrance, Minor, 0, 134, 0.0, kSquelchy, Fx1::None, Fx2::Dotted},
    {"Ice Cold Acid", kAcid, Dorian, 3, 128, 0.0, kBright, Fx1::Chorus, Fx2::Quarter},
    {"Indigo Drive", kPump, Dorian, -2, 130, 0.05, kSquare, Fx1::Tube, Fx2::None},
    {"Iron Bridge", kWide, Minor, 0, 124, 0.0, kDeep, Fx1::Solid, Fx2::Room},
    {"Jade Runner", kArp, HarmonicMinor, 2, 132, 0.0, kHollow, Fx1::Flanger, Fx2::Dotted},
    {"Lava Lamp", kDrone, Minor, 0, 96, 0.3, kWah, Fx1::None, Fx2::Hall},
    {"Lazy Sunday", kShort, Major, 5, 92, 0.4, kSoft, Fx1::Chorus, Fx2::Room},
    {"Liquid Rubber", kSquelch, Dorian, 0, 124, 0.15, kRubber, Fx1::None, Fx2::Dotted},
    {"Low Tide", kDub, Minor, -5, 96, 0.25, kDeep, Fx1::Tube, Fx2::Dotted},
    {"Lydian Lift", kArp, Lydian, 0, 122, 0.0, kBright, Fx1::Chorus, Fx2::Hall},
    {"Magnet Field", kOctaves, Phrygian, 3, 128, 0.05, kBuzz, Fx1::Flanger, Fx2::None},
    {"Marble Run", kDescend, Dorian, 2, 126, 0.1, kSquare, Fx1::None, Fx2::Quarter},
    {"Mercury Rising", kClimb, Minor, 4, 130, 0.0, kScream, Fx1::Tube, Fx2::Dotted},
    {"Midnight Shift", kSyncope, Phrygian, 0, 120, 0.2, kDeep, Fx1::Tube, Fx2::Hall},
    {"Minor Mischief", kCall, Minor, 2, 126, 0.15, kSquelchy, Fx1::None, Fx2::Quarter},
    {"Mirror Maze", kAnswer, HarmonicMinor, 0, 118, 0.0, kHollow, Fx1::Flanger, Fx2::Room},
    {"Mixolydian Mood", kHook, Mixolydian, 0, 112, 0.25, kRubber, Fx1::Chorus, Fx2::Dotted},
    {"Monsoon", kRain, Phrygian, -4, 122, 0.1, kWah, Fx1::None, Fx2::Hall},
    {"Moth Light", kSparse, Lydian, 3, 104, 0.0, kHollow, Fx1::Chorus, Fx2::Hall},
    {"Neon Alley", kBounce, Minor, -1, 128, 0.15, kBright, Fx1::Solid, Fx2::Room},
    {"Night Bus", kWalk, Minor, -3, 102, 0.3, kSoft, Fx1::None, Fx2::Dotted},
    {"Nitro Squelch", kSquelch, Minor, 4, 144, 0.0, kScream, Fx1::Tube, Fx2::None},
    {"Ochre Sun", kHook, Dorian, 5, 116, 0.2, kBuzz, Fx1::None, Fx2::Room},
    {"Oil Slick", kFifteen, Minor, 0, 126, 0.0, kRubber, Fx1::Tube, Fx2::Dotted},
    {"Orbit Decay", kDescend, Phrygian, 0, 120, 0.0, kWah, Fx1::Flanger, Fx2::Hall},
    {"Pepper Grinder", kRoll, HarmonicMinor, 1, 136, 0.0, kBuzz, Fx1::Crush, Fx2::None},
    {"Phrygian Storm", kNeighbour, Phrygian, 0, 138, 0.0, kScream, Fx1::Solid, Fx2::Dotted},
    {"Pressure Drop", kDub, Minor, 0, 88, 0.2, kDeep, Fx1::Tube, Fx2::Dotted},
    {"Quartz Clock", kMachine, Major, 2, 124, 0.0, kSquare, Fx1::None, Fx2::Quarter},
    {"Quicksilver", kTriplets, Minor, 3, 128, 0.0, kBright, Fx1::Flanger, Fx2::None},
    {"Razor Wire", kAcid, Phrygian, 6, 140, 0.0, kScream, Fx1::Fold, Fx2::None},
    {"Red Shift", kDescend, HarmonicMinor, -2, 124, 0.1, kSquelchy, Fx1::Tube, Fx2::Hall},
    {"Resonance Bath", kDemo, Phrygian, 0, 120, 0.1, kScream, Fx1::None, Fx2::Hall},
    {"Rust Belt", kGallop, Minor, 0, 126, 0.05, kBuzz, Fx1::Tube, Fx2::Room},
    {"Salt Flat", kMinimal, Dorian, 3, 124, 0.1, kHollow, Fx1::Tube, Fx2::Quarter},
    {"Shuffle Bot", kFunk, Minor, 0, 120, 0.5, kSquare, Fx1::Crush, Fx2::None},
    {"Silver Thread", kAnswer, Lydian, 2, 114, 0.0, kBright, Fx1::Chorus, Fx2::Dotted},
    {"Slow Burn", kSparse, Minor, 0, 90, 0.2, kWah, Fx1::Tube, Fx2::Hall},
    {"Smoke Signal", kCall, Dorian, -2, 108, 0.3, kHollow, Fx1::None, Fx2::Dotted},
    {"Sodium Lights", kPump, Phrygian, 0, 126, 0.0, kSquelchy, Fx1::Solid, Fx2::Quarter},
    {"Solar Wind", kTrance, Lydian, 4, 136, 0.0, kBright, Fx1::Chorus, Fx2::Hall},
    {"Static Cling", kChromatic, Phrygian, 3, 128, 0.1, kBuzz, Fx1::Crush, Fx2::Room},
    {"Steam Engine", kGallop, Mixolydian, -3, 134, 0.0, kSquare, Fx1::Tube, Fx2::None},
    {"Stepping Stones", kQuestion, MinorPentatonic, 0, 118, 0.15, kRubber, Fx1::None, Fx2::Quarter},
    {"Sugar Rush", kArp, Major, 7, 140, 0.0, kSquare, Fx1::Chorus, Fx2::None},
    {"Swamp Thing", kSquelch, Blues, -5, 106, 0.35, kWah, Fx1::Tube, Fx2::Room},
    {"Tidal Lock", kSeven, Dorian, 0, 124, 0.0, kDeep, Fx1::None, Fx2::Dotted},
    {"Toxic Bloom", kAcid, HarmonicMinor, 0, 130, 0.1, kBuzz, Fx1::Fold, Fx2::Dotted},
    {"Triplet Trouble", kTriplets, Phrygian, 0, 120, 0.0, kSquelchy, Fx1::Tube, Fx2::Quarter},
    {"Tube Rider", kRain, Dorian, 2, 126, 0.1, kRubber, Fx1::Tube, Fx2::Room},
    {"Velvet Squelch", kSquelch, Minor, 0, 116, 0.2, kSoft, Fx1::Chorus, Fx2::Dotted},
    {"Voltage Drop", kWide, Phrygian, -2, 132, 0.0, kBuzz, Fx1::Solid, Fx2::None},
    {"Warehouse Four AM", kMinimal, Minor, 0, 128, 0.0, WithAccent(kSquelchy, 0.5), Fx1::None, Fx2::Hall},
    {"Wet Concrete", kSyncope, Dorian, -4, 118, 0.2, kDeep, Fx1::Tube, Fx2::Room},
    {"Wobble Walk", kWalk, Mixolydian, 0, 108, 0.3, kWah, Fx1::None, Fx2::Quarter},
    {"Zinc Plate", kFifteen, Phrygian, 2, 130, 0.0, kBright, Fx1::Crush, Fx2::Dotted},
};

// Sounds for keys-play mode. Each timbre is written inline in Timbre field order, and glide goes
// to OscSlideTime in place of the 0.55 that patterns and sets use.
const KeyDescription kKeySounds[] = {
    {"Big Round Bass", {0.1, 0.0, 0.35, 0.3, 0.35, 0.55, 0.5, 0.0, 0.5}, 0.3, Fx1::Tube, Fx2::None},
    {"Bitcrushed Lead", {0.0, 0.5, 0.55, 0.5, 0.4, 0.5, 0.6, 0.05, 0.6}, 0.35, Fx1::Crush, Fx2::Dotted},
    {"Chorused Saw Lead", {0.0, 0.3, 0.6, 0.4, 0.35, 0.6, 0.5, 0.05, 0.4}, 0.4, Fx1::Chorus, Fx2::Hall},
    {"Dark Pulse Bass", {1.0, 0.5, 0.25, 0.4, 0.4, 0.5, 0.6, 0.0, 0.5}, 0.3, Fx1::None, Fx2::None},
    {"Echo Square Lead", {1.0, 0.1, 0.55, 0.35, 0.3, 0.6, 0.5, 0.0, 0.5}, 0.45, Fx1::None, Fx2::Dotted},
    {"Flanged Funk Bass", {0.2, 0.3, 0.3, 0.6, 0.55, 0.35, 0.7, 0.0, 0.5}, 0.25, Fx1::Flanger, Fx2::None},
    {"Foldback Scream Lead", {0.0, 0.2, 0.5, 0.85, 0.6, 0.4, 0.8, 0.1, 0.65}, 0.5, Fx1::Fold, Fx2::Room},
    {"Glide Sine Lead", {0.5, 0.0, 0.45, 0.2, 0.2, 0.7, 0.4, 0.0, 0.5}, 0.75, Fx1::None, Fx2::Hall},
    {"Hollow Square Bass", {1.0, 0.7, 0.3, 0.5, 0.45, 0.45, 0.6, 0.0, 0.5}, 0.3, Fx1::None, Fx2::Room},
    {"Plucked Rubber Bass", {0.2, 0.3, 0.2, 0.65, 0.65, 0.25, 0.7, 0.0, 0.5}, 0.2, Fx1::Tube, Fx2::None},
    {"Resonant Saw Bass", {0.0, 0.1, 0.25, 0.85, 0.6, 0.4, 0.8, 0.0, 0.5}, 0.4, Fx1::None, Fx2::Quarter},
    {"Reverb Whistle Lead", {0.6, 0.1, 0.5, 0.7, 0.2, 0.8, 0.4, 0.1, 0.55}, 0.6, Fx1::None, Fx2::Hall},
    {"Smooth Sub Bass", {0.5, 0.0, 0.2, 0.1, 0.2, 0.7, 0.3, 0.0, 0.5}, 0.3, Fx1::None, Fx2::None},
    {"Soft Triangle Lead", {0.5, 0.2, 0.4, 0.2, 0.25, 0.65, 0.4, 0.05, 0.45}, 0.5, Fx1::Chorus, Fx2::Room},
    {"Solid Growl Bass", {0.0, 0.6, 0.3, 0.6, 0.5, 0.45, 0.7, 0.1, 0.4}, 0.3, Fx1::Solid, Fx2::None},
    {"Squelch Mono Lead", {0.0, 0.1, 0.45, 0.9, 0.65, 0.3, 0.9, 0.05, 0.6}, 0.55, Fx1::Tube, Fx2::Dotted},
    {"Tube Warm Bass", {0.1, 0.2, 0.3, 0.45, 0.4, 0.5, 0.5, 0.0, 0.5}, 0.3, Fx1::Tube, Fx2::Room},
    {"Vintage Pulse Lead", {1.0, 0.4, 0.5, 0.5, 0.35, 0.55, 0.6, 0.1, 0.5}, 0.45, Fx1::Flanger, Fx2::Dotted},
    {"Wah Wah Bass", {0.3, 0.2, 0.3, 0.8, 0.3, 0.5, 0.6, 0.45, 0.35}, 0.3, Fx1::None, Fx2::None},
};

// Each set plays main on banks 0 to 3 and 7 and second on banks 4 to 6 (kSetBanks). MakeSet turns
// key into a MainTuning value plus a step offset.
const SetDescription kSets[] = {
    {"Acid Jam Set", kDemo, kSquelch, Minor, 0, 128, 0.1, kSquelchy, Fx1::Tube, Fx2::Dotted},
    {"Berlin Night Set", kMinimal, kSparse, Phrygian, -2, 126, 0.0, kDeep, Fx1::None, Fx2::Hall},
    {"Chicago Jack Set", kPump, kFunk, Minor, 3, 122, 0.3, kRubber, Fx1::Tube, Fx2::Room},
    {"Detroit Motor Set", kMachine, kHook, Dorian, -5, 130, 0.1, kSquare, Fx1::Solid, Fx2::Quarter},
    {"Dub Echo Set", kDub, kSyncope, Minor, 0, 96, 0.2, kSoft, Fx1::None, Fx2::Dotted},
    {"Electro Funk Set", kFunk, kBounce, Mixolydian, 2, 112, 0.4, kBuzz, Fx1::Flanger, Fx2::None},
    {"Garage Bounce Set", kBounce, kOffbeat, MinorPentatonic, -3, 132, 0.5, kRubber, Fx1::None, Fx2::Room},
    {"Minimal Tool Set", kMinimal, kRoll, Minor, -5, 124, 0.05, kHollow, Fx1::Tube, Fx2::Quarter},
    {"Psy Gallop Set", kGallop, kTrance, Phrygian, 0, 142, 0.0, kScream, Fx1::Solid, Fx2::Dotted},
    {"Rave Stab Set", kStabs, kOctaves, HarmonicMinor, 2, 136, 0.0, kBright, Fx1::Tube, Fx2::Hall},
    {"Techno Live Set", kAcid, kWide, Minor, 0, 132, 0.0, kSquelchy, Fx1::Solid, Fx2::Room},
    {"Trance Gate Set", kTrance, kArp, Minor, 5, 138, 0.0, kBright, Fx1::Chorus, Fx2::Hall},
};

// ------------------------------------------------------------------ patterns

struct Token {
    // False for a rest. Parse stores a '.' word as a default Token, so a rest has degree 1 and no
    // accidental, octave, accent or slide.
    bool gate = false;
    int degree = 1;  // 1-based
    // −1 from a leading 'b', +1 from '#'. It is added after the scale lookup in Semitones().
    int accidental = 0;
    // +1 for each ' and −1 for each , in the word, so 1'' is two octaves up.
    int octave = 0;
    bool accent = false;
    bool slide = false;
};

// Splits on spaces, skipping runs of them, and reads each word as an optional b or #, then digits,
// then any of ' , ! ~ in any order. Returns nullopt, and sets error when it is non-null, for a
// word with no degree, a zero degree or any other character, and for zero steps or more than
// kNumSteps.
std::optional<std::vector<Token>> Parse(std::string_view notation, std::string* error) {
    std::vector<Token> steps;
    size_t i = 0;
    while (i < notation.size()) {
        if (notation[i] == ' ') {
            ++i;
            continue;
        }
        // find returns npos for the last word, and min turns that into the end of the string.
        const size_t end = std::min(notation.find(' ', i), notation.size());
        const std::string_view word = notation.substr(i, end - i);
        i = end;
        Token t;
        size_t p = 0;
        if (word == ".") {
            steps.push_back(t);
            continue;
        }
        t.gate = true;
        // At most one accidental, and only as the first character. In "#b3" the 'b' reaches the
        // suffix loop, which zeroes the degree, so the word is refused.
        if (word[p] == 'b' || word[p] == '#') t.accidental = word[p++] == 'b' ? -1 : 1;
        int degree = 0;
        while (p < word.size() && word[p] >= '0' && word[p] <= '9') degree = degree * 10 + (word[p++] - '0');
        for (; p < word.size(); ++p) {
            switch (word[p]) {
                case '\'':
                    ++t.octave;
                    break;
                case ',':
                    --t.octave;
                    break;
                case '!':
                    t.accent = true;
                    break;
                case '~':
                    t.slide = true;
                    break;
                // Any other character marks the word as bad. Degree 0 fails the check below, and
                // setting p to the last index ends the loop at the next ++p.
                default:
                    degree = 0;
                    p = word.size() - 1;
                    break;
            }
        }
        // Catches "0", a bare "b" or "#", a word that starts with a suffix such as "!", and any
        // unknown character.
        if (degree < 1) {
            if (error) *error = "bad step \"" + std::string(word) + "\"";
            return std::nullopt;
        }
        t.degree = degree;
        steps.push_back(t);
    }
    // Rests count as steps: "1 . . ." is four steps.
    if (steps.empty() || steps.size() > static_cast<size_t>(kNumSteps)) {
        if (error) *error = "a pattern has 1 to 16 steps";
        return std::nullopt;
    }
    return steps;
}

// A notation that fails to parse becomes a single rest step and the message is dropped.
// MakePattern and MakeSet read every riff through here, so such a riff gives a silent one-step
// pattern and the build goes on.
std::vector<Token> ParseOrDie(std::string_view notation) {
    std::string error;
    auto steps = Parse(notation, &error);
    return steps ? *steps : std::vector<Token>{Token{}};
}

// The variation kinds a bank can hold.
enum class Variation { Written, AccentShift, OctaveBounce, Sparse, UpAFourth, Slides, Reversed, HalfTime };

// Works on its own copy of steps and returns it changed, so the parsed riff is reused unchanged
// for every bank. Written and HalfTime keep the notes as written; HalfTime acts only through the
// beat divider in WriteClock.
std::vector<Token> Vary(std::vector<Token> steps, Variation v) {
    const size_t n = steps.size();
    switch (v) {
        case Variation::Written:
        case Variation::HalfTime:
            break;
        case Variation::AccentShift:
            // Replaces the written accents: only gated steps among 0, 2, 6, 10 and 14 get one, so
            // a 16-step riff has five accents at most.
            for (size_t i = 0; i < n; ++i) steps[i].accent = steps[i].gate && (i % 4 == 2 || i == 0);
            break;
        case Variation::OctaveBounce:
            for (size_t i = 1; i < n; i += 2) {
                // Odd steps rise an octave unless they already sit at +1 or higher, so a step
                // written an octave down (7,) moves to octave 0.
                if (steps[i].gate && steps[i].octave < 1) ++steps[i].octave;
            }
            break;
        case Variation::Sparse:
            for (size_t i = 0; i < n; ++i) {
                // Mutes steps 3, 7, 11 and 15, and clears every slide, including slides on the
                // steps that stay.
                if (i % 4 == 3) steps[i].gate = false;
                steps[i].slide = false;
            }
            break;
        case Variation::UpAFourth:
            // Three degrees up: degree 1 becomes degree 4, which is 5 semitones in the seven-note
            // scales but 7 in MinorPentatonic. Rests move too, but their pitch is never read.
            for (Token& t : steps) t.degree += 3;
            break;
        case Variation::Slides:
            for (size_t i = 1; i + 1 < n; i += 2) {
                // Adds a slide into the next note from steps 1, 3, 5 and so on. A slide already
                // written stays, and a note followed by a rest gets no slide.
                if (steps[i].gate && steps[i + 1].gate) steps[i].slide = true;
            }
            break;
        // Keeps rhythm, accents and slides in place and reverses the order of the gated steps'
        // pitches: degrees 1, 3, 5 on steps 0, 4, 8 become 5, 3, 1 on the same steps.
        case Variation::Reversed: {
            std::vector<Token> notes;
            for (const Token& t : steps) {
                if (t.gate) notes.push_back(t);
            }
            std::reverse(notes.begin(), notes.end());
            size_t k = 0;
            for (Token& t : steps) {
                if (!t.gate) continue;
                t.degree = notes[k].degree;
                t.accidental = notes[k].accidental;
                t.octave = notes[k].octave;
                ++k;
            }
            break;
        }
    }
    return steps;
}

// Semitones above the held key (or base pitch) of a step.
int Semitones(const Token& t, const std::vector<int>& scale, int root) {
    // A degree past the scale's length wraps into higher octaves. In Minor (7 notes), degree 9 has
    // index 8 and gives 2 + 12 = 14 semitones; "7," gives 10 − 12 = −2. Degrees start at 1, so
    // index is never negative.
    const int size = static_cast<int>(scale.size());
    const int index = t.degree - 1;
    return scale[static_cast<size_t>(index % size)] + 12 * (index / size + t.octave) + t.accidental + root;
}

// Per-bank parameters sit at consecutive ids from the family's first one: bank 0 at family, bank 3
// at family + 3.
void SetBankValue(PlainValues& v, int32_t family, int bank, double value) {
    v[static_cast<size_t>(family + bank)] = value;
}
// Step parameters run step by step, with the banks inside each step: step 2 of bank 3 is at
// stepFamily + 2 * kNumBanks + 3.
void SetStepValue(PlainValues& v, int32_t stepFamily, int step, int bank, double value) {
    v[static_cast<size_t>(stepFamily + kNumBanks * step + bank)] = value;
}

constexpr int kSemitonesPerOctave = 12;
constexpr double kAccentValue = 0.5;  // accented for half a step
// ClockGenTempoAmt is (bpm − 40) / 160: 40 bpm gives 0, 128 gives 0.55 and 200 gives 1.
constexpr double kMinTempoBpm = 40.0;
constexpr double kTempoRangeBpm = 160.0;

// Writes all kNumSteps step slots of the bank. Slots past the pattern's length are written as
// rests at pitch 0, so every slot holds a value set here rather than a default.
void WritePattern(PlainValues& v, int bank, const std::vector<Token>& steps, const std::vector<int>& scale,
                  int root) {
    // The step count is stored as a plain number from 1 to kNumSteps.
    SetBankValue(v, Family::SequencerSteps, bank, static_cast<double>(steps.size()));
    for (int s = 0; s < kNumSteps; ++s) {
        const Token t = s < static_cast<int>(steps.size()) ? steps[static_cast<size_t>(s)] : Token{};
        // Rests write pitch 0; only gated steps look up the scale.
        int semitones = t.gate ? Semitones(t, scale, root) : 0;
        // Steps reach two octaves either way: +-12 semitones and +-1 octave.
        while (semitones > 24) semitones -= 12;
        while (semitones < -24) semitones += 12;
        // Splits the pitch into an octave switch of −1, 0 or +1 and a remainder of −12..12
        // semitones stored as −1..1. For example, 19 gives octave 1 and 7/12, exactly 12 stays at
        // octave 0 and 1.0, and 30 folds to 18, then octave 1 and 0.5.
        const int octave = semitones > 12 ? 1 : semitones < -12 ? -1 : 0;
        SetStepValue(v, Family::SeqPitchStep01, s, bank, (semitones - 12 * octave) / 12.0);
        SetStepValue(v, Family::SeqOctaveStep01, s, bank, octave);
        SetStepValue(v, Family::SeqGateStep01, s, bank, t.gate ? 1.0 : 0.0);
        SetStepValue(v, Family::SeqAccentStep01, s, bank, t.accent ? kAccentValue : 0.0);
        SetStepValue(v, Family::SeqSlideStep01, s, bank, t.slide ? 1.0 : 0.0);
    }
}

// A little colour per bank, so the variations differ in tone too.
constexpr double kBankCutoffShift[kNumBanks] = {0.0, 0.04, -0.04, 0.08, 0.02, -0.02, 0.06, -0.06};
// Indexed by bank. Bank 0 has no shift, so a pattern's first bank sounds exactly as its Timbre
// reads.
constexpr double kBankEnvShift[kNumBanks] = {0.0, 0.05, 0.1, -0.05, 0.0, 0.1, -0.1, 0.05};

double Clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// With colour false (key sounds), every bank gets the same values. With colour, kSquelchy's cutoff
// 0.3 becomes 0.38 on bank 3 and its envMod 0.7 becomes 0.65. Only the two shifted values are
// clamped; the rest go in as given.
void WriteTimbre(PlainValues& v, int bank, const Timbre& t, bool colour) {
    const double cutoffShift = colour ? kBankCutoffShift[bank] : 0.0;
    const double envShift = colour ? kBankEnvShift[bank] : 0.0;
    SetBankValue(v, Family::OscWaveform, bank, t.waveform);
    SetBankValue(v, Family::OscWaveshaper, bank, t.waveshaper);
    SetBankValue(v, Family::FilterCutoff, bank, Clamp01(t.cutoff + cutoffShift));
    SetBankValue(v, Family::FilterResonance, bank, t.resonance);
    SetBankValue(v, Family::FilterEnvModAmt, bank, Clamp01(t.envMod + envShift));
    SetBankValue(v, Family::EnvFilterDecay, bank, t.decay);
    SetBankValue(v, Family::FilterAmpAccentAmt, bank, t.accent);
    SetBankValue(v, Family::FilterCutoffModAmt, bank, t.lfoDepth);
    SetBankValue(v, Family::ModLFORate, bank, t.lfoRate);
}

// triplets sets ClockGenMode to 1 and halfTime sets the beat divider to 2; otherwise they are 0
// and 1.
void WriteClock(PlainValues& v, int bank, double swing, bool triplets, bool halfTime) {
    SetBankValue(v, Family::ClockGenSwingAmt, bank, swing);
    SetBankValue(v, Family::ClockGenMode, bank, triplets ? 1.0 : 0.0);
    SetBankValue(v, Family::ClockGenBeatDivider, bank, halfTime ? 2.0 : 1.0);
}

// In slot 1 the selector names the effect, and only that effect's on switch and settings are
// written; the other effects keep their defaults. Slot 2 works the same way through its own
// selector.
void WriteEffects(PlainValues& v, Fx1 fx1, Fx2 fx2, double bpm) {
    v[Param::FXSlot1Selector] = static_cast<double>(fx1);
    switch (fx1) {
        case Fx1::None:
            break;
        case Fx1::Chorus:
            v[Param::FXSlot1ChorusOffOn] = 1;
            v[Param::FXSlot1ChorusRate] = 0.3;
            v[Param::FXSlot1ChorusFeedback] = 0.25;
            break;
        case Fx1::Flanger:
            v[Param::FXSlot1FlangerOffOn] = 1;
            v[Param::FXSlot1FlangerRate] = 0.2;
            v[Param::FXSlot1FlangerFeedback] = 0.45;
            break;
        case Fx1::Tube:
            v[Param::FXSlot1TubeDistOffOn] = 1;
            v[Param::FXSlot1TubeDistPreGain] = 0.3;
            v[Param::FXSlot1TubeDistLoad] = 0.4;
            v[Param::FXSlot1TubeDistPostGain] = 0.6;
            break;
        case Fx1::Solid:
            v[Param::FXSlot1TransistorDistOffOn] = 1;
            v[Param::FXSlot1TransistorDistPreGain] = 0.35;
            v[Param::FXSlot1TransistorDistLoad] = 0.3;
            v[Param::FXSlot1TransistorDistPostGain] = 0.5;
            break;
        case Fx1::Fold:
            v[Param::FXSlot1FoldbackDistOffOn] = 1;
            v[Param::FXSlot1FoldbackDistPreGain] = 0.35;
            v[Param::FXSlot1FoldbackDistThreshold] = 0.55;
            v[Param::FXSlot1FoldbackDistPostGain] = 0.5;
            break;
        case Fx1::Crush:
            v[Param::FXSlot1BitcrushDistOffOn] = 1;
            v[Param::FXSlot1BitcrushDistBitDepth] = 0.45;
            v[Param::FXSlot1BitcrushDistPreGain] = 0.5;
            v[Param::FXSlot1BitcrushDistPostGain] = 0.5;
            break;
    }
    switch (fx2) {
        case Fx2::None:
            v[Param::FXSlot2Selector] = kDirectPath;
            break;
        case Fx2::Dotted:
        case Fx2::Quarter:
            v[Param::FXSlot2Selector] = kDelayPath;
            v[Param::FXSlot2DelayOffOn] = 1;
            // A dotted eighth on one side and a quarter on the other; the
            // slower the tempo, the drier.
            v[Param::FXSlot2DelayTimeDivL] = fx2 == Fx2::Dotted ? 1 : 0;
            // Dotted puts division 1 on the left and 0 on the right, and Quarter the reverse, so
            // the two modes are mirror images.
            v[Param::FXSlot2DelayTimeDivR] = fx2 == Fx2::Dotted ? 0 : 1;
            // At 96 bpm the mix is 0.22; at 110 and above it is 0.28. Key sounds always pass 120.
            v[Param::FXSlot2DelayDryWet] = bpm < 110 ? 0.22 : 0.28;
            v[Param::FXSlot2DelayFeedback] = fx2 == Fx2::Dotted ? 0.35 : 0.25;
            v[Param::FXSlot2DelayCutoff] = 0.6;
            break;
        case Fx2::Room:
        case Fx2::Hall:
            v[Param::FXSlot2Selector] = kReverbPath;
            v[Param::FXSlot2ReverbOffOn] = 1;
            // Room uses size 0.35 and mix 0.2, Hall uses size 0.75 and mix 0.3; damping and width
            // are the same for both.
            v[Param::FXSlot2ReverbSize] = fx2 == Fx2::Room ? 0.35 : 0.75;
            v[Param::FXSlot2ReverbDamp] = 0.5;
            v[Param::FXSlot2ReverbDryWet] = fx2 == Fx2::Room ? 0.2 : 0.3;
            v[Param::FXSlot2ReverbWidth] = 0.8;
            break;
    }
}

// Every parameter starts at its declared default, so each recipe writes only the values it
// changes.
PlainValues Defaults() {
    PlainValues v{};
    for (int i = 0; i < kernel_params::kNumParams; ++i) {
        v[static_cast<size_t>(i)] = kernel_params::kParamInfos[i].defaultValue;
    }
    return v;
}

// Shared by patterns, key sounds and sets: the tempo, scene 0, and fixed DC-blocker, polarity and
// drift settings.
void WriteCommon(PlainValues& v, double bpm) {
    v[Param::ClockGenTempoAmt] = (bpm - kMinTempoBpm) / kTempoRangeBpm;
    v[Param::SceneSelector] = 0;
    v[Param::DcBlockFilterCutoff] = 0.1;
    v[Param::VCAPolarityInversion] = 1;
    v[Param::ACSCmpDriftAmt] = 0.15;  // a touch of analogue wander
    v[Param::MainVolume] = 0.6;       // until the preset's own level (FactoryVolumes.cpp)
}

// Compares text, not addresses, so any riff with the same text would also play as triplets.
// kTriplets is the only 12-step riff here.
bool IsTriplets(std::string_view riff) { return riff == kTriplets; }

// Bank b plays the riff varied by Variation(b): bank 0 as written, bank 1 with shifted accents,
// and so on to bank 7 at half time. All banks share the root, scale, swing and effects.
PlainValues MakePattern(const PatternDescription& d) {
    PlainValues v = Defaults();
    WriteCommon(v, d.bpm);
    v[Param::SequencerMode] = kModeKeysTranspose;
    // Slide time is fixed at 0.55 for patterns and sets; key sounds take theirs from glide.
    v[Param::OscSlideTime] = 0.55;
    const std::vector<int> scale = ScaleSemitones(d.scale);
    const std::vector<Token> riff = ParseOrDie(d.riff);
    for (int bank = 0; bank < kNumBanks; ++bank) {
        // Relies on the enumerators being listed in bank order, from Written at 0 to HalfTime at
        // 7.
        const auto variation = static_cast<Variation>(bank);
        WritePattern(v, bank, Vary(riff, variation), scale, d.root);
        WriteTimbre(v, bank, d.timbre, true);
        WriteClock(v, bank, d.swing, IsTriplets(d.riff), variation == Variation::HalfTime);
    }
    WriteEffects(v, d.fx1, d.fx2, d.bpm);
    return v;
}

// Writes no steps, so the sequencer keeps its defaults. Tempo 120 is still set, and it also
// selects the 0.28 delay mix.
PlainValues MakeKeySound(const KeyDescription& d) {
    PlainValues v = Defaults();
    WriteCommon(v, 120);
    v[Param::SequencerMode] = kModeKeysPlay;
    v[Param::OscSlideTime] = d.glide;
    for (int bank = 0; bank < kNumBanks; ++bank) WriteTimbre(v, bank, d.timbre, false);
    WriteEffects(v, d.fx1, d.fx2, 120);
    return v;
}

// Which riff and variation each bank of a set plays: the main groove, two
// variations and a breakdown on the first four keys, the second groove with
// a slide version and a lift on the next three, and a half-time outro.
struct SetBank {
    // true plays the set's second riff, false its main one.
    bool second;
    Variation variation;
};
// Bank 7 goes back to the main riff and plays it at half time.
constexpr SetBank kSetBanks[kNumBanks] = {
    {false, Variation::Written},  {false, Variation::AccentShift}, {false, Variation::OctaveBounce},
    {false, Variation::Sparse},   {true, Variation::Written},      {true, Variation::Slides},
    {true, Variation::UpAFourth}, {false, Variation::HalfTime},
};

PlainValues MakeSet(const SetDescription& d) {
    PlainValues v = Defaults();
    WriteCommon(v, d.bpm);
    v[Param::SequencerMode] = kModeKeyTriggeredBank;
    v[Param::OscSlideTime] = 0.55;
    const std::vector<int> scale = ScaleSemitones(d.scale);
    const std::vector<Token> main = ParseOrDie(d.main);
    const std::vector<Token> second = ParseOrDie(d.second);
    // The set's key: every bank moved from A by the same semitones, down an
    // octave so the lines sit in the bass. MainTuning reaches one octave
    // either way; what lies beyond it moves the pattern's steps instead.
    const int shift = d.key - kSemitonesPerOctave;
    // MainTuning covers ±12 semitones, and whatever lies beyond is added to every step. Key 3
    // gives shift −9, tuning −0.75 and steps 0; key −5 gives shift −17, tuning −1.0 and steps −5;
    // key 0 gives tuning −1.0 and steps 0.
    const int tuningSemitones = std::clamp(shift, -kSemitonesPerOctave, kSemitonesPerOctave);
    const int stepSemitones = shift - tuningSemitones;
    const double tuning = static_cast<double>(tuningSemitones) / kSemitonesPerOctave;
    for (int bank = 0; bank < kNumBanks; ++bank) {
        const SetBank& b = kSetBanks[bank];
        // Triplet mode follows the riff this bank plays, so a set that paired kTriplets with a
        // 16-step riff would switch mode between banks.
        const std::string_view riff = b.second ? d.second : d.main;
        WritePattern(v, bank, Vary(b.second ? second : main, b.variation), scale, stepSemitones);
        WriteTimbre(v, bank, d.timbre, true);
        WriteClock(v, bank, d.swing, IsTriplets(riff), b.variation == Variation::HalfTime);
        // Every bank gets the same tuning, so switching banks keeps the key.
        SetBankValue(v, Family::MainTuning, bank, tuning);
    }
    WriteEffects(v, d.fx1, d.fx2, d.bpm);
    return v;
}

}  // namespace

// ------------------------------------------------------------------ the library

std::vector<FactoryPreset> BuildFactoryPresets() {
    // The result lists Welcome first, then kPatterns, kKeySounds and kSets, each in array order.
    std::vector<FactoryPreset> presets;
    presets.reserve(preset_library::kNumFactoryEntries);
    auto add = [&](std::string_view name, const PlainValues& values) {
        // entry is null when the library has no preset by that name. Such a preset keeps
        // MainVolume 0.6 and is still added.
        FactoryPreset preset{preset_library::FindFactoryPresetByName(name), values};
        // Every level is checked, so if two entries share a menu text, the later one wins.
        for (const FactoryVolume& level : kFactoryVolumes) {
            if (preset.entry != nullptr && level.menuText == preset.entry->menuText) {
                preset.values[Param::MainVolume] = level.mainVolume;
            }
        }
        presets.push_back(preset);
    };
    add(kWelcome.name, MakePattern(kWelcome));
    for (const auto& d : kPatterns) add(d.name, MakePattern(d));
    for (const auto& d : kKeySounds) add(d.name, MakeKeySound(d));
    for (const auto& d : kSets) add(d.name, MakeSet(d));
    return presets;
}

// Parses only for the result and the message; the steps are thrown away.
bool ParsePatternForTest(std::string_view notation, std::string* error) {
    return Parse(notation, error).has_value();
}

// Builds folder/menuText.extension. It dereferences entry, so entry must not be null, unlike in
// BuildFactoryPresets' add.
std::string FactoryFilePath(const std::string& factoryFolder, const FactoryPreset& preset) {
    std::string path = factoryFolder;
    path.append("/").append(preset.entry->menuText).append(".").append(preset_library::kPresetExtension);
    return path;
}

// Schedules MIDI relative to the host's current position and renders the given seconds, rounded to
// whole frames and at least one: 4 s at 48000 Hz is 192000 frames. Returns 2 * frames values,
// split into two halves at frames by the two pointers passed to Render.
std::vector<double> AuditionPreset(IPlugHeadless& host, Category category, double seconds) {
    const double rate = host.GetPlug()->GetSampleRate();
    const int64_t frames = std::max<int64_t>(1, std::llround(seconds * rate));
    const int64_t start = host.GetPosition();
    auto note = [&](int64_t from, int64_t to, int key) {
        // Note on at velocity 100 (status 0x90) and note off (0x80), both at offsets from start.
        host.ScheduleMidi(start + from, IMidiMsg(0, 0x90, static_cast<uint8_t>(key), 100));
        host.ScheduleMidi(start + to, IMidiMsg(0, 0x80, static_cast<uint8_t>(key), 0));
    };
    if (category == Category::KeyPlay) {
        // A phrase over two octaves, from the bass up to the lead's range.
        constexpr int kPhrase[] = {36, 43, 48, 46, 55, 60, 63, 67};
        // Eight notes of frames / 8 each, each sounding for three quarters of its share: with
        // 192000 frames, each share is 24000 and the note ends after 18000. Frames left over by
        // the division stay silent at the end.
        const int64_t each = frames / static_cast<int64_t>(std::size(kPhrase));
        for (size_t i = 0; i < std::size(kPhrase); ++i) {
            note(static_cast<int64_t>(i) * each, static_cast<int64_t>(i) * each + each * 3 / 4, kPhrase[i]);
        }
    } else if (category == Category::KeyTriggered) {
        // The eight keys of the first window, one bank after another.
        constexpr int kWindowBase = 60;
        // Keys 60 to 67 are played one after another, bank by bank, and each is held until one
        // frame before the next starts.
        const int64_t each = frames / kNumBanks;
        for (int b = 0; b < kNumBanks; ++b) note(b * each, (b + 1) * each - 1, kWindowBase + b);
    } else {
        constexpr int kHeldKey = 36;  // C2: the lines are written for a held C
        // One note held over the whole render; pattern presets transpose their riff to it.
        note(0, frames - 1, kHeldKey);
    }
    std::vector<double> out(static_cast<size_t>(frames) * 2);
    host.Render(out.data(), out.data() + frames, frames);
    return out;
}

}  // namespace factory
