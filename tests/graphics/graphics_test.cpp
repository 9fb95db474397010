// The graphics layer on its own: image loading and the cache, drawing,
// text, dirty tracking, the mouse and the stock controls, menus and dialogs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "framework/IPlugBase.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/LICE.h"
#include "graphics/TestImages.h"

namespace {

using test_images::OwnedTable;
using test_images::StripColor;

// A plug-in with four parameters whose edits are recorded.
class ProbePlug : public IPlugBase {
  public:
    static IPlugConfig Config() {
        IPlugConfig c;
        c.nParams = 4;
        return c;
    }
    ProbePlug() : IPlugBase(Config()) {
        for (int i = 0; i < NParams(); ++i) GetParam(i)->InitDouble("p", 0.0, 0.0, 1.0, 0.00001);
        GetParam(3)->InitDouble("steps", 1.0, 1.0, 16.0, 0.00001);
    }
    void OnParamChange(int idx) override { changes.push_back(idx); }
    void BeginInformHostOfParamChange(int idx) override {
        gestures.push_back(idx + 1000);
        Tell('B', idx);
    }
    void InformHostOfParamChange(int idx, double) override { Tell('V', idx); }
    void EndInformHostOfParamChange(int idx) override {
        gestures.push_back(-idx - 1000);
        Tell('E', idx);
    }
    void Tell(char kind, int idx) {
        told += kind;
        told += std::to_string(idx);
        told += ' ';
    }
    std::vector<int> changes;
    std::vector<int> gestures;
    std::string told;  // what the host heard: "B2 V2 E2 " is one whole edit of parameter 2
};

const OwnedTable& Images() {
    static const OwnedTable table = [] {
        OwnedTable t;
        t.AddStrip(101, 64, 48, 1);    // background
        t.AddStrip(102, 10, 20, 2);    // a two-state switch
        t.AddStrip(103, 8, 80, 16);    // a 16-state switch
        t.AddStrip(104, 20, 990, 99);  // a knob
        t.AddRaw(105, {1, 2, 3, 4});   // not a PNG
        return t;
    }();
    return table;
}

struct Editor {
    Editor() {
        graphics = MakeGraphics(&plug, 64, 48, 25, &Images().table);
        graphics->AttachBackground(101, "bg.png");
        plug.AttachGraphics(graphics);
    }
    ProbePlug plug;
    IGraphics* graphics;  // owned by plug
    IBitmap Load(int id, int frames) { return graphics->LoadIBitmap(id, "img.png", frames); }
    // Two two-state switches at y 10, bound to parameters 0 (lower) and 1 (upper, attached last).
    ISwitchControl* lower = nullptr;
    ISwitchControl* upper = nullptr;
    void AttachTwoSwitches(int lowerX, int upperX) {
        const IBitmap sw = Load(102, 2);
        lower = new ISwitchControl(&plug, lowerX, 10, 0, sw);
        upper = new ISwitchControl(&plug, upperX, 10, 1, sw);
        graphics->AttachControl(lower);
        graphics->AttachControl(upper);
    }
    LICE_pixel Pixel(int x, int y) const { return graphics->GetDrawBitmap()->GetPixel(x, y); }
};

TEST(GraphicsImages, LoadsByIdOnceAndChecksTheName) {
    Editor e;
    const int before = IGraphics::DecodedImageCount();
    const IBitmap knob = e.graphics->LoadIBitmap(104, "resources/img/knob.PNG", 99);
    ASSERT_TRUE(knob.IsValid());
    EXPECT_EQ(knob.W, 20);
    EXPECT_EQ(knob.H, 990);
    EXPECT_EQ(knob.FrameHeight(), 10);
    EXPECT_EQ(e.graphics->LoadIBitmap(104, "again.png", 99).mData, knob.mData);
    EXPECT_LE(IGraphics::DecodedImageCount() - before, 1);

    EXPECT_FALSE(e.graphics->LoadIBitmap(104, "knob.bmp", 99).IsValid());
    EXPECT_FALSE(e.graphics->LoadIBitmap(104, nullptr, 99).IsValid());
    EXPECT_FALSE(e.graphics->LoadIBitmap(199, "missing.png", 1).IsValid());
    EXPECT_FALSE(e.graphics->LoadIBitmap(105, "garbage.png", 1).IsValid());

    // Another table with the same ids is another set of images.
    OwnedTable other;
    other.AddStrip(104, 4, 4, 1);
    std::unique_ptr<IGraphics> second(MakeGraphics(nullptr, 8, 8, 25, &other.table));
    EXPECT_EQ(second->LoadIBitmap(104, "k.png", 1).W, 4);
}

TEST(GraphicsImages, GarbageNeverDecodes) {
    const uint8_t header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    EXPECT_EQ(LICE_LoadPNGFromMemory(header, sizeof header), nullptr);
    EXPECT_EQ(LICE_LoadPNGFromMemory(nullptr, 0), nullptr);
}

TEST(GraphicsDraw, ControlsDrawInListOrderAndHiddenOnesNot) {
    Editor e;
    e.AttachTwoSwitches(10, 15);
    ISwitchControl* upper = e.upper;
    e.graphics->AttachControl(new IPanelControl(&e.plug, IRECT(40, 0, 50, 10), IColor(128, 255, 0, 0)));
    EXPECT_EQ(e.graphics->NControls(), 4);

    upper->SetValueFromPlug(1.0);
    e.graphics->DrawAll();
    EXPECT_EQ(e.Pixel(0, 0), StripColor(101, 1));    // the background
    EXPECT_EQ(e.Pixel(12, 12), StripColor(102, 1));  // the lower switch, off
    EXPECT_EQ(e.Pixel(16, 12), StripColor(102, 2));  // the upper one, on, on top
    const LICE_pixel panel = e.Pixel(45, 5);         // half-transparent red over the background
    EXPECT_EQ(LICE_GETA(panel), 255);
    EXPECT_NEAR(LICE_GETR(panel), (255 + 1) / 2, 2);

    upper->Hide(true);
    EXPECT_TRUE(e.graphics->OnTick());
    EXPECT_EQ(e.Pixel(16, 12), StripColor(102, 1));
    EXPECT_FALSE(e.graphics->OnTick());  // nothing marked any more
}

TEST(GraphicsDraw, DirtyTrackingMarksOnlyWhatChanged) {
    Editor e;
    auto* sw = new ISwitchControl(&e.plug, 10, 10, 0, e.Load(102, 2));
    e.graphics->AttachControl(sw);
    e.graphics->DrawAll();
    EXPECT_TRUE(e.graphics->DirtyRect().Empty());

    sw->Hide(false);  // no change, no mark
    EXPECT_TRUE(e.graphics->DirtyRect().Empty());
    e.graphics->SetParameterFromPlug(0, 0.75, true);
    EXPECT_EQ(e.graphics->DirtyRect(), IRECT(10, 10, 20, 20));
    EXPECT_DOUBLE_EQ(sw->GetValue(), 0.75);
    EXPECT_TRUE(e.plug.changes.empty());  // nothing goes back

    e.graphics->SetParameterFromPlug(0, 7.0, true);  // clamped
    EXPECT_DOUBLE_EQ(sw->GetValue(), 1.0);
    e.graphics->SetParameterFromPlug(3, 16.0, false);  // plain, by the range
    e.graphics->SetParameterFromPlug(2, 0.5, true);    // nobody bound
    EXPECT_DOUBLE_EQ(sw->GetValue(), 1.0);

    // A control asking for one more redraw stays marked for one tick.
    EXPECT_TRUE(e.graphics->OnTick());
    sw->Redraw();
    sw->SetDirty(false);
    EXPECT_TRUE(e.graphics->OnTick());
    EXPECT_TRUE(e.graphics->OnTick());
    EXPECT_FALSE(e.graphics->OnTick());
}

TEST(GraphicsDraw, SurfaceReceivesTheRedrawnRegion) {
    struct Recorder : IGraphicsSurface {
        void Present(const LICE_IBitmap& bitmap, const IRECT& rect) override {
            rects.push_back(rect);
            width = bitmap.getWidth();
        }
        std::vector<IRECT> rects;
        int width = 0;
    } surface;
    Editor e;
    e.graphics->SetSurface(&surface);
    auto* sw = new ISwitchControl(&e.plug, 10, 10, 0, e.Load(102, 2));
    e.graphics->AttachControl(sw);
    e.graphics->OnTick();
    ASSERT_EQ(surface.rects.size(), 1u);
    EXPECT_EQ(surface.rects[0], IRECT(0, 0, 64, 48));
    EXPECT_EQ(surface.width, 64);
    sw->SetValueFromPlug(1.0);
    e.graphics->OnTick();
    ASSERT_EQ(surface.rects.size(), 2u);
    EXPECT_EQ(surface.rects[1], IRECT(10, 10, 20, 20));
}

TEST(GraphicsDraw, TextIsDrawnCentredInItsColour) {
    Editor e;
    // A family this system lacks falls back to a bold sans; both draw.
    for (const char* font : {"Comic Sans MS", "DejaVu Sans"}) {
        auto* text = new ITextControl(
            nullptr, IRECT(0, 8, 64, 40),
            IText(font, 24, IColor(255, 0, 0, 255), IText::kStyleBold, IText::kAlignCenter), "IIII");
        const int idx = e.graphics->AttachControl(text);
        e.graphics->DrawAll();
        int minX = 64, maxX = -1, minY = 48, maxY = -1;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const LICE_pixel p = e.Pixel(x, y);
                if (LICE_GETB(p) > 200 && LICE_GETR(p) < 40) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
            }
        }
        ASSERT_GE(maxX, 0) << font;
        EXPECT_NEAR(minX + maxX, 63, 4) << font;  // centred
        EXPECT_GE(minY, 8) << font;               // from the top of its rectangle
        EXPECT_LT(maxY, 8 + 24) << font;
        text->Hide(true);
        (void)idx;
    }
}

