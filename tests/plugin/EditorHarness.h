#pragma once
// A Voxtrel instance with its editor built from test images (see
// graphics/TestImages.h), opened as a host does, with a scripted responder
// for its menus and dialogs and short names for clicks and reads.

#include <gtest/gtest.h>

#include <memory>

#include "editor/EditorLayout.h"
#include "framework/IPlugHeadless.h"
#include "framework/graphics/IGraphics.h"
#include "graphics/TestImages.h"
#include "plugin/Voxtrel.h"

// The layout's 42 strips at one scale, coloured by id and frame.
inline const IResourceTable* LayoutTestImages(editor_layout::Scale scale) {
    static test_images::OwnedTable tables[2];
    test_images::OwnedTable& t = tables[scale == editor_layout::Scale::Full ? 0 : 1];
    if (t.ids.empty()) {
        for (const editor_layout::ImageInfo& image : editor_layout::kImages)
            t.AddStrip(image.id, image.Width(scale), image.Height(scale), image.frames);
    }
    return &t.table;
}

class EditorHarness {
  public:
    explicit EditorHarness(editor_layout::Scale scale = editor_layout::Scale::Full, bool sizePerView = false)
        : scale(scale),
          host(Voxtrel::Create({}, &CreateKernel,
                               {scale, LayoutTestImages(editor_layout::Scale::Full),
                                LayoutTestImages(editor_layout::Scale::Half), sizePerView})) {
        plug = static_cast<Voxtrel*>(host.GetPlug());
        if (plug == nullptr) return;
        host.Open();
        gui = plug->GetGUI();
        gui->SetResponder(&responder);
    }

    double Value(int idx) const { return plug->GetParam(idx)->Value(); }
    void Set(int idx, double value) { ASSERT_TRUE(host.SetParameterValue(idx, value)); }
    IControl* Entry(int entry) const { return plug->GetGuiControl(entry); }
    // The rectangle of a table entry, at the size the editor is laid out at.
    IRECT RectOf(int entry) const {
        const editor_layout::Rect r =
            editor_layout::kControls[static_cast<size_t>(entry)].RectAt(plug->GetEditorScale());
        return IRECT(r.left, r.top, r.right, r.bottom);
    }
    void Click(int x, int y) {
        gui->OnMouseDown(x, y, IMouseMod(true));
        gui->OnMouseUp(x, y, IMouseMod(true));
    }
    void ClickEntry(int entry) {
        const IRECT r = RectOf(entry);
        Click((r.L + r.R) / 2, (r.T + r.B) / 2);
    }
    std::string Text(int entry) const { return static_cast<ITextControl*>(Entry(entry))->GetText(); }
    LICE_pixel Pixel(int x, int y) const { return gui->GetDrawBitmap()->GetPixel(x, y); }

    editor_layout::Scale scale;
    IPlugHeadless host;
    Voxtrel* plug = nullptr;
    IGraphics* gui = nullptr;
    IScriptedResponder responder;
};
