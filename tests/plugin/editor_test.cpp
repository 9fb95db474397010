// The plug-in's editor: the draw list, clicks through the real layout, the
// dispatcher's titles and panels, the pop-up menus, the file selectors, the
// drawn pixels and the image cache.

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "PluginHarness.h"
#include "plugin/EditorHarness.h"
#include "plugin/VoxtrelPopups.h"
#include "presets/TempFolder.h"

using namespace editor_layout;
using test_images::StripColor;

namespace {

// Snapshot of every host parameter in index order, taken before and after an action and compared
// with Changed.
std::vector<double> AllValues(const Voxtrel& plug) {
    std::vector<double> v;
    for (int i = 0; i < plug.NParams(); ++i) v.push_back(plug.GetParam(i)->Value());
    return v;
}

// Parameters whose value differs between two snapshots.
std::vector<int> Changed(const std::vector<double>& a, const std::vector<double>& b) {
    // Indices come out in ascending order and are compared exactly. Both snapshots must have the
    // same length, since only a's size is used.
    std::vector<int> idx;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) idx.push_back(static_cast<int>(i));
    return idx;
}

// Entries of the table that are visible.
std::set<int> VisibleEntries(const EditorHarness& h, Group group) {
    // Visibility is read from the control the plug-in built for each table entry, not from the
    // table itself.
    std::set<int> shown;
    for (int e = 0; e < kNumControls; ++e)
        if (kControls[static_cast<size_t>(e)].group == group && !h.Entry(e)->IsHidden()) shown.insert(e);
    return shown;
}
// The number of entries a group has when it is fully shown, used as the expected count for a
// visible panel.
int CountInGroup(Group group) {
    int n = 0;
    for (const ControlRow& c : kControls) n += c.group == group ? 1 : 0;
    return n;
}

// ------------------------------------------------------------------ the draw list

TEST(EditorBuild, DrawListHoldsTheBackgroundAndTheControlsInDrawOrder) {
    for (Scale scale : {Scale::Full, Scale::Half}) {
        EditorHarness h(scale);
        ASSERT_NE(h.plug, nullptr);
        // Position 0 holds the background, and each table entry sits one place after its
        // draw-order position, as the loop below asserts.
        ASSERT_EQ(h.gui->NControls(), 849);
        EXPECT_EQ(h.gui->Width(), EditorWidth(scale));
        EXPECT_EQ(h.gui->Height(), EditorHeight(scale));
        // The background covers the first image's size from the origin at each scale.
        EXPECT_EQ(h.gui->GetControl(0)->GetRECT(),
                  IRECT(0, 0, kImages[0].Width(scale), kImages[0].Height(scale)));
        std::set<int> bound;
        int boundControls = 0;
        for (int pos = 0; pos < kNumControls; ++pos) {
            const int entry = kDrawOrder[static_cast<size_t>(pos)];
            IControl* c = h.Entry(entry);
            ASSERT_EQ(h.gui->GetControl(pos + 1), c) << "draw position " << pos + 1;
            EXPECT_EQ(c->GetRECT(), h.RectOf(entry)) << "entry " << entry;
            EXPECT_EQ(c->ParamIdx(), kControls[static_cast<size_t>(entry)].paramIdx);
            if (c->ParamIdx() >= 0) bound.insert(c->ParamIdx()), ++boundControls;
        }
        // The set of parameters and the count of bound controls are both 825, so no parameter has
        // two controls.
        EXPECT_EQ(bound.size(), 825u);
        EXPECT_EQ(boundControls, 825);
        // The last four positions: the synth panel switch, then the preset name box, its text and,
        // drawn last, the preset pop-up over them.
        EXPECT_EQ(h.gui->GetControl(835), h.Entry(kSynthpanelSwitch));
        EXPECT_EQ(h.gui->GetControl(846), h.Entry(kPresetNameBox));
        EXPECT_EQ(h.gui->GetControl(847), h.Entry(kPresetNameText));
        EXPECT_EQ(h.gui->GetControl(848), h.Entry(kPresetSelectorPopup));
    }
}

TEST(EditorBuild, HalfSizeSpotsAndStartingTexts) {
    EditorHarness half(Scale::Half);
    // Half-size rectangles and text sizes are checked against fixed numbers rather than against
    // the layout table.
    EXPECT_EQ(half.Entry(kFXSlot1TitleText)->GetRECT(), IRECT(54, 360, 214, 380));
    EXPECT_EQ(half.Entry(kPresetSelectorPopup)->GetRECT(), IRECT(300, 0, 700, 25));
    EXPECT_EQ(half.Entry(kSceneSelectorSwitch)->GetRECT(), IRECT(854, 166, 894, 206));
    EXPECT_EQ(static_cast<ITextControl*>(half.Entry(kFXSlot1TitleText))->GetTextStyle().mSize, 16);
    EXPECT_EQ(static_cast<ITextControl*>(half.Entry(kPresetNameText))->GetTextStyle().mSize, 20);

    EditorHarness full;
    EXPECT_EQ(full.Text(kPresetNameText), "< Presets Library >");
    EXPECT_EQ(full.Text(kFXSlot1TitleText), "FX Slot 1 : No Effect");
    EXPECT_EQ(full.Text(kFXSlot2TitleText), "FX Slot 2 : No Effect");
}

