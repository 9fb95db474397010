// Preset and scene file contents, editor values, the display name and the
// documents folder.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "TempFolder.h"
#include "presets/DocumentsFolder.h"
#include "presets/PresetDisplayName.h"
#include "presets/PresetFile.h"
#include "presets/TagFile.h"
#include "scenes/SceneFile.h"

using namespace preset_file;
using kernel_params::kNumParams;
using kernel_params::kParamInfos;

namespace {

// With every value written as one character, as for the all-zero values below, the whole text is
// this plus kNumPresetParams bytes.
constexpr size_t kPresetTagBytes = 31090;  // header and the 1634 tags

// Each parameter's default from kParamInfos, at its parameter index.
std::array<double, kNumParams> Defaults() {
    std::array<double, kNumParams> v{};
    for (int i = 0; i < kNumParams; ++i) v[static_cast<size_t>(i)] = kParamInfos[i].defaultValue;
    return v;
}

// A fixed seed gives the same array every run. Each value is uniform within that parameter's own
// minimum and maximum, drawn in index order.
std::array<double, kNumParams> RandomValues(uint32_t seed) {
    std::mt19937 random(seed);
    std::array<double, kNumParams> v{};
    for (int i = 0; i < kNumParams; ++i) {
        std::uniform_real_distribution<double> range(kParamInfos[i].minimum, kParamInfos[i].maximum);
        v[static_cast<size_t>(i)] = range(random);
    }
    return v;
}

TEST(PresetFile, Holds817ParametersAndNotTheSessionOnes) {
    // The indices that presets leave out. Every other index must count as a preset parameter,
    // their number must equal kNumPresetParams, and -1 and kNumParams are rejected.
    const std::set<int32_t> session = {26,  116, 117, 118, 128, 170, 171, 172, 173, 174,
                                       175, 176, 818, 820, 829, 832, 833, 834, 835};
    int count = 0;
    for (int32_t i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(IsPresetParam(i), session.count(i) == 0) << kParamInfos[i].name;
        count += IsPresetParam(i);
    }
    EXPECT_EQ(count, kNumPresetParams);
    EXPECT_TRUE(IsPresetParam(Param::SceneSelector));
    EXPECT_TRUE(IsPresetParam(Param::SequencerMode));
    EXPECT_FALSE(IsPresetParam(-1));
    EXPECT_FALSE(IsPresetParam(kNumParams));
}

TEST(PresetFile, TextIsHeaderThenElementsInIndexOrderWithoutLineEnd) {
    std::array<double, kNumParams> zeros{};
    // Every zero is written as the one-character text "0".
    const std::string text = FormatPresetFile(zeros);
    EXPECT_EQ(text.size(), kPresetTagBytes + kNumPresetParams) << "one-character value texts";
    EXPECT_EQ(text.substr(0, tag_file::kHeader.size() + 16),
              std::string(tag_file::kHeader) + "<ACSCmpDriftAmt>");
    EXPECT_TRUE(text.ends_with("</VCASmooth>"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Both pairs share a stem, and each is checked to appear with the lower parameter index first.
    // The session parameter PresetSave must not be written at all.
    EXPECT_LT(text.find("<EnvFilterDecayMin>"), text.find("<EnvFilterDecay_A>"));
    EXPECT_LT(text.find("<OscWaveformModAmt_A>"), text.find("<OscWaveform_A>"));
    EXPECT_EQ(text.find("<PresetSave>"), std::string::npos);
}

// Every value comes back as its six-digit text read as a float; writing the
// read values again gives the same bytes, and the size is the tags plus the
// value texts.
TEST(PresetFile, RoundTripOfAll817ValuesIsByteExact) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        const auto values = RandomValues(seed);
        const std::string text = FormatPresetFile(values);
        size_t valueBytes = 0;
        for (const int32_t i : PresetParamIndices())
            valueBytes += tag_file::FormatValueText(values[static_cast<size_t>(i)]).size();
        EXPECT_EQ(text.size(), kPresetTagBytes + valueBytes);

        const auto read = ReadPresetValues(text);
        // One entry per preset parameter, in the order of PresetParamIndices.
        ASSERT_EQ(read.size(), static_cast<size_t>(kNumPresetParams));
        std::array<double, kNumParams> again{};
        for (size_t n = 0; n < read.size(); ++n) {
            ASSERT_EQ(read[n].index, PresetParamIndices()[n]);
            const double v = values[static_cast<size_t>(read[n].index)];
            // The value read is the written text parsed again, not the original double, because
            // only six significant digits are kept.
            EXPECT_EQ(read[n].value, *tag_file::ParseValueText(tag_file::FormatValueText(v)));
            again[static_cast<size_t>(read[n].index)] = read[n].value;
        }
        // A second save of the values that were read must give the same bytes, so repeated
        // load-and-save cycles keep the file stable.
        EXPECT_EQ(FormatPresetFile(again), text);
    }
}

TEST(PresetFile, EditorValues) {
    // Each case gives a parameter, the value stored in a file and the editor value expected for
    // it.
    const struct {
        int32_t index;
        float v;
        double g;
    } cases[] = {
        {Param::SequencerSteps_A, 1, 0.0006666666595265269},
        {Param::SequencerSteps_C, 8, 0.4673333466053009},
        {Param::SequencerSteps_H, 16, 1.000666618347168},
        {Param::SequencerSteps_A, 20, 1.2673333883285522},
        {Param::MainTuning_A, -1, 0},
        {Param::MainTuning_B, 0, 0.5},
        {Param::SeqPitchStep01_A + 4 * 8, -0.5f, 0.25},
        {Param::ClockGenBeatDivider_A, 1.5f, 0.5},
        {Param::ClockGenBeatDivider_A, 2, 1},
        {Param::FilterCutoff_A, 0.1f, 0.10000000149011612},
        {Param::FilterCutoff_A, 2, 2},
        {Param::SceneSelector, 7, static_cast<float>(7.01 / 7.0)},
        {Param::SequencerMode, 1, 0.5},
        {Param::FXSlot1Selector, 7, 7},
        {Param::FXSlot2Selector, 3, 3},
    };
    // The rows follow simple mappings. Step counts give (v - 1 + 0.01) / 15, so 8 gives 7.01 / 15
    // = 0.467333, and 20 gives 1.267333 with no clamping. Tuning and pitch steps give (v + 1) / 2,
    // so -0.5 gives 0.25. The beat divider gives v - 1. The scene gives (v + 0.01) / 7. The cutoff
    // and FX selectors pass through unchanged, even 2 and 7.
    for (const auto& c : cases) EXPECT_EQ(EditorValueOf(c.index, c.v), c.g) << kParamInfos[c.index].name;
}

TEST(PresetFile, ScenesAndPresetsDoNotReadEachOther) {
    const auto values = RandomValues(5);
    // Each reader returns nothing for the other kind's text, so a scene opened as a preset changes
    // no value.
    EXPECT_TRUE(ReadPresetValues(scene_file::FormatSceneFile(values, 2)).empty());
    EXPECT_TRUE(scene_file::ReadSceneValues(FormatPresetFile(values), 2).empty());
}

// A preset or scene file that an editor saved with a line end after its
// line reads as the same file without it; one with a real second line reads
// that line alone.
TEST(PresetFile, PresetsAndScenesEndingInLineBreaksReadAsWithout) {
    TempFolder folder;
    const auto values = RandomValues(13);
    const std::string preset = FormatPresetFile(values);
    const std::string scene = scene_file::FormatSceneFile(values, 4);
    // Compares index and value, element by element.
    const auto Same = [](const std::vector<ReadValue>& a, const std::vector<ReadValue>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].index != b[i].index || a[i].value != b[i].value) return false;
        }
        return true;
    };
    const auto PresetOf = [&](const std::string& text) {
        // Writes the text to a file and reads its tag line. An unreadable file gives an empty
        // line, and so no values.
        return ReadPresetValues(tag_file::ReadTagLine(folder.Write("p.voxtrelpreset", text)).value_or(""));
    };
    const auto SceneOf = [&](const std::string& text) {
        return scene_file::ReadSceneValues(
            tag_file::ReadTagLine(folder.Write("s.voxtrelscene", text)).value_or(""), 1);
    };
    const auto presetValues = PresetOf(preset);
    const auto sceneValues = SceneOf(scene);
    ASSERT_EQ(presetValues.size(), static_cast<size_t>(kNumPresetParams));
    ASSERT_EQ(sceneValues.size(), static_cast<size_t>(scene_file::kNumSceneTags));
    // Each kind of trailing line end must give exactly the values of the bare text.
    for (const char* end : {"\n", "\r\n", "\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        EXPECT_TRUE(Same(PresetOf(preset + end), presetValues));
        EXPECT_TRUE(Same(SceneOf(scene + end), sceneValues));
    }

    // A real second line: only it counts, with or without a line end after it.
    const std::string first = FormatPresetFile(RandomValues(14));
    const std::string firstScene = scene_file::FormatSceneFile(RandomValues(14), 4);
    for (const char* end : {"", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        // Whether the first line ends in LF or CR LF, only the second line is read.
        EXPECT_TRUE(Same(PresetOf(first + "\n" + preset + end), presetValues));
        EXPECT_TRUE(Same(PresetOf(first + "\r\n" + preset + end), presetValues));
        EXPECT_TRUE(Same(SceneOf(firstScene + "\n" + scene + end), sceneValues));
        // A second line holding a single tag gives that value alone, so nothing from the first
        // line is merged in.
        const auto onlyTheSecond = PresetOf(preset + "\n<MainVolume>0.125</MainVolume>" + end);
        ASSERT_EQ(onlyTheSecond.size(), 1u);
        EXPECT_EQ(onlyTheSecond[0].index, Param::MainVolume);
        EXPECT_EQ(onlyTheSecond[0].value, 0.125f);
    }
}

TEST(PresetDisplayName, TheRule) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:/Users/Public/Documents/TulkAudio/Voxtrel/Presets/User/USR - Voxtrel User Preset "
         "001.voxtrelpreset",
         "USR - Voxtrel User Preset 001"},
        {"C:\\Sounds\\My Bass.voxtrelpreset", "My Bass"},
        {"C:\\a/b\\c.voxtrelpreset", "c"},
        {"My Bass.voxtrelpreset", "My Bass"},
        {"C:/Sounds/Bass", "Bass"},
        {"C:/My.Sounds/Bass", "Bass"},
        {"/x/Bass.old.voxtrelpreset", "Bass.old"},
        {"/x/My.Preset.voxtrelpreset", "My.Preset"},
        {"/x/.voxtrelpreset", ""},
        {"/x/", ""},
        {"", ""},
        {"/x/12345678901234567890123456789012345.voxtrelpreset", "12345678901234567890123456789012345"},
        {"/x/123456789012345678901234567890123456.voxtrelpreset", "12345678901234567890123456789012345..."},
        {"/x/1234567890123456789012345678901234567890", "12345678901234567890123456789012345..."},
        // A two-byte character across the cut goes whole: 34 bytes and "...".
        {"/x/1234567890123456789012345678901234\xC3\xA9xyz.voxtrelpreset",
         "1234567890123456789012345678901234..."},
        // A four-byte character starting at byte 33.
        {"/x/12345678901234567890123456789012\xF0\x9F\x8E\xB9xyz", "12345678901234567890123456789012..."},
        // A character ending exactly at byte 35 stays.
        {"/x/123456789012345678901234567890123\xC3\xA9xyz", "123456789012345678901234567890123\xC3\xA9..."},
    };
    // The name is what follows the last slash or backslash, with only a final .voxtrelpreset
    // removed; dots elsewhere and a missing extension are kept as they are. A name of up to 35
    // bytes stays whole. A longer one is cut to at most 35 bytes plus "...", and the cut never
    // splits a UTF-8 character. For example, a four-byte character starting at byte 33 would end
    // at byte 36, so the cut falls after byte 32.
    for (const auto& c : cases) EXPECT_EQ(PresetDisplayName(c.path), c.name) << c.path;
}

