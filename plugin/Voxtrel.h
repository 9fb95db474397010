#pragma once
// The plug-in object: one instance of the instrument as a host sees it. It owns
// the synthesis kernel, the MIDI queue between the host's events and the audio
// blocks, the held-note bookkeeping (last-note priority, sustain) and the flags
// that say which editor panels are hidden.
//
// Threads: every operation runs under the framework's PluginLock (the host's
// audio, user-interface and control threads all enter here), except the
// preset and scene file work. A command only asks for it (on any thread, the
// audio thread too), and OnIdle does it on a thread that may wait: within the
// host's or the editor's own call off the audio thread, inside an offline
// block, or on the plug-in's idle worker after a real-time block. It reads
// and writes files outside the lock and takes the lock only to apply or copy
// values. The read-only views at the end are for tests and tools that hold
// no other thread inside.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "editor/EditorLayout.h"
#include "framework/IMidiMsg.h"
#include "framework/graphics/IResource.h"
#include "kernel/Kernel.h"
#include "plugin/PlugBase.h"
#include "presets/PresetDisplayName.h"

class IControl;  // an editor control; the editor fills GuiControlTable

// Which editor the plug-in builds: the full-size layout or the half-size one
// (the VST 2.4 build), the images it draws with at each size (null: the
// module's own embedded set of that size), and whether each new host view
// chooses the size for its screen (the VST 3 build, see OnNewEditorView).
struct VoxtrelEditorOptions {
    editor_layout::Scale scale = editor_layout::Scale::Full;  // the size it is built at
    const IResourceTable* fullImages = nullptr;
    const IResourceTable* halfImages = nullptr;
    bool sizePerView = false;

    // The images of `scale`: the given set, else the module's own (null when
    // the module links no set of that size).
    const IResourceTable* Images(editor_layout::Scale scale) const;
    // The editor whose views choose their size (the VST 3 build's). It is
    // built at half size, the size of most screens (1920 x 1080 and
    // smaller): an instance whose editor is never shown holds the smaller
    // drawing bitmap, and a view on such a screen is the VST 2.4 build's
    // editor at the VST 2.4 build's cost. A view on a large screen (or with
    // no screen to ask) lays it out at full size first.
    static VoxtrelEditorOptions SizedPerView();
    // The editor of this build: SizedPerView in the VST 3 build, half size
    // in the VST 2.4 build, else (tools, tests) full size.
    static VoxtrelEditorOptions BuildDefault();
};

// Which editor groups are hidden (1) or shown (0): one flag per layout group,
// numbered as the group.
enum ControlHiddenFlag : int {
    kHideChorusPanel = editor_layout::kGroupChorusPanel,
    kHideFlangerPanel = editor_layout::kGroupFlangerPanel,
    kHideTubeDistPanel = editor_layout::kGroupTubeDistPanel,
    kHideSolidDistPanel = editor_layout::kGroupSolidDistPanel,
    kHideFoldbackDistPanel = editor_layout::kGroupFoldbackDistPanel,
    kHideBitcrusherPanel = editor_layout::kGroupBitcrusherPanel,
    kHideDelayPanel = editor_layout::kGroupDelayPanel,
    kHideReverbPanel = editor_layout::kGroupReverbPanel,
    kHideBankA = editor_layout::kGroupBankA,  // ... kHideBankA + 7 is bank H
    kHideNormalSynthPanel = editor_layout::kGroupNormalSynthPanel,
    kHideYellowSynthPanel = editor_layout::kGroupYellowSynthPanel,
    kNumControlHiddenFlags = editor_layout::kNumGroups
};
using ControlHiddenFlagArray = std::array<uint8_t, kNumControlHiddenFlags>;

