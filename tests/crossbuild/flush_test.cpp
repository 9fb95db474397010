// A host's flush starts the plug-in afresh in both builds: VST 2.4 hosts
// suspend and resume it (effMainsChanged 0, then 1), VST 3 hosts deactivate
// and activate it (setProcessing(false), setActive(false), setActive(true),
// setProcessing(true)) with no new setupProcessing, as Ardour does after
// every export. After a flush no tail sounds, and the same notes give the
// same samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ParamIndex.h"
#include "vst2/Vst2TestHost.h"
#include "vst3/Vst3TestHost.h"

namespace {

using kernel_params::kParamInfos;
using namespace Steinberg;

constexpr double kSampleRate = 48000.0;
constexpr int32_t kBlockSize = 512;
// 1.5 s: past the drift's first sampling of its noise (1.16 s into a held
// key), with the LFO and the chorus moving and the reverb's tail sounding at
// the end.
constexpr int kBlocksPerTake = 141;
constexpr int kNoteOnBlock = 1, kNoteOffBlock = 100;
constexpr int kKey = 45;
// A velocity that slides in key play, as a host's default note velocity
// (100) does: the slide starts where the velocity rises.
constexpr uint8_t kVelocity = 100;

// The host's normalised value of plain value `plain`.
double Normalized(int param, double plain) {
    const kernel_params::ParamInfo& info = kParamInfos[param];
    return (plain - info.minimum) / (info.maximum - info.minimum);
}

// A sound with state that runs on by itself: the drift, the LFO on the
// cutoff, the chorus and a long reverb.
const std::vector<std::pair<int, double>>& SoundWithTails() {
    static const std::vector<std::pair<int, double>> sound = {
        {Param::ACSCmpDriftAmt, 1.0},
        {Param::FilterCutoffModAmt_A, 0.8},
        {Param::FXSlot1Selector, Normalized(Param::FXSlot1Selector, 1)},
        {Param::FXSlot1ChorusOffOn, 1.0},
        {Param::FXSlot2Selector, Normalized(Param::FXSlot2Selector, 3)},
        {Param::FXSlot2ReverbOffOn, 1.0},
        {Param::FXSlot2ReverbDryWet, 0.6},
    };
    return sound;
}

// One build as a host drives it.
class Player {
  public:
    virtual ~Player() = default;
    virtual void Set(int param, double normalized) = 0;
    // The block's note: +1 on, -1 off, 0 none, at frame 0.
    virtual StereoBlock Block(int note) = 0;
    virtual void Flush() = 0;
};

class Vst2Player : public Player {
  public:
    explicit Vst2Player(std::optional<Vst2TestHost>& host) : mHost(host) {}
    void Set(int param, double normalized) override {
        mHost->SetParameter(param, static_cast<float>(normalized));
    }
    StereoBlock Block(int note) override {
        if (note != 0) mHost->Midi(0, note > 0 ? 0x90 : 0x80, kKey, note > 0 ? kVelocity : 0);
        return mHost->ProcessFloat(kBlockSize);
    }
    void Flush() override {
        mHost->Dispatch(vst2::effMainsChanged, 0, 0);
        mHost->Dispatch(vst2::effMainsChanged, 0, 1);
    }

  private:
    std::optional<Vst2TestHost>& mHost;
};

class Vst3Player : public Player {
  public:
    explicit Vst3Player(Vst3TestHost& host) : mHost(host) {}
    void Set(int param, double normalized) override {
        mHost.Controller()->setParamNormalized(static_cast<Vst::ParamID>(param), normalized);
        mHost.Change(static_cast<Vst::ParamID>(param), 0, normalized);
    }
    StereoBlock Block(int note) override {
        if (note > 0) mHost.NoteOn(0, kKey, kVelocity / 127.0f);
        if (note < 0) mHost.NoteOff(0, kKey);
        return mHost.Process(kBlockSize);
    }
    void Flush() override {
        mHost.Processor()->setProcessing(0);
        mHost.Component()->setActive(0);
        mHost.Component()->setActive(1);
        mHost.Processor()->setProcessing(1);
    }

  private:
    Vst3TestHost& mHost;
};

// A take: a block with no note, then the note held and let go, the reverb
// ringing on to the end. The left and right channels, one after the other.
struct Take {
    std::vector<double> samples;
    double firstBlockPeak = 0.0, lastBlockPeak = 0.0;
};
Take PlayTake(Player& player) {
    Take take;
    for (int b = 0; b < kBlocksPerTake; ++b) {
        const StereoBlock block = player.Block(b == kNoteOnBlock ? 1 : b == kNoteOffBlock ? -1 : 0);
        if (b == 0) take.firstBlockPeak = Peak(block);
        if (b == kBlocksPerTake - 1) take.lastBlockPeak = Peak(block);
        take.samples.insert(take.samples.end(), block.left.begin(), block.left.end());
        take.samples.insert(take.samples.end(), block.right.begin(), block.right.end());
    }
    return take;
}

// The first sample where two takes differ, or -1.
long FirstDifference(const Take& a, const Take& b) {
    for (size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i)
        if (a.samples[i] != b.samples[i]) return static_cast<long>(i);
    return a.samples.size() == b.samples.size()
               ? -1
               : static_cast<long>(std::min(a.samples.size(), b.samples.size()));
}

struct FlushCase {
    const char* name;
    std::function<void(const std::function<void(Player&)>&)> withPlayer;
};
void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

const std::vector<FlushCase>& FlushCases() {
    static const std::vector<FlushCase> cases = {
        {"vst2_suspend_and_resume",
         [](const std::function<void(Player&)>& play) {
             std::optional<Vst2TestHost> host;
             ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(host, kSampleRate, kBlockSize));
             Vst2Player player(host);
             play(player);
         }},
        {"vst3_deactivate_and_activate",
         [](const std::function<void(Player&)>& play) {
             IPluginFactory* factory = nullptr;
             std::unique_ptr<Vst3TestHost> host;
             ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(factory, host, kSampleRate, kBlockSize));
             {
                 Vst3Player player(*host);
                 play(player);
             }
             host.reset();
             factory->release();
         }},
    };
    return cases;
}

class Flush : public ::testing::TestWithParam<FlushCase> {};

}  // namespace

// Take, flush, take, flush, take: after each flush the first block (no
// note yet) is silent, though the take before ended with the reverb
// ringing, and the last two takes are the same sample for sample.
TEST_P(Flush, StartsThePluginAfreshSoTheSameNotesGiveTheSameSamples) {
    GetParam().withPlayer([](Player& player) {
        for (const auto& [param, value] : SoundWithTails()) player.Set(param, value);
        const Take first = PlayTake(player);
        ASSERT_GT(first.lastBlockPeak, 1e-4) << "the take ends with the reverb ringing";
        player.Flush();
        const Take second = PlayTake(player);
        player.Flush();
        const Take third = PlayTake(player);
        EXPECT_EQ(second.firstBlockPeak, 0.0) << "a tail sounds after the first flush";
        EXPECT_EQ(third.firstBlockPeak, 0.0) << "a tail sounds after the second flush";
        EXPECT_EQ(FirstDifference(second, third), -1)
            << "the takes after the flushes differ from that sample on";
        EXPECT_EQ(FirstDifference(first, second), -1)
            << "the take after a flush differs from the fresh instance's from that sample on";
    });
}

INSTANTIATE_TEST_SUITE_P(Builds, Flush, ::testing::ValuesIn(FlushCases()),
                         [](const auto& info) { return std::string(info.param.name); });