// A text wider than its rectangle is drawn whole, smaller, centred on its
// line, rather than cut off at both ends.
TEST(GraphicsDraw, TextWiderThanItsRectangleShrinksToFit) {
    Editor e;
    constexpr int kTop = 8, kSize = 24;
    auto* text = new ITextControl(
        nullptr, IRECT(0, kTop, 64, kTop + 32),
        IText("DejaVu Sans", kSize, IColor(255, 0, 0, 255), IText::kStyleBold, IText::kAlignCenter),
        "I            I");  // twice as wide as the rectangle: cut off, only its spaces would show
    e.graphics->AttachControl(text);
    e.graphics->DrawAll();
    int minX = 64, maxX = -1, minY = 48, maxY = -1;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const LICE_pixel p = e.Pixel(x, y);
            if (LICE_GETB(p) > 100 && LICE_GETR(p) < 100) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    }
    ASSERT_GE(maxX, 0) << "both ends are drawn";
    EXPECT_LT(minX, 8);
    EXPECT_GT(maxX, 55);
    EXPECT_NEAR(minX + maxX, 63, 4);
    EXPECT_LT(maxY - minY, kSize / 2) << "drawn smaller";
    EXPECT_NEAR(minY + maxY, 2 * kTop + kSize, 4) << "on the line's middle";
}