TEST(DocumentsFolder, XdgDocumentsDirElseDocumentsInHome) {
    const struct {
        const char* home;
        std::optional<std::string> userDirs;
        const char* folder;
    } cases[] = {
        {"/home/u", std::nullopt, "/home/u/Documents"},
        {"/home/u", "", "/home/u/Documents"},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"/home/u", "# c\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/data/docs/\"\n",
         "/data/docs"},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "/home/u/b"},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/u/My \"Docs\""},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/u"},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"$HOMEX/a\"", "/home/u/Documents"},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"relative/a\"", "/home/u/Documents"},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"$(rm -rf ~)\"", "/home/u/Documents"},
        {"/home/u", "XDG_DOCUMENTS_DIR=\"$HOME/unterminated", "/home/u/Documents"},
        {"/home/u/", std::nullopt, "/home/u//Documents"},
        {"", "XDG_DOCUMENTS_DIR=\"/data\"", ""},
        // A relative home folder counts as none, even where the documents line is absolute.
        {"home/u", std::nullopt, ""},
        {"-x", "XDG_DOCUMENTS_DIR=\"/data\"", ""},
    };
    // Rules taken from the cases: with no user-dirs text or an empty one, the result is home plus
    // "/Documents", joined as is, so a trailing slash doubles. An XDG_DOCUMENTS_DIR line may be
    // indented and comments are skipped. The last such line wins, escaped quotes are unescaped, a
    // leading $HOME becomes the home folder and a trailing slash is dropped. Values not starting
    // with / or $HOME followed by / or the end fall back to the default, as do unterminated ones.
    // An empty or relative home gives an empty result.
    for (const auto& c : cases) EXPECT_EQ(DocumentsFolderOf(c.home, c.userDirs), c.folder) << c.home;
}