class Voxtrel : public VoxtrelPlugBase {
  public:
    static constexpr int kNumKeys = 128;              // MIDI keys
    static constexpr int kMaxNoteStackDepth = 100;    // live entries on the note stack
    static constexpr int kMidiQueueStartSize = 1024;  // messages
    static constexpr int kSustainPedalDown = 127;
    // Editor controls, bound or not: the layout's table.
    static constexpr int kNumGuiControls = editor_layout::kNumControls;

    // The one choice a file selector of the editor can deliver to a command.
    enum class FileCommand : int { PresetLoad, PresetSave, SceneLoad, SceneSave, Count };

    using KernelFactory = KernelState* (*)(double sampleRate);

    // Builds a complete plug-in object, or returns null when any part of it
    // (the base's parameters, the kernel, the editor) cannot be made; nothing
    // half-built is ever returned. `makeKernel` lets tests stand in for
    // CreateKernel.
    static std::unique_ptr<Voxtrel> Create(
        const IPlugInstanceInfo& instanceInfo = {}, KernelFactory makeKernel = &CreateKernel,
        const VoxtrelEditorOptions& editor = VoxtrelEditorOptions::BuildDefault());

    // ------------------------------------------------ overrides of the base, in its order
    ~Voxtrel() override;
    void Reset() override;
    void OnParamChange(int paramIdx) override;
    void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;
    void ProcessMidiMsg(const IMidiMsg& msg) override;
    // The file work the commands asked for (see the file commands below).
    void OnIdle() override;
    // A restore drops the loads still waiting (the saves stay).
    void OnStateRestore() override;

    // Forgets every held key and the pedal and closes the gate (kernel and
    // host value). Takes no lock: callers hold PluginLock or are constructing.
    void ResetNoteState();

    // ------------------------------------------------ file commands
    // The editor's file selector of `command` has just delivered a file chosen
    // in its dialog; the command's next OnParamChange acts on it once. The
    // selector calls this right before its parameter edit, and not after a
    // cancelled dialog, so sweeps and host automation find no choice waiting.
    void NoteFileChosen(FileCommand command);
    bool IsFileChoiceWaiting(FileCommand command) const;

    // The preset and scene operations. The steps only move PresetSelector
    // (under PluginLock, any thread). The file operations run from OnIdle,
    // never on the audio thread and never holding PluginLock across a file:
    // SelectPresetFile points the load selector at library preset `number`;
    // the loads read and parse outside the lock and apply under it, telling
    // the host of every value that changed; the saves copy the values under
    // the lock and format, write, sync and rename outside it. `restores` is
    // RestoreCount() when the work was taken: after a restore since then
    // (which is newer) the load and the selection change nothing, and the
    // selection returns false.
    // LoadPresetFile gives why it read nothing (then nothing changed), or
    // nullopt when it read the file.
    bool SelectPresetFile(int number, uint64_t restores);
    std::optional<preset_file::PresetFileProblem> LoadPresetFile(uint64_t restores);
    void SavePresetFile();
    void StepPresetBackward();
    void StepPresetForward();
    void LoadSceneFile(uint64_t restores);
    void SaveSceneFile();
    // The user's documents folder, in which the presets folder lies (empty
    // when there is none; see presets/DocumentsFolder.h).
    static std::string GetCommonDocumentsPath();

    // What the file selector of `command` does when its dialog closes: it
    // remembers `path` (empty: cancelled), notes a chosen file, and toggles
    // its parameter as an edit, which runs the command. Tools and tests stand
    // in for the dialog with it.
    void DeliverFileChoice(FileCommand command, const std::string& path);
    // The path the selector of `command` remembers, and the preset name shown.
    std::string GetFileSelectorPath(FileCommand command) const;
    std::string GetPresetNameText() const;