// The first DrawAll leaves the dirty rectangle empty. A parameter with no control must then leave
// it empty when the plug-in sets it.
TEST(EditorBuild, ParametersWithoutControlsChangeNothingInTheEditor) {
    EditorHarness h;
    h.gui->DrawAll();
    for (int idx : {55, 75, 116, 117, 118, 174, 820, 832, 833, 834, 835}) {
        h.gui->SetParameterFromPlug(idx, 1.0, true);
        EXPECT_TRUE(h.gui->DirtyRect().Empty()) << idx;
    }
}

TEST(EditorBuild, HostChangesAndStateRestoresMoveTheControls) {
    EditorHarness h;
    IControl* cutoff = h.Entry(FindControlOfParam(Param::FilterCutoff_A));
    h.Set(Param::FilterCutoff_A, 0.25);
    EXPECT_DOUBLE_EQ(cutoff->GetValue(), 0.25);
    // A restored state must reach the control as well as the parameter, or the knob would stay at
    // 0.75.
    const std::vector<uint8_t> state = h.host.SaveState();
    h.Set(Param::FilterCutoff_A, 0.75);
    ASSERT_TRUE(h.host.RestoreState(state));
    EXPECT_DOUBLE_EQ(cutoff->GetValue(), 0.25);
}

TEST(EditorBuild, ImagesDecodeOnTheFirstDrawOncePerProcess) {
    // The decode counter is process-wide and earlier tests may already have decoded images, so the
    // first editor is only bounded above.
    const int before = IGraphics::DecodedImageCount();
    EditorHarness first(Scale::Half);
    first.gui->DrawAll();
    const int decoded = IGraphics::DecodedImageCount();
    EXPECT_LE(decoded - before, kNumImages);
    // A second editor of the same scale decodes nothing new: its controls are different objects
    // but share the decoded pixels.
    EditorHarness second(Scale::Half);
    second.gui->DrawAll();
    EXPECT_EQ(IGraphics::DecodedImageCount(), decoded);
    EXPECT_NE(second.Entry(kHeaderImage), first.Entry(kHeaderImage));
    EXPECT_EQ(static_cast<IBitmapControl*>(second.Entry(kHeaderImage))->GetBitmap().mData,
              static_cast<IBitmapControl*>(first.Entry(kHeaderImage))->GetBitmap().mData);
}

// ------------------------------------------------------------------ clicks

TEST(EditorClicks, AStepSwitchOfTheShownBankChangesOnlyItsParameter) {
    for (Scale scale : {Scale::Full, Scale::Half}) {
        EditorHarness h(scale);
        // Bank C is scene value 2, so only bank C's step switches are shown and hit.
        h.Set(Param::SceneSelector, 2);  // bank C
        const std::vector<double> before = AllValues(*h.plug);
        // Half-size coordinates are the full-size ones halved, so 312,450 lands on the same switch
        // at both scales.
        const int f = scale == Scale::Full ? 1 : 2;
        h.Click(312 / f, 450 / f);
        EXPECT_EQ(Changed(before, AllValues(*h.plug)), std::vector<int>{Param::SeqAccentStep02_C});
        EXPECT_EQ(h.Value(Param::SeqAccentStep02_C), 1.0);
    }
}

TEST(EditorClicks, StepCountWrapsFrom16To1AndOctaveCycles) {
    EditorHarness h;
    h.Set(Param::SequencerSteps_A, 16);
    // 820 is an entry number here, not a parameter index. At 16, one click wraps to 1 and the next
    // gives 2.
    h.ClickEntry(820);  // SequencerSteps_A
    EXPECT_EQ(h.Value(Param::SequencerSteps_A), 1.0);
    h.ClickEntry(820);
    EXPECT_EQ(h.Value(Param::SequencerSteps_A), 2.0);

    std::vector<double> octaves{h.Value(Param::SeqOctaveStep01_A)};
    for (int i = 0; i < 4; ++i) {
        // The parameter index is passed as the entry number, so this relies on the two being equal
        // for this switch. Each click cycles the octave 0, 1, -1 and back to 0.
        h.ClickEntry(Param::SeqOctaveStep01_A);
        octaves.push_back(h.Value(Param::SeqOctaveStep01_A));
    }
    EXPECT_EQ(octaves, (std::vector<double>{0, 1, -1, 0, 1}));
}