TEST(GraphicsDraw, FillRectWithUseAlphaAndAlphaZeroChangesNothing) {
    LICE_IBitmap bitmap(4, 4);
    LICE_FillRect(&bitmap, 0, 0, 4, 4, LICE_RGBA(10, 20, 30, 255));
    LICE_FillRect(&bitmap, 1, 1, 2, 2, LICE_RGBA(0, 0, 0, 0), 1.0f, LICE_BLIT_USE_ALPHA);
    EXPECT_EQ(bitmap.GetPixel(1, 1), LICE_RGBA(10, 20, 30, 255));
    // Without LICE_BLIT_USE_ALPHA the colour's own alpha is not used: it replaces.
    LICE_FillRect(&bitmap, -5, -5, 100, 100, LICE_RGBA(1, 2, 3, 0));
    EXPECT_EQ(bitmap.GetPixel(3, 3), LICE_RGBA(1, 2, 3, 255));
    EXPECT_EQ(bitmap.GetPixel(9, 9), 0u);
}

// ------------------------------------------------------------------ another size

// Editor's images at half size: the same ids, half the pixels. The image
// cache keeps what a table's address named for the life of the process, so
// each table here lives as long.
OwnedTable HalfImages() {
    OwnedTable t;
    t.AddStrip(101, 32, 24, 1);
    t.AddStrip(102, 5, 10, 2);
    return t;
}