    // ------------------------------------------------ the editor's size
    // The variable that chooses the size of a new view: "full" or "half";
    // any other value chooses nothing.
    static constexpr const char* kEditorSizeVariable = "VOXTREL_EDITOR_SIZE";
    // A new host view with no other alive: with sizePerView, the editor is
    // laid out at the size ChooseEditorScale gives. [main]
    void OnNewEditorView(IScreenSizeQuery screenSize) override;
    // The size for a new view: the one kEditorSizeVariable names, else by
    // the screen `screenSize` finds (asked only then): full on a screen of at
    // least kFullSizeMinScreenWidth x kFullSizeMinScreenHeight, half on a
    // smaller one, full with no screen to ask. [any]
    static editor_layout::Scale ChooseEditorScale(IScreenSizeQuery screenSize);
    // Lays the editor out at `scale`: its size, every control's place, its
    // images and text styles. Values, shown groups, texts and the file
    // selectors' paths stay, and so does every control (GuiControlTable's
    // entries): the audio thread and the file work touch only those, never a
    // place or an image, so they go on meanwhile without a lock. [main],
    // while no window shows the editor; false, and nothing changed, while
    // one does or when the module has no images of that size.
    bool SetEditorScale(editor_layout::Scale scale);
    editor_layout::Scale GetEditorScale() const { return mEditorScale; }

    // ------------------------------------------------ read-only views
    const KernelState* GetKernel() const { return mKernel; }
    const IMidiQueue& GetMidiQueue() const { return mMidiQueue; }
    int GetSustainPedal() const { return mSustainPedal; }
    bool IsKeyHeld(int key) const {
        return key >= 0 && key < kNumKeys && mHeldKeys.test(static_cast<size_t>(key));
    }
    int GetNoteStackDepth() const { return mNoteStackDepth; }
    // Entry `position` (1..depth are live) of the note and velocity stacks.
    int GetNoteStackKey(int position) const;
    int GetNoteStackVelocity(int position) const;
    float GetCurrentPresetNumber() const { return mCurrentPresetNumber; }
    // How many library presets (menu, back and forward, a host's number; not
    // a number that names no entry) the file work has tried to load so far,
    // read or not: a tool compares it around a step to check each one's file
    // (the PresetLoad selector's path). [any]
    uint64_t GetLibraryPresetLoads() const { return mLibraryPresetLoads.load(std::memory_order_acquire); }
    const ControlHiddenFlagArray& GetControlHiddenFlags() const { return mControlHiddenFlags; }
    // The title the editor shows over FX slot 1 or 2.
    const char* GetFxSlotTitle(int slot) const;
    // Entry `entry` of GuiControlTable, or null.
    IControl* GetGuiControl(int entry) const;

  private:
    Voxtrel(const IPlugInstanceInfo& instanceInfo, KernelFactory makeKernel,
            const VoxtrelEditorOptions& editor);
    bool Construct(KernelFactory makeKernel);

    // Block processing: the host's buffers, and whether this block renders.
    struct BlockBuffers {
        double** inputs;
        double** outputs;
        bool render;
    };
    void RenderFrames(const BlockBuffers& block, int from, int to);
    bool ApplyMessagesDueAt(int frame, bool takeAllLater);

    // MIDI
    void ApplyMidiMsg(const IMidiMsg& msg);
    static bool IsNoteOn(const IMidiMsg& msg) {
        return msg.StatusMsg() == IMidiMsg::kNoteOn && msg.mData2 > 0 && msg.HasValidDataBytes();
    }
    void ApplyNoteOn(int key, int velocity);
    void ApplyNoteOff(int key);
    void ApplyController(int controller, int value);
    void SelectBankFromKey(int bank);
    bool IsInKeyWindow(int key) const;
    void RemoveFromNoteStack(int key);
    void SetNoteGate(double gate);
    void SetNoteParams(double gate, double key, double velocity);
    void SetNoteGateAndKey(double gate, double key);

    // Parameter changes
    double ParamValue(int paramIdx) const;
    void SetParamAndKernel(int paramIdx, double value);
    void RoundToWholeNumber(int paramIdx);
    void ShowFxSlot1(double value);
    void ShowFxSlot2(double value);
    void ShowBank(int bank);
    void RunPresetSequence();
    bool IsHostRepeatOfPresetNumber() const;
    bool TakeFileChoice(FileCommand command);
    void RequestFileWork(FileCommand command);
    // The command whose file selector is bound to `paramIdx`, or Count.
    static FileCommand FileCommandOfParam(int paramIdx);