TEST(EditorClicks, KnobDragOverFourHeightsSweepsTheRange) {
    EditorHarness h;
    const int entry = FindControlOfParam(Param::FilterCutoff_A);
    const IRECT r = h.RectOf(entry);
    const int x = (r.L + r.R) / 2;
    const int y = (r.T + r.B) / 2;
    h.gui->OnMouseDown(x, y, IMouseMod(true));
    // A drag of four control heights down clamps the value at 0, whatever the default was.
    h.gui->OnMouseDrag(x, y + 4 * r.H(), IMouseMod(true));
    EXPECT_EQ(h.Value(Param::FilterCutoff_A), 0.0);
    for (int step = 1; step <= 4; ++step)
        h.gui->OnMouseDrag(x, y + 4 * r.H() - step * r.H(), IMouseMod(true));
    h.gui->OnMouseUp(x, y, IMouseMod(true));
    EXPECT_NEAR(h.Value(Param::FilterCutoff_A), 1.0, 1e-9);
    // Ten wheel steps down take off 0.1, so at this spot one wheel step is a hundredth of the
    // range.
    h.gui->OnMouseWheel(x, y, IMouseMod(), -10);
    EXPECT_NEAR(h.Value(Param::FilterCutoff_A), 0.9, 1e-9);
}

TEST(EditorClicks, HiddenControlsAreNeverHit) {
    EditorHarness h;
    for (int fx1 = 1; fx1 <= 7; ++fx1) {
        h.Set(Param::FXSlot1Selector, fx1);
        // fx1 % 8 walks through banks 1 to 7 together with the effect panels, so hidden panels and
        // banks overlap in many ways.
        h.Set(Param::SceneSelector, fx1 % 8);
        for (int e = 0; e < kNumControls; ++e) {
            const IRECT r = h.RectOf(e);
            const int hit = h.gui->GetMouseControlIdx((r.L + r.R) / 2, (r.T + r.B) / 2);
            // Something is always under each entry's centre, at least the background, so a hit of
            // -1 would mean a gap in hit-testing.
            ASSERT_GE(hit, 0);
            EXPECT_FALSE(h.gui->GetControl(hit)->IsHidden()) << "entry " << e;
        }
    }
}

TEST(EditorClicks, PresetButtonsSendOneOnPressAndZeroOnRelease) {
    EditorHarness h;
    const IRECT r = h.RectOf(kPresetBackwardButton);
    h.gui->OnMouseDown(r.L + 1, r.T + 1, IMouseMod(true));
    EXPECT_EQ(h.Value(Param::PresetBackward), 1.0);
    // The press alone runs the command: stepping back from preset 0 gives -1 before the mouse is
    // released.
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), -1.0f);  // the command ran: 0 back to -1
    h.gui->OnMouseUp(r.L + 1, r.T + 1, IMouseMod(true));
    EXPECT_EQ(h.Value(Param::PresetBackward), 0.0);
}

// ------------------------------------------------------------------ the dispatcher's editor half

TEST(EditorDispatcher, TitlesAndPanelsFollowEverySelectorValue) {
    EditorHarness h;
    const char* titles1[] = {"FX Slot 1 : No Effect", "FX Slot 1 : Chorus",     "FX Slot 1 : Flanger",
                             "FX Slot 1 : Tube Dist", "FX Slot 1 : Solid Dist", "FX Slot 1 : Foldback",
                             "FX Slot 1 : Bitcrusher"};
    for (int n = 1; n <= 7; ++n) {
        h.Set(Param::FXSlot1Selector, n);
        EXPECT_EQ(h.Text(kFXSlot1TitleText), titles1[n - 1]);
        for (int g = kGroupChorusPanel; g <= kGroupBitcrusherPanel; ++g) {
            // For selector value n, the expected visible group is the one whose enum value equals
            // n-2. Value 1 therefore shows no panel and each other value exactly one.
            const size_t expected = g == n - 2 ? static_cast<size_t>(CountInGroup(Group(g))) : 0u;
            EXPECT_EQ(VisibleEntries(h, Group(g)).size(), expected) << n << " " << g;
        }
    }
    const char* titles2[] = {"FX Slot 2 : No Effect", "FX Slot 2 : Delay", "FX Slot 2 : Reverb"};
    for (int n = 1; n <= 3; ++n) {
        h.Set(Param::FXSlot2Selector, n);
        EXPECT_EQ(h.Text(kFXSlot2TitleText), titles2[n - 1]);
        // The delay panel has 7 entries and the reverb panel 6.
        EXPECT_EQ(VisibleEntries(h, kGroupDelayPanel).size(), n == 2 ? 7u : 0u);
        EXPECT_EQ(VisibleEntries(h, kGroupReverbPanel).size(), n == 3 ? 6u : 0u);
    }
    // Each bank shows exactly its own 96 entries and hides those of the other seven.
    for (int bank = 0; bank < 8; ++bank) {
        h.Set(Param::SceneSelector, bank);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(VisibleEntries(h, Group(kGroupBankA + b)).size(), b == bank ? 96u : 0u);
    }
    for (double v : {1.0, 0.5, 0.0}) {
        h.Set(Param::SynthpanelSwitch, v);
        // Any nonzero switch value shows the yellow panel, including 0.5.
        const bool yellow = v != 0.0;  // 0.5 keeps the yellow panel
        EXPECT_EQ(h.Entry(kSynthPanelNormalImage)->IsHidden(), yellow);
        EXPECT_EQ(h.Entry(kSynthPanelYellowImage)->IsHidden(), !yellow);
    }
    int neverHidden = 0;
    for (int e = 0; e < kNumControls; ++e)
        neverHidden += kControls[static_cast<size_t>(e)].group == kGroupNone;
    // 33 entries belong to no group; the dispatcher never hides them.
    EXPECT_EQ(neverHidden, 33);
}