TEST(GraphicsResize, TheEditorTakesItsNewSizeAndImagesAndKeepsItsState) {
    static const OwnedTable half = HalfImages();
    Editor e;
    e.AttachTwoSwitches(10, 30);
    auto* text = new ITextControl(&e.plug, IRECT(0, 30, 64, 48), IText(), "kept");
    e.graphics->AttachControl(text);
    e.upper->SetValueFromPlug(1.0);
    e.lower->Hide(true);

    struct Surface : IGraphicsSurface {
        void Present(const LICE_IBitmap&, const IRECT&) override {}
    } surface;
    e.graphics->SetSurface(&surface);  // a window shows it: it keeps its size
    EXPECT_FALSE(e.graphics->Resize(32, 24, &half.table));
    e.graphics->SetSurface(nullptr);
    EXPECT_FALSE(e.graphics->Resize(0, 24, &half.table));
    EXPECT_EQ(e.graphics->Width(), 64);

    ASSERT_TRUE(e.graphics->Resize(32, 24, &half.table));
    EXPECT_EQ(e.graphics->Width(), 32);
    EXPECT_EQ(e.graphics->Height(), 24);
    EXPECT_EQ(e.graphics->GetResources(), &half.table);
    EXPECT_EQ(e.graphics->GetDrawBitmap(), nullptr);                       // made by the next draw
    EXPECT_EQ(e.graphics->GetControl(0)->GetRECT(), IRECT(0, 0, 32, 24));  // the background
    EXPECT_EQ(e.graphics->DirtyRect(), IRECT(0, 0, 32, 24));               // all of it marked

    const IBitmap sw = e.Load(102, 2);
    EXPECT_EQ(sw.W, 5);
    e.lower->Place(5, 5, sw);
    e.upper->Place(15, 5, sw);
    text->SetRECT(IRECT(0, 15, 32, 24));
    EXPECT_EQ(e.upper->GetRECT(), IRECT(15, 5, 20, 10));
    e.graphics->DrawAll();
    EXPECT_EQ(e.graphics->GetDrawBitmap()->getWidth(), 32);
    EXPECT_EQ(e.Pixel(17, 7), StripColor(102, 2));  // on, at its new place
    EXPECT_EQ(e.Pixel(7, 7), StripColor(101, 1));   // still hidden
    EXPECT_EQ(e.Pixel(12, 12), StripColor(101, 1));
    EXPECT_DOUBLE_EQ(e.upper->GetValue(), 1.0);
    EXPECT_EQ(text->GetText(), "kept");
    // The mouse finds the controls at their new places.
    EXPECT_EQ(e.graphics->GetMouseControlIdx(17, 7), 2);
    EXPECT_EQ(e.graphics->GetMouseControlIdx(31, 11), 0);
}