    // The editor's file selectors and preset name, as the file operations
    // see them (plugin/VoxtrelFiles.cpp).
    void SetFileSelectorPath(FileCommand command, const std::string& path);
    void ShowPresetName(const std::string& name);
    void ShowLibraryPresetProblem(int number, preset_file::PresetFileProblem problem, uint64_t restores);
    void ApplyFileValue(int32_t paramIdx, float value);
    void RefreshAfterFileLoad();

    // The editor's side: building it, and pushing titles, values and hidden
    // flags into its controls.
    bool BuildGui();
    void ApplyControlHiddenFlags();
    void ShowFxSlotTitle(int slot, const char* title);
    void ShowParamInEditor(int paramIdx, double normalizedValue);

    KernelState* mKernel = nullptr;
    IMidiQueue mMidiQueue{kMidiQueueStartSize};
    int32_t mSustainPedal = 0;
    std::bitset<kNumKeys> mHeldKeys;
    int32_t mNoteStackDepth = 0;
    std::array<int32_t, kNumKeys> mNoteStack{};
    std::array<int32_t, kNumKeys> mVelocityStack{};
    float mCurrentPresetNumber = 0.0f;
    // True when the last preset load asked for came from a host's
    // PresetSelector value (its number is mCurrentPresetNumber's); false
    // after any other load asked for (a step button, the menu, the load
    // dialog, a state restore's sweep). The same number from the host again
    // loads nothing (IsHostRepeatOfPresetNumber). Under PluginLock.
    bool mLastLoadAskedByHostNumber = false;
    std::array<IControl*, kNumGuiControls> mGuiControlTable{};
    ControlHiddenFlagArray mControlHiddenFlags{};

    std::array<bool, static_cast<size_t>(FileCommand::Count)> mFileChoiceWaiting{};
    // The file work the commands asked for and OnIdle has yet to do. Commands
    // may ask on the audio thread, so it holds no text: paths are read from
    // the selectors when the work runs. A preset load asked for later
    // replaces one still waiting, so the last number asked for wins; each
    // request is taken by one run of OnIdle. Under PluginLock; the flag lets
    // OnIdle skip the lock when nothing waits.
    enum class PresetLoadKind : uint8_t { None, Library, Selector };
    struct FileWork {
        PresetLoadKind presetLoad = PresetLoadKind::None;
        int libraryNumber = 0;  // with PresetLoadKind::Library
        bool presetSave = false;
        bool sceneLoad = false;
        bool sceneSave = false;
    };
    FileWork mFileWorkAsked;
    std::atomic<bool> mAnyFileWorkAsked{false};
    std::atomic<uint64_t> mLibraryPresetLoads{0};  // GetLibraryPresetLoads
    // The preset step buttons as OnParamChange last saw them (down: 1): a
    // press is the change to 1, so a value they already hold steps nothing.
    std::array<bool, 2> mPresetButtonDown{};
    // The hidden flags as last applied to the editor, so a change that moves
    // no flag costs no pass over the controls.
    ControlHiddenFlagArray mAppliedHiddenFlags{};
    bool mHiddenFlagsApplied = false;
    // The gate as the kernel last rendered it, and whether the note state was
    // cleared since while it was open: the next note-on then waits a frame so
    // that the kernel sees the gate closed and the note starts afresh.
    bool mRenderedGateOpen = false;
    bool mGateClosedUnrendered = false;
    std::array<const char*, 2> mFxSlotTitles{"", ""};
    VoxtrelEditorOptions mEditorOptions;
    // The size the editor is laid out at now. [main]
    editor_layout::Scale mEditorScale = editor_layout::Scale::Full;
    bool mConstructed = false;
};