// ------------------------------------------------------------------ menus

TEST(EditorMenus, EffectMenusListTheirItemsAndWriteTheChosenValue) {
    EditorHarness h;
    const auto* fx1 = static_cast<IPopupMenu_FXSlot1Selector*>(h.Entry(kFXSlot1SelectorPopup));
    ASSERT_EQ(fx1->GetMenu().GetNItems(), 7);
    EXPECT_STREQ(fx1->GetMenu().GetItemText(4), "FX Slot 1 : Solid Dist");
    for (int item = 0; item < 7; ++item) {
        h.responder.QueueMenuChoice(fx1->GetMenu().GetItemText(item));
        // The title is clicked instead of the pop-up because the pop-up lies over it. Menu item k
        // writes the selector value k + 1.
        h.ClickEntry(kFXSlot1TitleText);  // the pop-up lies over the title
        EXPECT_EQ(h.Value(Param::FXSlot1Selector), item + 1.0);
        EXPECT_EQ(h.Text(kFXSlot1TitleText), fx1->GetMenu().GetItemText(item));
    }
    const auto* fx2 = static_cast<IPopupMenu_FXSlot2Selector*>(h.Entry(kFXSlot2SelectorPopup));
    ASSERT_EQ(fx2->GetMenu().GetNItems(), 3);
    h.responder.QueueMenuChoice("FX Slot 2 : Reverb");
    const IRECT r = h.RectOf(kFXSlot2SelectorPopup);
    // A right-button press opens the menu too, and its choice is written as with the left button.
    h.gui->OnMouseDown(r.L + 2, r.T + 2, IMouseMod(false, true));  // the right button too
    EXPECT_EQ(h.Value(Param::FXSlot2Selector), 3.0);
    EXPECT_EQ(VisibleEntries(h, kGroupReverbPanel).size(), 6u);

    // A dismissed menu leaves the value unchanged but still marks the pop-up dirty, so it is
    // redrawn.
    h.responder.QueueMenuDismiss();
    h.ClickEntry(kFXSlot2SelectorPopup);
    EXPECT_EQ(h.Value(Param::FXSlot2Selector), 3.0);
    EXPECT_TRUE(h.Entry(kFXSlot2SelectorPopup)->IsDirty());
}

TEST(EditorMenus, PresetTreeHas245ItemsAndEachChoiceGivesItsNumber) {
    EditorHarness h;
    const auto* presets = static_cast<IPopupMenu_PresetSelector*>(h.Entry(kPresetSelectorPopup));
    ASSERT_TRUE(presets->IsComplete());
    int items = 0;
    // 245 items in all across the root menu and its submenus.
    for (int m = 0; m < IPopupMenu_PresetSelector::kNumMenus; ++m) items += presets->GetMenu(m).GetNItems();
    EXPECT_EQ(items, 245);
    EXPECT_EQ(presets->GetMenu(0).GetNItems(), 12);
    EXPECT_STREQ(presets->GetMenu(0).GetItemText(0), "< Presets Library >");
    EXPECT_STREQ(presets->GetMenu(0).GetItemText(4), "Factory > Sequencer (PTC) C");
    EXPECT_STREQ(presets->GetMenu(7).GetItemText(0), "USR - Voxtrel User Preset 001");
    EXPECT_STREQ(presets->GetMenu(10).GetItemText(24), "USR - Voxtrel User Preset 100");
    // Root item m + 1 holds submenu m, so the first two root items are plain entries.
    for (int m = 1; m < IPopupMenu_PresetSelector::kNumMenus; ++m)
        EXPECT_EQ(presets->GetMenu(0).GetItem(m + 1)->GetSubmenu(), &presets->GetMenu(m));

    const struct {
        const char* choice;
        float number;
    } cases[] = {
        {"Factory > Sequencer (PTC) C/0", 52},
        {"Factory > Sequencer (PTC) D/27", 103},
        {"User > User Bank A/0", 135},
        {"User > User Bank D/24", 234},
        {"1", 1},
        {"< Presets Library >", 0},
    };
    for (const auto& c : cases) {
        h.responder.QueueMenuChoice(c.choice);
        h.ClickEntry(kPresetNameText);  // the pop-up covers the name and its box
        EXPECT_EQ(h.plug->GetCurrentPresetNumber(), c.number) << c.choice;
        // The selector returns to 0 after each choice, so choosing the same preset again is still
        // an edit.
        EXPECT_EQ(h.Value(Param::PresetSelector), 0.0);  // a one-shot command
    }
    // C has items 0 to 23 only, so this choice matches nothing. The number stays at 0, left there
    // by the last case.
    h.responder.QueueMenuChoice("Factory > Sequencer (PTC) C/24");  // no such item
    h.ClickEntry(kPresetNameText);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 0.0f);
}

