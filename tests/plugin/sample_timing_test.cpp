// Messages act at their own frame inside a block. The reference for each case
// is the same plug-in fed the same messages at the start of blocks cut at the
// messages' frames: the kernel renders any split of a block bit-identically,
// so the two outputs must match sample for sample.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PluginHarness.h"

namespace {

struct Piece {
    int frames;
    std::vector<IMidiMsg> events;  // at offset 0 of the piece
};

// Left channel of one block with these events.
std::vector<double> RenderBlock(PluginHarness& h, const std::vector<IMidiMsg>& events, int frames) {
    h.Block(events, frames);
    const double* out = h.host.GetOutput(0);
    return std::vector<double>(out, out + frames);
}

// Left channel of the pieces, one block each.
std::vector<double> RenderPieces(PluginHarness& h, const std::vector<Piece>& pieces) {
    std::vector<double> all;
    for (const Piece& p : pieces) {
        const std::vector<double> part = RenderBlock(h, p.events, p.frames);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

bool Silent(const std::vector<double>& x, int from, int to) { return IsSilent(x.data() + from, to - from); }

TEST(SampleTiming, NoteInsideOneBlockSoundsFromItsFrameUntilItsRelease) {
    PluginHarness h, ref;
    ASSERT_NE(h.plug, nullptr);
    ASSERT_NE(ref.plug, nullptr);
    const std::vector<double> out = RenderBlock(h, {On(69, 100, 10), Off(69, 200)}, 256);
    const std::vector<double> expected = RenderPieces(ref, {{10, {}}, {190, {On(69, 100)}}, {56, {Off(69)}}});
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(Silent(out, 0, 10));
    EXPECT_FALSE(Silent(out, 10, 200)) << "the note sounds for its 190 frames";
    EXPECT_EQ(h.Gate(), 0.0);
}

TEST(SampleTiming, EveryMessageKindActsAtItsFrame) {
    // A controller, the pedal and all notes off, each at its own frame.
    PluginHarness h, ref;
    ASSERT_NE(h.plug, nullptr);
    ASSERT_NE(ref.plug, nullptr);
    const std::vector<IMidiMsg> block = {On(57, 90, 3),   Cc(74, 20, 40),   Cc(64, 127, 41), Off(57, 80),
                                         Cc(123, 0, 150), On(60, 100, 151), Cc(94, 127, 255)};
    const std::vector<double> out = RenderBlock(h, block, 256);
    const std::vector<double> expected = RenderPieces(ref, {{3, {}},
                                                            {37, {On(57, 90)}},
                                                            {1, {Cc(74, 20)}},
                                                            {39, {Cc(64, 127)}},
                                                            {70, {Off(57)}},
                                                            {1, {Cc(123, 0)}},
                                                            {104, {On(60, 100)}},
                                                            {1, {Cc(94, 127)}}});
    EXPECT_EQ(out, expected);
    EXPECT_EQ(h.Note(), 60.0);
    EXPECT_EQ(h.Host(Param::MainTuning_A), 1.0);

    // Bank keys of the key window: each chooses its bank at its frame.
    PluginHarness k, kref;
    ASSERT_NE(k.plug, nullptr);
    ASSERT_NE(kref.plug, nullptr);
    for (PluginHarness* p : {&k, &kref}) {
        p->Set(Param::SequencerMode, 2);
        p->Set(Param::FilterCutoff_C, 0.2);  // bank C sounds darker
    }
    const std::vector<double> banks = RenderBlock(k, {On(60, 100, 5), Off(60, 90), On(62, 100, 90)}, 256);
    EXPECT_EQ(banks, RenderPieces(kref, {{5, {}}, {85, {On(60, 100)}}, {166, {Off(60), On(62, 100)}}}));
    EXPECT_EQ(k.ShownBank(), 2);
}

TEST(SampleTiming, NegativeOffsetsActAtFrameZeroAndEqualOffsetsInTheHostsOrder) {
    PluginHarness h, ref;
    ASSERT_NE(h.plug, nullptr);
    ASSERT_NE(ref.plug, nullptr);
    const std::vector<double> out = RenderBlock(h, {On(64, 90, 30), On(60, 100, -20), On(62, 80, 30)}, 128);
    const std::vector<double> expected =
        RenderPieces(ref, {{30, {On(60, 100)}}, {98, {On(64, 90), On(62, 80)}}});
    EXPECT_EQ(out, expected);
    EXPECT_EQ(h.Note(), 62.0);
    EXPECT_EQ(h.Depth(), 3);
}

// A note released and the next one pressed at the same frame, as a piano roll
// writes back-to-back notes.
struct BackToBack {
    const char* name;
    double mode;
    std::vector<IMidiMsg> block;   // in one block of 256 frames, the first key held before
    std::vector<Piece> reference;  // after the same first block
};

TEST(SampleTiming, BackToBackNotesRetriggerOnlyWhenKeysPlayTheVoice) {
    const BackToBack cases[] = {
        // Key-play mode: the gate is closed for the one frame at 100.
        {"key play, release then press",
         0,
         {Off(60, 100), On(62, 90, 100)},
         {{100, {}}, {1, {Off(60)}}, {155, {On(62, 90)}}}},
        // Overlapping notes stay legato.
        {"key play, press then release",
         0,
         {On(62, 90, 100), Off(60, 100)},
         {{100, {}}, {156, {On(62, 90), Off(60)}}}},
        // In transpose mode a held key keeps the pattern running: no gap.
        {"transpose, release then press",
         1,
         {Off(60, 100), On(62, 90, 100)},
         {{100, {}}, {156, {Off(60), On(62, 90)}}}},
    };
    for (const BackToBack& c : cases) {
        PluginHarness h, ref;
        ASSERT_NE(h.plug, nullptr);
        ASSERT_NE(ref.plug, nullptr);
        h.Set(Param::SequencerMode, c.mode);
        ref.Set(Param::SequencerMode, c.mode);
        RenderBlock(h, {On(60, 100)}, 256);
        RenderBlock(ref, {On(60, 100)}, 256);
        const std::vector<double> out = RenderBlock(h, c.block, 256);
        EXPECT_EQ(out, RenderPieces(ref, c.reference)) << c.name;
        EXPECT_EQ(h.Gate(), 1.0) << c.name;
        EXPECT_EQ(h.Note(), 62.0) << c.name;
    }

    // The one closed frame is audible: it differs from the legato render.
    PluginHarness gap, legato;
    ASSERT_NE(gap.plug, nullptr);
    ASSERT_NE(legato.plug, nullptr);
    RenderBlock(gap, {On(60, 100)}, 256);
    RenderBlock(legato, {On(60, 100)}, 256);
    EXPECT_NE(RenderBlock(gap, {Off(60, 100), On(62, 90, 100)}, 256),
              RenderBlock(legato, {On(62, 90, 100), Off(60, 100)}, 256));
}

TEST(SampleTiming, AShortNoteInsideALargeBlockSounds) {
    // Eight notes 1/8 beat long in blocks of 8192 frames, as a host bounces
    // offline: each sounds, and starts at its own frame.
    IPlugHeadless host(Voxtrel::Create());
    ASSERT_TRUE(host.IsValid());
    host.Open();
    constexpr double kRate = 48000.0;
    ASSERT_TRUE(host.Setup(kRate, 8192));
    host.SetTempo(120.0);
    constexpr int kSpacing = 24000, kLength = 3000, kFirst = 1000;
    for (int n = 0; n < 8; ++n) {
        host.ScheduleMidi(kFirst + n * kSpacing, On(45, 100));
        host.ScheduleMidi(kFirst + n * kSpacing + kLength, Off(45));
    }
    std::vector<double> left(static_cast<size_t>(8 * kSpacing));
    ASSERT_TRUE(host.Render(left.data(), nullptr, static_cast<int64_t>(left.size())));
    for (int n = 0; n < 8; ++n) {
        const int start = kFirst + n * kSpacing;
        EXPECT_TRUE(Silent(left, start - 1000, start)) << "note " << n << " starts early";
        EXPECT_FALSE(Silent(left, start, start + 48)) << "note " << n << " does not start within 1 ms";
    }
}

}  // namespace