// Only the set in use is decoded; a set every editor has left gives its
// pixels back, and one that an editor still uses, or that an ended editor
// used, keeps them.
TEST(GraphicsResize, ASetNoEditorUsesAnyMoreIsReleased) {
    static const OwnedTable full = [] {
        OwnedTable t;
        t.AddStrip(101, 64, 48, 1);
        t.AddStrip(102, 10, 20, 2);
        return t;
    }();
    static const OwnedTable half = HalfImages();
    auto build = [&](ProbePlug& plug) {
        IGraphics* g = MakeGraphics(&plug, 64, 48, 25, &full.table);
        g->AttachBackground(101, "bg.png");
        g->AttachControl(new ISwitchControl(&plug, 10, 10, 0, g->LoadIBitmap(102, "sw.png", 2)));
        plug.AttachGraphics(g);
        return g;
    };
    auto first = std::make_unique<ProbePlug>();
    ProbePlug second;
    IGraphics* a = build(*first);
    IGraphics* b = build(second);
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&full.table), 0);  // nothing drawn yet
    a->DrawAll();
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&full.table), 2);

    ASSERT_TRUE(a->Resize(32, 24, &half.table));
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&full.table), 2);  // b still uses it
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&half.table), 0);
    static_cast<IBitmapControl*>(a->GetControl(1))->Place(5, 5, a->LoadIBitmap(102, "sw.png", 2));
    a->DrawAll();
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&half.table), 2);

    ASSERT_TRUE(b->Resize(32, 24, &half.table));
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&full.table), 0);
    // Back to full size: decoded again on the next draw, and kept when the
    // last editor using it ends.
    ASSERT_TRUE(a->Resize(64, 48, &full.table));
    static_cast<IBitmapControl*>(a->GetControl(1))->Place(10, 10, a->LoadIBitmap(102, "sw.png", 2));
    a->DrawAll();
    EXPECT_EQ(a->GetDrawBitmap()->GetPixel(12, 12), StripColor(102, 1));
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&full.table), 2);
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&half.table), 2);  // b still uses it
    first.reset();
    EXPECT_EQ(IGraphics::DecodedImagesHeld(&full.table), 2);
}

// ------------------------------------------------------------------ mouse

TEST(GraphicsMouse, HitTestingFromTheTopSkipsHiddenControls) {
    Editor e;
    e.AttachTwoSwitches(10, 10);
    ISwitchControl* lower = e.lower;
    ISwitchControl* upper = e.upper;
    EXPECT_EQ(e.graphics->GetMouseControlIdx(12, 12), 2);
    EXPECT_EQ(e.graphics->GetMouseControlIdx(20, 12), 0);  // right edge exclusive: the background
    upper->Hide(true);
    EXPECT_EQ(e.graphics->GetMouseControlIdx(12, 12), 1);
    e.graphics->OnMouseDown(12, 12, IMouseMod(true));
    e.graphics->OnMouseUp(12, 12, IMouseMod(true));
    EXPECT_EQ(e.plug.changes, std::vector<int>{0});
    EXPECT_EQ(e.plug.gestures, (std::vector<int>{1000, -1000}));
    lower->Hide(true);
    EXPECT_EQ(e.graphics->GetMouseControlIdx(12, 12), 0);
}

TEST(GraphicsMouse, SwitchStepsAndWrapsAndCountsDoubleClicks) {
    Editor e;
    auto* steps = new ISwitchControl(&e.plug, 0, 0, 3, e.Load(103, 16));
    e.graphics->AttachControl(steps);
    e.plug.AttachGraphics(e.graphics);  // pushes 1 step = 0
    EXPECT_DOUBLE_EQ(steps->GetValue(), 0.0);
    for (int click = 1; click <= 15; ++click) {
        e.graphics->OnMouseDown(2, 2, IMouseMod(true));
        e.graphics->OnMouseUp(2, 2, IMouseMod(true));
        EXPECT_NEAR(e.plug.GetParam(3)->Value(), 1.0 + click, 1e-9);
    }
    e.graphics->OnMouseDblClick(2, 2, IMouseMod(true));  // counts as a click: wraps
    e.graphics->OnMouseUp(2, 2, IMouseMod(true));
    EXPECT_DOUBLE_EQ(e.plug.GetParam(3)->Value(), 1.0);
    EXPECT_EQ(steps->FrameForValue(steps->GetValue()), 1);
}