// The user copied only the plug-in: a preset chosen in the menu or stepped to
// with the buttons is not installed. The name says so; nothing else changes.
TEST(EditorMenus, APresetThatIsNotInstalledSaysSoInItsName) {
    EditorHarness h;
    const std::vector<double> before = AllValues(*h.plug);
    h.responder.QueueMenuChoice("Factory > Sequencer (PTC) A/3");
    h.ClickEntry(kPresetNameText);
    // The name text shows the preset's name and the folder it is looked for in; the parameter
    // snapshot shows nothing else moved.
    EXPECT_EQ(h.Text(kPresetNameText), "Not installed: PTC - Analog Heart (\u2026/Presets/Factory)");
    EXPECT_EQ(Changed(before, AllValues(*h.plug)), std::vector<int>{});
    // The forward button steps from A/3 to the next factory preset, which is not installed either.
    h.ClickEntry(kPresetForwardButton);
    EXPECT_EQ(h.Text(kPresetNameText), "Not installed: PTC - Backroom Squelch (\u2026/Presets/Factory)");
    EXPECT_EQ(Changed(before, AllValues(*h.plug)), std::vector<int>{});
}

// ------------------------------------------------------------------ file selectors

TEST(EditorFiles, SelectorsOpenTheirDialogAndRememberTheChoice) {
    EditorHarness h;
    const struct {
        int entry;
        Voxtrel::FileCommand command;
        int action;
        const char* extension;
    } selectors[] = {
        {kPresetLoadSelector, Voxtrel::FileCommand::PresetLoad, 0, "voxtrelpreset"},
        {kPresetSaveSelector, Voxtrel::FileCommand::PresetSave, 1, "voxtrelpreset"},
        {kSceneLoadSelector, Voxtrel::FileCommand::SceneLoad, 0, "voxtrelscene"},
        {kSceneSaveSelector, Voxtrel::FileCommand::SceneSave, 1, "voxtrelscene"},
    };
    for (const auto& s : selectors) {
        const int param = h.Entry(s.entry)->ParamIdx();
        const double before = h.Value(param);
        h.responder.QueueFile(std::string("/tmp/voxtrel-test/Chosen.") + s.extension);
        h.ClickEntry(s.entry);
        // Load selectors open the dialog with action 0 and save selectors with 1; each filters on
        // its own extension.
        EXPECT_EQ(h.responder.LastDialogAction(), s.action);
        EXPECT_EQ(h.responder.LastDialogExtensions(), s.extension);
        EXPECT_EQ(h.plug->GetFileSelectorPath(s.command),
                  std::string("/tmp/voxtrel-test/Chosen.") + s.extension);
        // Each dialog, chosen or cancelled, steps the parameter once, so after two dialogs it is
        // back at its first value.
        EXPECT_NE(h.Value(param), before);                     // one edit per dialog
        EXPECT_FALSE(h.plug->IsFileChoiceWaiting(s.command));  // the command took it

        h.responder.QueueFileCancel();
        // After a cancel the path is empty, but the next dialog still opens in the folder of the
        // last file chosen.
        h.ClickEntry(s.entry);
        EXPECT_EQ(h.plug->GetFileSelectorPath(s.command), "");
        EXPECT_EQ(h.responder.LastDialogDir(), "/tmp/voxtrel-test");
        EXPECT_EQ(h.Value(param), before);
    }
}

// voxtrel-render and the tests hand a file to a selector without its dialog;
// the selector must end up as after its dialog, or the next click's edit
// would not step the parameter and its dialog would start in the old folder.
TEST(EditorFiles, AChoiceDeliveredWithoutTheDialogLeavesTheSelectorAsItsDialogDoes) {
    TempFolder folder;
    EditorHarness h;
    IControl* selector = h.Entry(kSceneSaveSelector);
    const int param = selector->ParamIdx();
    const double before = h.Value(param);

    // A delivered save really writes the file, so it needs a real temporary folder.
    h.plug->DeliverFileChoice(Voxtrel::FileCommand::SceneSave, folder.Path("Delivered.voxtrelscene"));
    EXPECT_TRUE(folder.Exists("Delivered.voxtrelscene"));
    EXPECT_NE(h.Value(param), before);
    // The control's value must match the parameter's normalised value, or the next click would
    // step from a stale value.
    EXPECT_EQ(selector->GetValue(), h.plug->GetParam(param)->GetNormalized());
    EXPECT_FALSE(h.plug->IsFileChoiceWaiting(Voxtrel::FileCommand::SceneSave));

    // The next dialog starts in the delivered file's folder, and its choice
    // is one more step of the parameter and one more save.
    h.responder.QueueFile(folder.Path("Clicked.voxtrelscene"));
    h.ClickEntry(kSceneSaveSelector);
    EXPECT_EQ(h.responder.LastDialogDir(), folder.Path());
    // The delivered choice and the clicked one are two steps, which bring the alternating
    // parameter back to its first value.
    EXPECT_EQ(h.Value(param), before);
    EXPECT_EQ(selector->GetValue(), h.plug->GetParam(param)->GetNormalized());
    EXPECT_TRUE(folder.Exists("Clicked.voxtrelscene"));

    // A cancelled delivery: no path, one step, nothing saved.
    h.plug->DeliverFileChoice(Voxtrel::FileCommand::SceneSave, "");
    EXPECT_EQ(h.plug->GetFileSelectorPath(Voxtrel::FileCommand::SceneSave), "");
    EXPECT_NE(h.Value(param), before);
    EXPECT_EQ(selector->GetValue(), h.plug->GetParam(param)->GetNormalized());
}