// A relative HOME is not used: the folder comes from the password database
// (or there is none), never from the host's working folder.
TEST(DocumentsFolder, RelativeHomeIsNotUsed) {
    // HOME is saved here and put back, or unset, after the loop. EXPECT does not return early, so
    // the restore always runs.
    const char* saved = std::getenv("HOME");
    const std::optional<std::string> savedHome = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const char* home : {"-rf", "relative/home", "."}) {
        ::setenv("HOME", home, 1);
        const std::string folder = DocumentsFolder();
        // Each relative HOME must give an empty folder or an absolute path.
        EXPECT_TRUE(folder.empty() || folder.front() == '/') << home << " gave " << folder;
    }
    if (savedHome) {
        ::setenv("HOME", savedHome->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

// ------------------------------------------------------------------ scenes

TEST(SceneFile, TagSetOrderAndBankIndices) {
    const auto& tags = scene_file::SceneTags();
    // The 96 tags carry bank-independent names. A bank's parameter index is bankAIndex plus the
    // bank number, so tags[6].bankAIndex + 2 is bank C's FilterCutoff index, 94.
    ASSERT_EQ(tags.size(), 96u);
    EXPECT_EQ(tags[0].name, "ClockGenBeatDivider");
    EXPECT_EQ(tags[5].name, "FilterCutoffModAmt");
    EXPECT_EQ(tags[6].name, "FilterCutoff");
    EXPECT_EQ(tags[6].bankAIndex + 2, 94);
    EXPECT_EQ(tags[11].name, "OscWaveformModAmt");
    EXPECT_EQ(tags[12].name, "OscWaveform");
    EXPECT_EQ(tags[15].name, "SeqAccentStep01");
    EXPECT_EQ(tags[15].bankAIndex + 2, 180);
    EXPECT_EQ(tags[94].name, "SeqSlideStep16");
    EXPECT_EQ(tags[94].bankAIndex + 7, 817);
    EXPECT_EQ(tags[95].name, "SequencerSteps");
    EXPECT_EQ(tags[95].bankAIndex + 2, 823);
    // Strictly rising bank A indices keep the file order the same as the parameter index order.
    for (size_t i = 1; i < tags.size(); ++i) EXPECT_LT(tags[i - 1].bankAIndex, tags[i].bankAIndex);
}

TEST(SceneFile, BankChoiceIsExact) {
    const struct {
        double value;
        int bank;
    } cases[] = {{0, 0}, {2, 2}, {7, 7}, {2.5, -1}, {6.99999, -1}, {NAN, -1}, {8, -1}, {-1, -1}, {-0.0, 0}};
    for (const auto& c : cases) EXPECT_EQ(scene_file::SceneBankOf(c.value), c.bank) << c.value;
}

TEST(SceneFile, DefaultBankTextAndHeaderOnlyFile) {
    const auto values = Defaults();
    // Written from bank A with default values: three tags read "1", three read "0.5" and the other
    // 90 read "0".
    const std::string text = scene_file::FormatSceneFile(values, 0);
    EXPECT_TRUE(
        text.starts_with(std::string(tag_file::kHeader) + "<ClockGenBeatDivider>1</ClockGenBeatDivider>"));
    EXPECT_TRUE(text.ends_with("<SequencerSteps>1</SequencerSteps>"));
    int ones = 0, halves = 0, zeros = 0;
    for (const auto& tag : scene_file::SceneTags()) {
        const std::string v = std::string(*tag_file::FindTagValue(text, tag.name));
        ones += v == "1";
        halves += v == "0.5";
        zeros += v == "0";
    }
    EXPECT_EQ(ones, 3);
    EXPECT_EQ(halves, 3);
    EXPECT_EQ(zeros, 90);
    // Bank -1 writes the header alone, and a header-only text reads as no values.
    EXPECT_EQ(scene_file::FormatSceneFile(values, -1), tag_file::kHeader);
    EXPECT_TRUE(scene_file::ReadSceneValues(tag_file::kHeader, 3).empty());
}

TEST(SceneFile, SavedFromOneBankReadsIntoAnother) {
    const auto values = RandomValues(9);
    const std::string text = scene_file::FormatSceneFile(values, 2);  // bank C
    const auto read = scene_file::ReadSceneValues(text, 5);           // into bank F
    ASSERT_EQ(read.size(), 96u);
    for (size_t i = 0; i < read.size(); ++i) {
        const auto& tag = scene_file::SceneTags()[i];
        // The reading bank is added to bankAIndex, so values saved from bank C land at bank F's
        // indices.
        EXPECT_EQ(read[i].index, tag.bankAIndex + 5);
        const double c = values[static_cast<size_t>(tag.bankAIndex + 2)];
        EXPECT_EQ(read[i].value, *tag_file::ParseValueText(tag_file::FormatValueText(c))) << tag.name;
    }
    // Bank 8 is out of range, so nothing is read.
    EXPECT_TRUE(scene_file::ReadSceneValues(text, 8).empty());
}

}  // namespace