TEST(GraphicsMouse, KnobSweepsOverFourHeightsAndTheWheelMovesAHundredth) {
    Editor e;
    auto* knob = new IKnobMultiControl(&e.plug, 30, 0, 1, e.Load(104, 99));  // 20 x 10
    e.graphics->AttachControl(knob);
    e.graphics->OnMouseDown(35, 5, IMouseMod(true));
    for (int y = 4; y >= 5 - 20; --y) e.graphics->OnMouseDrag(35, y, IMouseMod(true));  // two heights up
    EXPECT_NEAR(e.plug.GetParam(1)->Value(), 0.5, 1e-9);
    e.graphics->OnMouseDrag(35, 5 - 40, IMouseMod(true));  // four heights in all
    EXPECT_NEAR(e.plug.GetParam(1)->Value(), 1.0, 1e-9);
    e.graphics->OnMouseDrag(35, 5 - 80, IMouseMod(true));  // held at the top
    EXPECT_DOUBLE_EQ(e.plug.GetParam(1)->Value(), 1.0);
    e.graphics->OnMouseDrag(35, 5 - 40, IMouseMod(true));
    EXPECT_NEAR(e.plug.GetParam(1)->Value(), 0.0, 1e-9);
    e.graphics->OnMouseUp(35, 5, IMouseMod(true));
    e.graphics->OnMouseWheel(35, 5, IMouseMod(), 3);
    EXPECT_NEAR(e.plug.GetParam(1)->Value(), 0.03, 1e-9);
    EXPECT_EQ(knob->FrameForValue(1.0), 99);
    EXPECT_EQ(knob->FrameForValue(0.5), 50);
}

TEST(GraphicsMouse, ContactIsOneWhilePressed) {
    Editor e;
    e.graphics->AttachControl(new IContactControl(&e.plug, 0, 0, 2, e.Load(102, 1)));
    e.graphics->OnMouseDown(1, 1, IMouseMod(true));
    EXPECT_DOUBLE_EQ(e.plug.GetParam(2)->Value(), 1.0);
    e.graphics->OnMouseDrag(1, 30, IMouseMod(true));
    e.graphics->OnMouseUp(1, 30, IMouseMod(true));  // released anywhere
    EXPECT_DOUBLE_EQ(e.plug.GetParam(2)->Value(), 0.0);
    EXPECT_EQ(e.plug.changes, (std::vector<int>{2, 2}));
}

// ------------------------------------------------------------------ menus and dialogs

TEST(GraphicsResponder, MenusAnswerByTextOrIndexAndDismissOtherwise) {
    Editor e;
    IScriptedResponder responder;
    e.graphics->SetResponder(&responder);
    IPopupMenu sub;
    sub.AddItem("Deep");
    sub.AddItem("Deeper");
    IPopupMenu menu;
    menu.AddItem("First");
    menu.AddItem("More", &sub);
    const IRECT r(0, 0, 10, 10);

    responder.QueueMenuChoice("More/Deeper");
    responder.QueueMenuChoice("1/0");
    responder.QueueMenuChoice("First");
    responder.QueueMenuChoice("More");  // a header only opens its submenu
    responder.QueueMenuDismiss();
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &r), &sub);
    EXPECT_EQ(sub.GetChosenItemIdx(), 1);
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &r), &sub);
    EXPECT_EQ(sub.GetChosenItemIdx(), 0);
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &r), &menu);
    EXPECT_EQ(menu.GetChosenItemIdx(), 0);
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &r), nullptr);
    EXPECT_TRUE(responder.HadUnmatchedMenuChoice());
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &r), nullptr);
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &r), nullptr);  // nothing queued
    EXPECT_EQ(responder.MenusShown(), 6);

    e.graphics->SetResponder(nullptr);  // no responder: dismissed
    responder.QueueMenuChoice("First");
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &r), nullptr);
}