// ------------------------------------------------------------------ pixels

TEST(EditorPixels, EachEffectPanelAppearsOnlyWhenSelected) {
    EditorHarness h;
    h.gui->DrawAll();
    // A point of each slot's panel that no switch or knob covers.
    const int slot1X = 120, slot2X = 1020, panelY = 940;
    // Strip 130 is the empty rack shown for value 1; each later id is the panel image for selector
    // values 2 to 7.
    const int slot1Panels[] = {130, 132, 135, 138, 139, 136, 133};  // the rack, then by selector value 2..7
    for (int n = 1; n <= 7; ++n) {
        h.Set(Param::FXSlot1Selector, n);
        h.gui->OnTick();
        EXPECT_EQ(h.Pixel(slot1X, panelY), StripColor(slot1Panels[n - 1], 1)) << n;
        // Slot 2 keeps showing the empty rack while slot 1 changes.
        EXPECT_EQ(h.Pixel(slot2X, panelY), StripColor(130, 1));
    }
    const int slot2Panels[] = {130, 134, 137};
    for (int n = 1; n <= 3; ++n) {
        h.Set(Param::FXSlot2Selector, n);
        h.gui->OnTick();
        EXPECT_EQ(h.Pixel(slot2X, panelY), StripColor(slot2Panels[n - 1], 1)) << n;
    }
    // A switch shows the frame of its value.
    const IRECT r = h.RectOf(Param::SeqGateStep01_A);
    EXPECT_EQ(h.Pixel(r.L + 1, r.T + 1),
              StripColor(102, 1 + static_cast<int>(h.Value(Param::SeqGateStep01_A))));
    h.Click(r.L + 1, r.T + 1);
    h.gui->OnTick();
    EXPECT_EQ(h.Pixel(r.L + 1, r.T + 1),
              StripColor(102, 1 + static_cast<int>(h.Value(Param::SeqGateStep01_A))));
}

}  // namespace

namespace {

// A checksum of the pixels of a rectangle of the drawn editor.
uint64_t RegionHash(const IGraphics& gui, const IRECT& r) {
    // 64-bit FNV-1a over the pixels, row by row. Equal regions give equal hashes, and the tests
    // rely on different panels hashing apart.
    uint64_t hash = 1469598103934665603ull;
    for (int y = r.T; y < r.B; ++y)
        for (int x = r.L; x < r.R; ++x)
            hash = (hash ^ gui.GetDrawBitmap()->GetPixel(x, y)) * 1099511628211ull;
    return hash;
}

TEST(EditorPixels, TheBuildsOwnImagesShowEachEffectPanelOnlyWhenSelected) {
    for (Scale scale : {Scale::Full, Scale::Half}) {
        // No image tables are passed, so the editor is built from the build's own images instead
        // of test strips.
        IPlugHeadless host(Voxtrel::Create({}, &CreateKernel, {scale, nullptr}));
        ASSERT_TRUE(host.IsValid());
        host.Open();
        IGraphics* gui = host.GetPlug()->GetGUI();
        const int f = scale == Scale::Full ? 1 : 2;
        // The same regions at half size are the full-size coordinates halved.
        const IRECT slot1(100 / f, 770 / f, 1000 / f, 950 / f), slot2(1000 / f, 770 / f, 1900 / f, 950 / f);
        gui->DrawAll();
        const uint64_t emptySlot2 = RegionHash(*gui, slot2);
        std::set<uint64_t> slot1Looks;
        for (int n = 1; n <= 7; ++n) {
            host.SetParameterValue(Param::FXSlot1Selector, n);
            gui->OnTick();
            slot1Looks.insert(RegionHash(*gui, slot1));
            EXPECT_EQ(RegionHash(*gui, slot2), emptySlot2);
        }
        // Seven different hashes: the empty slot and each of the six panels look different.
        EXPECT_EQ(slot1Looks.size(), 7u);  // no effect and six panels, each its own
        host.SetParameterValue(Param::FXSlot1Selector, 1);
        gui->OnTick();
        // Going back to value 1 gives a look already seen, so the drawing depends only on the
        // selector.
        EXPECT_EQ(slot1Looks.count(RegionHash(*gui, slot1)), 1u);
        // The set starts with the empty look, so three hashes mean the delay and reverb panels
        // each differ from it and from each other.
        std::set<uint64_t> slot2Looks{emptySlot2};
        for (int n = 2; n <= 3; ++n) {
            host.SetParameterValue(Param::FXSlot2Selector, n);
            gui->OnTick();
            slot2Looks.insert(RegionHash(*gui, slot2));
        }
        EXPECT_EQ(slot2Looks.size(), 3u);
    }
}

}  // namespace