TEST(GraphicsResponder, FileSelectorRemembersTogglesAndReportsFreshChoices) {
    struct Selector : IFileSelectorControl {
        using IFileSelectorControl::IFileSelectorControl;
        void OnFileChosen() override { ++chosen; }
        int chosen = 0;
    };
    Editor e;
    IScriptedResponder responder;
    e.graphics->SetResponder(&responder);
    auto* selector = new Selector(&e.plug, IRECT(0, 0, 10, 10), 2, e.Load(102, 1),
                                  IFileSelectorControl::kFileSave, "/start/here", "voxtrelscene");
    e.graphics->AttachControl(selector);

    responder.QueueFile("/music/sets/Bass.voxtrelscene");
    responder.QueueFileCancel();
    e.graphics->OnMouseDown(5, 5, IMouseMod(true));
    e.graphics->OnMouseUp(5, 5, IMouseMod(true));
    EXPECT_EQ(e.plug.told, "B2 V2 E2 ") << "one whole edit, none of the press's own";
    EXPECT_EQ(responder.LastDialogDir(), "/start/here");
    EXPECT_EQ(responder.LastDialogExtensions(), "voxtrelscene");
    EXPECT_EQ(responder.LastDialogAction(), IFileSelectorControl::kFileSave);
    std::string path;
    selector->GetLastSelectedFileForPlug(&path);
    EXPECT_EQ(path, "/music/sets/Bass.voxtrelscene");
    EXPECT_EQ(selector->GetDir(), "/music/sets");
    EXPECT_EQ(selector->chosen, 1);
    EXPECT_DOUBLE_EQ(e.plug.GetParam(2)->Value(), 1.0);

    e.graphics->OnMouseDown(5, 5, IMouseMod(true));  // cancelled
    selector->GetLastSelectedFileForPlug(&path);
    EXPECT_EQ(path, "");
    EXPECT_EQ(responder.LastDialogDir(), "/music/sets");
    EXPECT_EQ(selector->chosen, 1);
    EXPECT_DOUBLE_EQ(e.plug.GetParam(2)->Value(), 0.0);
    EXPECT_EQ(e.plug.changes, (std::vector<int>{2, 2}));

    selector->SetLastSelectedFileFromPlug("/lib/x.voxtrelscene");  // no side effect
    EXPECT_EQ(e.plug.changes.size(), 2u);
    EXPECT_EQ(selector->chosen, 1);
}

// A responder whose dialogs answer later, as a window's desktop dialog does:
// it only notes what each dialog was started with.
struct LaterResponder : IScriptedResponder {
    bool StartFileChoice(IFileSelectorControl&, int, const std::string& dir, const std::string&,
                         const std::string& file) override {
        ++started;
        startDir = dir;
        startFile = file;
        return true;
    }
    int started = 0;
    std::string startDir, startFile;
};

// A load selector of parameter 2 at (0, 0), whose dialogs `responder` runs.
IFileSelectorControl* AttachLoadSelector(Editor& e, LaterResponder& responder) {
    e.graphics->SetResponder(&responder);
    auto* selector = new IFileSelectorControl(&e.plug, IRECT(0, 0, 10, 10), 2, e.Load(102, 1),
                                              IFileSelectorControl::kFileOpen, "/start", "voxtrelpreset");
    e.graphics->AttachControl(selector);
    return selector;
}