// ------------------------------------------------------------------ the size for the screen

namespace {

// The screen a stand-in platform reports, and how often it was asked.
struct StandInScreen {
    // Static members let a plain function pointer, Size, read the case's screen and count the
    // calls.
    static inline bool present = true;
    static inline int width = 0, height = 0;
    static inline int asked = 0;
    static bool Size(int* w, int* h) {
        // Every call is counted, including when no screen is present.
        ++asked;
        if (!present) return false;
        *w = width;
        *h = height;
        return true;
    }
};

// Sets or unsets the size variable for one scope.
class SizeVariable {
  public:
    explicit SizeVariable(const char* value) { Set(value); }
    // The destructor unsets the variable whatever it held before the test.
    ~SizeVariable() { unsetenv(Voxtrel::kEditorSizeVariable); }
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(Voxtrel::kEditorSizeVariable, value, 1);
        } else {
            unsetenv(Voxtrel::kEditorSizeVariable);
        }
    }
};

// Every control at its place of `scale`, the editor at that size.
void ExpectLaidOutAt(const EditorHarness& h, Scale scale, const std::string& label) {
    EXPECT_EQ(h.plug->GetEditorScale(), scale) << label;
    EXPECT_EQ(h.gui->Width(), EditorWidth(scale)) << label;
    EXPECT_EQ(h.gui->Height(), EditorHeight(scale)) << label;
    // Misplaced entries are counted rather than asserted one by one, so a wrong scale gives one
    // failure instead of hundreds.
    int misplaced = 0;
    for (int e = 0; e < kNumControls; ++e) {
        const Rect r = kControls[static_cast<size_t>(e)].RectAt(scale);
        misplaced += h.Entry(e)->GetRECT() != IRECT(r.left, r.top, r.right, r.bottom) ? 1 : 0;
    }
    EXPECT_EQ(misplaced, 0) << label;
}

// The pixels of the drawn editor.
std::vector<LICE_pixel> Picture(const EditorHarness& h) {
    // The editor is drawn first so the bitmap holds the current state.
    h.gui->DrawAll();
    const LICE_IBitmap* bitmap = h.gui->GetDrawBitmap();
    EXPECT_EQ(bitmap->getWidth(), h.gui->Width());
    std::vector<LICE_pixel> pixels;
    for (int y = 0; y < bitmap->getHeight(); ++y)
        for (int x = 0; x < bitmap->getWidth(); ++x) pixels.push_back(bitmap->GetPixel(x, y));
    return pixels;
}

}  // namespace

// Each new view chooses again, in turn, on the same instance: the variable
// when it names a size, else the screen, else (no screen) full size. The
// screen is not asked when the variable chooses.
TEST(EditorSize, EachNewViewChoosesByTheVariableThenTheScreen) {
    // Width of at least 2048 and height of at least 1200 choose full size: 2047x1200 and 3840x1199
    // stay half. Only the exact lowercase "half" and "full" choose; "Half", "big", "" and "full "
    // fall back to asking the screen.
    const struct {
        const char* variable;  // null: unset
        bool screen;
        int width, height;
        Scale chosen;
        bool screenAsked;
    } cases[] = {
        {nullptr, true, 1920, 1080, Scale::Half, true}, {nullptr, true, 2560, 1440, Scale::Full, true},
        {nullptr, true, 2047, 1200, Scale::Half, true}, {nullptr, true, 2048, 1200, Scale::Full, true},
        {nullptr, true, 3840, 1199, Scale::Half, true}, {nullptr, false, 0, 0, Scale::Full, true},
        {"half", true, 2560, 1440, Scale::Half, false}, {"full", true, 1920, 1080, Scale::Full, false},
        {"half", false, 0, 0, Scale::Half, false},      {"Half", true, 1920, 1080, Scale::Half, true},
        {"big", true, 2560, 1440, Scale::Full, true},   {"", true, 1366, 768, Scale::Half, true},
        {"full ", true, 1366, 768, Scale::Half, true},
    };
    // sizePerView is true, so each new view on this instance may lay the editor out again.
    EditorHarness h(Scale::Full, true);
    ASSERT_NE(h.plug, nullptr);
    // The variable starts unset. Each case sets its own value, and the destructor unsets it at the
    // end.
    SizeVariable variable(nullptr);
    for (const auto& c : cases) {
        const std::string label =
            std::string(c.variable ? c.variable : "(unset)") + " on " +
            (c.screen ? std::to_string(c.width) + "x" + std::to_string(c.height) : "no screen");
        variable.Set(c.variable);
        StandInScreen::present = c.screen;
        StandInScreen::width = c.width;
        StandInScreen::height = c.height;
        StandInScreen::asked = 0;
        h.plug->OnNewEditorView(&StandInScreen::Size);
        EXPECT_EQ(StandInScreen::asked, c.screenAsked ? 1 : 0) << label;
        ExpectLaidOutAt(h, c.chosen, label);
    }

    // An editor of one size for good (the VST 2.4 build, the tools) keeps it.
    EditorHarness fixed(Scale::Half);
    variable.Set("full");
    fixed.plug->OnNewEditorView(&StandInScreen::Size);
    ExpectLaidOutAt(fixed, Scale::Half, "one size");
}