// The answer comes seconds after the press and release, so the host hears of
// the selector's edit whole when it comes and nothing from the mouse. An
// editor that closes with the dialog open ends it with no answer: no edit,
// no toggle, and the remembered path and folder stay.
TEST(GraphicsResponder, FileSelectorTellsItsEditWholeAndNothingForAnAbandonedDialog) {
    Editor e;
    LaterResponder responder;
    IFileSelectorControl* selector = AttachLoadSelector(e, responder);

    e.graphics->OnMouseDown(5, 5, IMouseMod(true));
    e.graphics->OnMouseUp(5, 5, IMouseMod(true));
    e.graphics->OnMouseWheel(5, 5, IMouseMod(), 1);
    EXPECT_EQ(e.plug.told, "") << "the mouse tells nothing";
    EXPECT_EQ(selector->GetState(), IFileSelectorControl::kFSSelecting);
    selector->FinishFileChoice(true, "/music/Bass.voxtrelpreset");
    EXPECT_EQ(e.plug.told, "B2 V2 E2 ");
    EXPECT_DOUBLE_EQ(e.plug.GetParam(2)->Value(), 1.0);

    e.plug.told.clear();
    e.graphics->OnMouseDown(5, 5, IMouseMod(true));
    e.graphics->OnMouseUp(5, 5, IMouseMod(true));
    EXPECT_EQ(responder.started, 2);
    EXPECT_EQ(responder.startFile, "/music/Bass.voxtrelpreset");
    EXPECT_EQ(responder.startDir, "/music");
    selector->AbandonFileChoice();
    EXPECT_EQ(selector->GetState(), IFileSelectorControl::kFSNone);
    EXPECT_TRUE(selector->IsDirty()) << "the button's image goes";
    selector->FinishFileChoice(false, "");  // a late answer finds no dialog open
    EXPECT_EQ(e.plug.told, "");
    EXPECT_DOUBLE_EQ(e.plug.GetParam(2)->Value(), 1.0);
    EXPECT_EQ(e.plug.changes, std::vector<int>{2});
    std::string path;
    selector->GetLastSelectedFileForPlug(&path);
    EXPECT_EQ(path, "/music/Bass.voxtrelpreset");
    EXPECT_EQ(selector->GetDir(), "/music");
}

// The plug-in's file work sets and reads the remembered path on a thread of
// its own while the editor's thread opens dialogs from it and delivers their
// answers: every read is a whole path (ThreadSanitizer also sees the race).
TEST(GraphicsResponder, FileSelectorPathsStayWholeAcrossThreads) {
    Editor e;
    LaterResponder responder;
    IFileSelectorControl* selector = AttachLoadSelector(e, responder);
    // Longer than a string keeps in place, so each write allocates.
    std::string a = "/a/", b = "/b/";
    a.append(200, 'a');
    b.append(300, 'b');
    const auto whole = [&](const std::string& p) { return p.empty() || p == a || p == b; };
    constexpr int kRounds = 10000;
    int torn = 0;
    std::thread work([&] {
        for (int i = 0; i < kRounds; ++i) {
            selector->SetLastSelectedFileFromPlug((i % 2 != 0 ? a : b).c_str());
            std::string path;
            selector->GetLastSelectedFileForPlug(&path);
            const std::string dir = selector->GetDir();
            torn += !whole(path) || (dir != "/start" && dir != "/a" && dir != "/b");
        }
    });
    int tornInEditor = 0;
    for (int i = 0; i < kRounds; ++i) {
        e.graphics->OnMouseDown(5, 5, IMouseMod(true));
        e.graphics->OnMouseUp(5, 5, IMouseMod(true));
        tornInEditor += !whole(responder.startFile);
        if (i % 3 == 0) {
            selector->AbandonFileChoice();
        } else {
            selector->FinishFileChoice(true, i % 2 != 0 ? a : b);
        }
    }
    work.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(tornInEditor, 0);
}

}  // namespace