// A change of size keeps every control and what it holds: the shown groups,
// values, titles, the preset name and the selectors' paths. The editor then
// draws as one built at that size in the same state, and only the image set
// in use holds decoded pixels.
TEST(EditorSize, AChangeKeepsTheEditorsStateAndDrawsAsOneBuiltAtThatSize) {
    TempFolder folder;
    // Both editors are brought to the same state, so any difference after the change comes from
    // the change itself.
    auto bringToState = [&](EditorHarness& h) {
        h.Set(Param::FXSlot1Selector, 4);
        h.Set(Param::FXSlot2Selector, 2);
        h.Set(Param::SceneSelector, 2);
        h.Set(Param::SynthpanelSwitch, 1);
        h.Set(Param::FilterCutoff_C, 0.3);
        h.Set(Param::SeqGateStep05_C, 1);
        // The delivered save also sets the preset name to the file's name without extension.
        h.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetSave, folder.Path("Kept Name.voxtrelpreset"));
        h.plug->DeliverFileChoice(Voxtrel::FileCommand::SceneSave, folder.Path("kept.voxtrelscene"));
    };
    EditorHarness changing(Scale::Full, true);
    EditorHarness builtHalf(Scale::Half);
    ASSERT_NE(changing.plug, nullptr);
    ASSERT_NE(builtHalf.plug, nullptr);
    bringToState(changing);
    bringToState(builtHalf);
    const std::vector<LICE_pixel> fullPicture = Picture(changing);
    // The control pointers are kept so that the change can be shown to keep the same objects, not
    // rebuild them.
    std::vector<IControl*> controls;
    for (int e = 0; e < kNumControls; ++e) controls.push_back(changing.Entry(e));

    ASSERT_TRUE(changing.plug->SetEditorScale(Scale::Half));
    for (int e = 0; e < kNumControls; ++e) {
        ASSERT_EQ(changing.Entry(e), controls[static_cast<size_t>(e)]) << e;
        EXPECT_EQ(changing.Entry(e)->IsHidden(), builtHalf.Entry(e)->IsHidden()) << e;
        EXPECT_EQ(changing.Entry(e)->GetValue(), builtHalf.Entry(e)->GetValue()) << e;
    }
    EXPECT_EQ(changing.plug->GetPresetNameText(), "Kept Name");
    EXPECT_EQ(changing.Text(kFXSlot1TitleText), builtHalf.Text(kFXSlot1TitleText));
    EXPECT_EQ(changing.plug->GetFileSelectorPath(Voxtrel::FileCommand::SceneSave),
              folder.Path("kept.voxtrelscene"));
    EXPECT_EQ(static_cast<IFileSelectorControl*>(changing.Entry(kSceneSaveSelector))->GetDir(),
              folder.Path());
    // Pixel-equal to an editor built at half size in the same state.
    EXPECT_TRUE(Picture(changing) == Picture(builtHalf));
    // After the change, the full-size image set holds no decoded pixels and only the half-size set
    // does.
    EXPECT_EQ(IGraphics::DecodedImagesHeld(LayoutTestImages(Scale::Full)), 0);
    EXPECT_GT(IGraphics::DecodedImagesHeld(LayoutTestImages(Scale::Half)), 0);

    // A click lands on the control at its new place.
    const double gate = changing.Value(Param::SeqGateStep05_C);
    changing.ClickEntry(FindControlOfParam(Param::SeqGateStep05_C));
    EXPECT_NE(changing.Value(Param::SeqGateStep05_C), gate);
    // A second click restores the gate, so the state matches the full-size picture taken before
    // the change.
    changing.ClickEntry(FindControlOfParam(Param::SeqGateStep05_C));

    ASSERT_TRUE(changing.plug->SetEditorScale(Scale::Full));
    EXPECT_TRUE(Picture(changing) == fullPicture);
}
