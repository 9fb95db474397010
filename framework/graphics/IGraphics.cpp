// The graphics object: controls, the image cache, drawing with cairo, text
// through fontconfig, the mouse, and the scripted responder.

#include "framework/graphics/IGraphics.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "framework/IPlugBase.h"
#include "framework/graphics/LICE.h"

namespace {

// ------------------------------------------------------------------ image cache

// Images per resource table and id, for the life of the module. The tables
// are constant data, so a table's address names it: the full-size and the
// half-size set of one process live side by side. Each table also counts the
// graphics objects that use it, so that a set every editor has left by a
// Resize gives its decoded pixels back.
struct ImageCache {
    std::mutex mutex;
    std::map<std::pair<const IResourceTable*, int>, std::unique_ptr<IImageData>> images;
    std::map<const IResourceTable*, int> users;
    std::atomic<int> decoded{0};
};

ImageCache& TheImageCache() {
    static ImageCache cache;
    return cache;
}

bool EndsWithPng(const char* name) {
    if (name == nullptr) return false;
    const size_t n = std::strlen(name);
    if (n < 3) return false;
    const char* end = name + n - 3;
    return std::tolower(static_cast<unsigned char>(end[0])) == 'p' &&
           std::tolower(static_cast<unsigned char>(end[1])) == 'n' &&
           std::tolower(static_cast<unsigned char>(end[2])) == 'g';
}

IImageData* CachedImage(const IResourceTable* table, int id) {
    ImageCache& cache = TheImageCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto key = std::make_pair(table, id);
    auto it = cache.images.find(key);
    if (it != cache.images.end()) return it->second.get();
    const IResource* res = table != nullptr ? table->Find(id) : nullptr;
    int w = 0, h = 0;
    std::unique_ptr<IImageData> image;
    if (res != nullptr && LICE_ReadPNGSize(res->data, res->size, &w, &h))
        image.reset(new (std::nothrow) IImageData(res, w, h));
    // A failed load is remembered too, so it is not tried again.
    IImageData* result = image.get();
    try {
        cache.images.emplace(key, std::move(image));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

// One more graphics object uses `table`; false when it cannot be counted.
bool AddTableUser(const IResourceTable* table) {
    ImageCache& cache = TheImageCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    try {
        ++cache.users[table];
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// One graphics object less uses `table`. With `releaseWhenUnused` (it moved
// to another set), the table's decoded pixels go once nobody uses it; a
// graphics object that ends keeps them for the next editor of the module.
void RemoveTableUser(const IResourceTable* table, bool releaseWhenUnused) {
    ImageCache& cache = TheImageCache();
    std::unique_lock<std::mutex> lock(cache.mutex);
    auto user = cache.users.find(table);
    if (user == cache.users.end() || --user->second > 0) return;
    cache.users.erase(user);
    if (!releaseWhenUnused) return;
    for (auto it = cache.images.lower_bound({table, INT_MIN});
         it != cache.images.end() && it->first.first == table; ++it) {
        if (it->second != nullptr) it->second->ReleasePixels();
    }
}

}  // namespace

IImageData::IImageData(const IResource* resource, int w, int h)
    : mResource(resource), mWidth(w), mHeight(h) {}
IImageData::~IImageData() = default;

// Every control's draw asks, so the decoded pixels are read without the lock
// once there. No release can meet such a read: the cache releases an image
// only while no graphics object uses its set, and only those draw with it.
LICE_IBitmap* IImageData::Pixels() {
    if (LICE_IBitmap* ready = mReady.load(std::memory_order_acquire)) return ready;
    std::lock_guard<std::mutex> lock(mDecodeMutex);
    if (!mDecoded) {
        mDecoded = true;
        mPixels = LICE_LoadPNGFromMemory(mResource->data, mResource->size);
        mReady.store(mPixels.get(), std::memory_order_release);
        TheImageCache().decoded.fetch_add(1, std::memory_order_relaxed);
    }
    return mPixels.get();
}

void IImageData::ReleasePixels() {
    std::unique_ptr<LICE_IBitmap> pixels;
    {
        std::lock_guard<std::mutex> lock(mDecodeMutex);
        mReady.store(nullptr, std::memory_order_release);
        pixels.swap(mPixels);
        mDecoded = false;
    }
}

bool IImageData::HoldsPixels() const {
    std::lock_guard<std::mutex> lock(mDecodeMutex);
    return mPixels != nullptr;
}

namespace {

// ------------------------------------------------------------------ fonts

// The family drawn when a style names one the system lacks: free, bold-capable
// and installed with the project's dependencies.
constexpr const char* kFallbackFamily = "DejaVu Sans";

bool SameFamily(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// The best match fontconfig finds for `family` in the style, or null.
FcPattern* MatchFont(const char* family, IText::EStyle style) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, style == IText::kStyleBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style == IText::kStyleItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

// Font faces by family and style, made once per process.
struct FontCache {
    std::mutex mutex;
    std::map<std::pair<std::string, int>, cairo_font_face_t*> faces;
    ~FontCache() {
        for (auto& entry : faces) cairo_font_face_destroy(entry.second);
    }
};

FontCache& TheFontCache() {
    static FontCache cache;
    return cache;
}

// The named family when the system has it, else the fallback in the same style.
cairo_font_face_t* FontFace(const IText& text) {
    FontCache& cache = TheFontCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto key = std::make_pair(std::string(text.mFont), static_cast<int>(text.mStyle));
    auto it = cache.faces.find(key);
    if (it != cache.faces.end()) return it->second;

    FcPattern* match = MatchFont(text.mFont, text.mStyle);
    FcChar8* found = nullptr;
    if (match != nullptr && (FcPatternGetString(match, FC_FAMILY, 0, &found) != FcResultMatch ||
                             !SameFamily(reinterpret_cast<const char*>(found), text.mFont))) {
        FcPatternDestroy(match);
        match = MatchFont(kFallbackFamily, text.mStyle);
    }
    cairo_font_face_t* face = nullptr;
    if (match != nullptr) {
        face = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
    } else {
        face = cairo_toy_font_face_create(
            kFallbackFamily, CAIRO_FONT_SLANT_NORMAL,
            text.mStyle == IText::kStyleBold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    try {
        cache.faces.emplace(key, face);
    } catch (const std::bad_alloc&) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

}  // namespace

// ------------------------------------------------------------------ IScriptedResponder

namespace {

// Finds the item `path` names in `menu` (see QueueMenuChoice) and sets the
// chosen index of the menu that holds it; returns that menu or null.
IPopupMenu* ChoosePath(IPopupMenu& menu, const std::string& path) {
    for (int i = 0; i < menu.GetNItems(); ++i) {
        const IPopupMenuItem* item = menu.GetItem(i);
        const std::string text = item->GetText();
        if (path == text && item->GetSubmenu() == nullptr && item->GetEnabled()) {
            menu.SetChosenItemIdx(i);
            return &menu;
        }
        if (item->GetSubmenu() != nullptr && path.size() > text.size() &&
            path.compare(0, text.size(), text) == 0 && path[text.size()] == '/') {
            if (IPopupMenu* found = ChoosePath(*item->GetSubmenu(), path.substr(text.size() + 1)))
                return found;
        }
    }
    const size_t slash = path.find('/');
    const std::string first = path.substr(0, slash);
    if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos || first.size() > 6)
        return nullptr;
    const int index = std::atoi(first.c_str());
    const IPopupMenuItem* item = menu.GetItem(index);
    if (item == nullptr || !item->GetEnabled()) return nullptr;
    if (slash == std::string::npos) {
        if (item->GetSubmenu() != nullptr) return nullptr;  // a header only opens its submenu
        menu.SetChosenItemIdx(index);
        return &menu;
    }
    if (item->GetSubmenu() == nullptr) return nullptr;
    return ChoosePath(*item->GetSubmenu(), path.substr(slash + 1));
}

}  // namespace

IPopupMenu* IScriptedResponder::ShowMenu(IPopupMenu& menu, const IRECT&) {
    ++mMenusShown;
    if (mNextMenu >= mMenuAnswers.size()) return nullptr;
    const std::string answer = mMenuAnswers[mNextMenu++];
    if (answer.empty()) return nullptr;
    IPopupMenu* chosen = ChoosePath(menu, answer);
    if (chosen == nullptr) mUnmatched = true;
    return chosen;
}

bool IScriptedResponder::ChooseFile(int action, const std::string& dir, const std::string& extensions,
                                    std::string* path) {
    ++mDialogsShown;
    mLastAction = action;
    mLastDir = dir;
    mLastExtensions = extensions;
    if (mNextFile >= mFileAnswers.size()) return false;
    const std::string answer = mFileAnswers[mNextFile++];
    if (answer.empty()) return false;
    *path = answer;
    return true;
}

// ------------------------------------------------------------------ IGraphics

IGraphics::IGraphics(IPlugBase* plug, int w, int h, int fps, const IResourceTable* resources)
    : mPlug(plug), mWidth(w > 0 ? w : 0), mHeight(h > 0 ? h : 0), mFPS(fps), mResources(resources) {
    mCountedUser = AddTableUser(mResources);
}

IGraphics::~IGraphics() {
    while (!mControls.empty()) mControls.pop_back();
    if (mCountedUser) RemoveTableUser(mResources, false);
}

IGraphics* MakeGraphics(IPlugBase* plug, int w, int h, int fps, const IResourceTable* resources) {
    std::unique_ptr<IGraphics> graphics(new (std::nothrow) IGraphics(plug, w, h, fps, resources));
    // Uncounted, its images could be released under it by another's Resize.
    if (graphics == nullptr || !graphics->mCountedUser) return nullptr;
    return graphics.release();
}

int IGraphics::DecodedImageCount() { return TheImageCache().decoded.load(std::memory_order_relaxed); }

int IGraphics::DecodedImagesHeld(const IResourceTable* resources) {
    ImageCache& cache = TheImageCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    int held = 0;
    for (const auto& [key, image] : cache.images)
        held += key.first == resources && image != nullptr && image->HoldsPixels() ? 1 : 0;
    return held;
}

IBitmap IGraphics::LoadIBitmap(int id, const char* name, int nStates) {
    IBitmap bitmap;
    if (!EndsWithPng(name) || nStates < 1) return bitmap;
    IImageData* image = CachedImage(mResources, id);
    if (image == nullptr) return bitmap;
    bitmap.mData = image;
    bitmap.W = image->Width();
    bitmap.H = image->Height();
    bitmap.N = nStates;
    return bitmap;
}

void IGraphics::AttachBackground(int id, const char* name) {
    mBackgroundId = id;
    try {
        mBackgroundName = name != nullptr ? name : "";
    } catch (const std::bad_alloc&) {
        mBackgroundName.clear();
    }
    const IBitmap bitmap = LoadIBitmap(id, name, 1);
    std::unique_ptr<IBitmapControl> background(new (std::nothrow) IBitmapControl(
        mPlug, 0, 0, -1, bitmap, IChannelBlend(IChannelBlend::kBlendClobber)));
    if (background == nullptr) return;
    IBitmapControl* attached = background.get();
    try {
        mControls.insert(mControls.begin(), std::move(background));
    } catch (const std::bad_alloc&) {
        return;
    }
    mBackground = attached;
}

int IGraphics::AttachControl(IControl* control) {
    if (control == nullptr) return -1;
    std::unique_ptr<IControl> owned(control);
    const int paramIdx = control->ParamIdx();
    try {
        if (paramIdx >= 0) {
            if (static_cast<size_t>(paramIdx) >= mBoundControls.size())
                mBoundControls.resize(static_cast<size_t>(paramIdx) + 1);
            mBoundControls[static_cast<size_t>(paramIdx)].push_back(control);
        }
        mControls.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
        if (paramIdx >= 0 && static_cast<size_t>(paramIdx) < mBoundControls.size()) {
            auto& bound = mBoundControls[static_cast<size_t>(paramIdx)];
            if (!bound.empty() && bound.back() == control) bound.pop_back();
        }
        return -1;
    }
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int idx) const {
    if (idx < 0 || idx >= NControls()) return nullptr;
    return mControls[static_cast<size_t>(idx)].get();
}

bool IGraphics::Resize(int w, int h, const IResourceTable* resources) {
    if (mSurface != nullptr || w <= 0 || h <= 0) return false;
    if (resources != mResources) {
        if (!AddTableUser(resources)) return false;
        if (mCountedUser) RemoveTableUser(mResources, true);
        mResources = resources;
        mCountedUser = true;
    }
    mWidth = w;
    mHeight = h;
    // Made at the new size by the next draw (PrepDraw), not here: a fresh
    // bitmap costs its clearing, which the draw pays anyway.
    mDrawBitmap.reset();
    mMouseCapture = -1;
    if (mBackground != nullptr)
        mBackground->Place(0, 0, LoadIBitmap(mBackgroundId, mBackgroundName.c_str(), 1));
    for (const auto& control : mControls) control->SetDirty(false);
    return true;
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized) {
    if (paramIdx < 0 || static_cast<size_t>(paramIdx) >= mBoundControls.size()) return;
    if (!normalized) {
        const IParam* param = mPlug != nullptr ? mPlug->GetParam(paramIdx) : nullptr;
        if (param == nullptr) return;
        value = param->ToNormalized(value);
    }
    for (IControl* control : mBoundControls[static_cast<size_t>(paramIdx)]) control->SetValueFromPlug(value);
}

void IPlugBase::AttachGraphics(IGraphics* graphics) {
    if (graphics == nullptr) return;
    PluginLockGuard lock(GetPluginLock());
    for (int i = 0; i < NParams(); ++i) graphics->SetParameterFromPlug(i, GetParam(i)->GetNormalized(), true);
    graphics->PrepDraw();
    KeepEditor(graphics, graphics);
}

bool IGraphics::PrepDraw() {
    if (mDrawBitmap == nullptr) {
        mDrawBitmap.reset(new (std::nothrow) LICE_IBitmap(mWidth, mHeight));
        if (mDrawBitmap != nullptr && !mDrawBitmap->Valid()) mDrawBitmap.reset();
    }
    return mDrawBitmap != nullptr;
}

// ------------------------------------------------------------------ drawing

IRECT IGraphics::DirtyRect() const {
    IRECT dirty;
    for (const auto& control : mControls) {
        if (control->IsDirty()) dirty = dirty.Union(control->GetRECT());
    }
    return dirty.Intersect(IRECT(0, 0, mWidth, mHeight));
}

bool IGraphics::OnTick() {
    // The tick runs no idle work: what the editor asks for runs within its
    // own change (ChangeParamsFromEditor), what others ask for on the
    // plug-in's worker, so a tick never waits for a load.
    if (!PrepDraw()) return false;
    // Each marked control is cleaned before the drawing, so a mark the plug-in
    // sets meanwhile waits for the next tick rather than being lost.
    IRECT dirty;
    for (const auto& control : mControls) {
        if (control->IsDirty()) {
            dirty = dirty.Union(control->GetRECT());
            control->SetClean();
        }
    }
    dirty = dirty.Intersect(IRECT(0, 0, mWidth, mHeight));
    if (dirty.Empty()) return false;
    DrawRegion(dirty);
    return true;
}

void IGraphics::DrawAll() {
    if (!PrepDraw()) return;
    for (const auto& control : mControls) control->SetClean();
    DrawRegion(IRECT(0, 0, mWidth, mHeight));
}

void IGraphics::DrawRegion(const IRECT& rect) {
    cairo_t* cr = cairo_create(mDrawBitmap->Surface());
    cairo_rectangle(cr, rect.L, rect.T, rect.W(), rect.H());
    cairo_clip(cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);

    cairo_t* outer = std::exchange(mDrawContext, cr);
    for (const auto& control : mControls) {
        if (!control->IsHidden() && rect.Intersects(control->GetRECT())) control->Draw(this);
    }
    mDrawContext = outer;
    cairo_destroy(cr);
    cairo_surface_flush(mDrawBitmap->Surface());
    if (mSurface != nullptr) mSurface->Present(*mDrawBitmap, rect);
}

namespace {

// Runs `draw` on `redraw`, the context of the redraw in progress, or on a
// fresh one.
template <typename Draw>
bool WithContext(cairo_t* redraw, LICE_IBitmap* bitmap, Draw draw) {
    if (redraw != nullptr) {
        cairo_save(redraw);
        draw(redraw);
        cairo_restore(redraw);
        return true;
    }
    if (bitmap == nullptr) return false;
    cairo_t* cr = cairo_create(bitmap->Surface());
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(bitmap->Surface());
    return true;
}

}  // namespace

bool IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& dest, int frame, const IChannelBlend* blend) {
    if (!bitmap.IsValid() || dest.Empty()) return false;
    LICE_IBitmap* pixels = bitmap.mData->Pixels();
    if (pixels == nullptr) return false;
    if (frame < 1) frame = 1;
    if (frame > bitmap.N) frame = bitmap.N;
    const int frameH = bitmap.FrameHeight();
    const int srcY = (frame - 1) * frameH;
    const int w = std::min(dest.W(), bitmap.W);
    const int h = std::min(dest.H(), frameH);
    const IChannelBlend b = blend != nullptr ? *blend : IChannelBlend();
    return WithContext(mDrawContext, mDrawBitmap.get(), [&](cairo_t* cr) {
        cairo_rectangle(cr, dest.L, dest.T, w, h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, pixels->Surface(), dest.L, dest.T - srcY);
        if (b.mMethod == IChannelBlend::kBlendClobber) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
        } else {
            cairo_paint_with_alpha(cr, std::clamp(static_cast<double>(b.mWeight), 0.0, 1.0));
        }
    });
}

bool IGraphics::FillIRect(const IColor& color, const IRECT& rect, const IChannelBlend* blend) {
    if (rect.Empty()) return false;
    const double weight = blend != nullptr ? std::clamp(static_cast<double>(blend->mWeight), 0.0, 1.0) : 1.0;
    return WithContext(mDrawContext, mDrawBitmap.get(), [&](cairo_t* cr) {
        cairo_rectangle(cr, rect.L, rect.T, rect.W(), rect.H());
        cairo_set_source_rgba(cr, color.R / 255.0, color.G / 255.0, color.B / 255.0,
                              color.A / 255.0 * weight);
        cairo_fill(cr);
    });
}

bool IGraphics::DrawIText(const IText& text, const char* str, const IRECT& rect) {
    if (str == nullptr || str[0] == '\0' || rect.Empty() || text.mSize <= 0) return false;
    cairo_font_face_t* face = FontFace(text);
    if (face == nullptr) return false;
    return WithContext(mDrawContext, mDrawBitmap.get(), [&](cairo_t* cr) {
        cairo_rectangle(cr, rect.L, rect.T, rect.W(), rect.H());
        cairo_clip(cr);
        cairo_set_font_face(cr, face);
        // The style's size is the height of the font's cell (ascent plus
        // descent), so the em size is scaled until the cell is that tall.
        cairo_set_font_size(cr, text.mSize);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        const double cell = fe.ascent + fe.descent;
        const double scale = cell > 0.0 ? text.mSize / cell : 1.0;
        cairo_set_font_size(cr, text.mSize * scale);
        cairo_text_extents_t te;
        cairo_text_extents(cr, str, &te);
        // A text wider than its rectangle is drawn smaller, to fit it whole,
        // centred on the line the style's cell would take. Hinted advances
        // do not shrink exactly in proportion: a second pass takes what the
        // first left over.
        constexpr int kFitPasses = 2;
        double fit = 1.0;
        for (int pass = 0; pass < kFitPasses && te.x_advance > rect.W(); ++pass) {
            fit *= rect.W() / te.x_advance;
            cairo_set_font_size(cr, text.mSize * scale * fit);
            cairo_text_extents(cr, str, &te);
        }
        const double top = rect.T + text.mSize * (1.0 - fit) / 2.0;
        cairo_font_extents(cr, &fe);
        double x = rect.L;
        if (text.mAlign == IText::kAlignCenter) x = rect.L + (rect.W() - te.x_advance) / 2.0;
        if (text.mAlign == IText::kAlignFar) x = rect.R - te.x_advance;
        cairo_move_to(cr, std::round(x), std::round(top + fe.ascent));
        cairo_set_source_rgba(cr, text.mColor.R / 255.0, text.mColor.G / 255.0, text.mColor.B / 255.0,
                              text.mColor.A / 255.0);
        cairo_show_text(cr, str);
    });
}

// ------------------------------------------------------------------ mouse

int IGraphics::GetMouseControlIdx(int x, int y) const {
    for (int i = NControls() - 1; i >= 0; --i) {
        const IControl* c = mControls[static_cast<size_t>(i)].get();
        if (!c->IsHidden() && !c->IsGrayed() && c->IsHit(x, y)) return i;
    }
    return -1;
}

namespace {
// A press and its release on a bound control are one gesture for the host,
// unless the control tells its edits whole (a file selector, whose dialog
// answers after the release). The host is called without the plug-in's lock
// (see IPlugBase's hooks).
void InformGesture(IPlugBase* plug, const IControl* control, bool begin) {
    if (plug == nullptr || control == nullptr || control->ParamIdx() < 0 || !control->EditsInMouseGesture())
        return;
    if (begin) {
        plug->BeginInformHostOfParamChange(control->ParamIdx());
    } else {
        plug->EndInformHostOfParamChange(control->ParamIdx());
    }
}
}  // namespace

// A press or double click: the control under the mouse takes the mouse until
// the release, and its gesture begins.
IControl* IGraphics::CaptureMouse(int x, int y) {
    mMouseCapture = GetMouseControlIdx(x, y);
    mMouseX = x;
    mMouseY = y;
    IControl* control = GetControl(mMouseCapture);
    InformGesture(mPlug, control, true);
    return control;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseMod& mod) {
    if (IControl* control = CaptureMouse(x, y)) control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(int x, int y, const IMouseMod& mod) {
    IControl* control = GetControl(mMouseCapture);
    mMouseCapture = -1;
    if (control == nullptr) return;
    control->OnMouseUp(x, y, mod);
    InformGesture(mPlug, control, false);
}

void IGraphics::OnMouseDrag(int x, int y, const IMouseMod& mod) {
    IControl* control = GetControl(mMouseCapture);
    if (control == nullptr) return;
    const int dX = x - mMouseX;
    const int dY = y - mMouseY;
    if (dX == 0 && dY == 0) return;
    mMouseX = x;
    mMouseY = y;
    control->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseMod& mod) {
    IControl* control = CaptureMouse(x, y);
    if (control == nullptr) return;
    if (control->MouseDblAsSingleClick()) {
        control->OnMouseDown(x, y, mod);
    } else {
        control->OnMouseDblClick(x, y, mod);
    }
}

void IGraphics::OnMouseWheel(int x, int y, const IMouseMod& mod, int d) {
    IControl* control = GetControl(GetMouseControlIdx(x, y));
    if (control == nullptr) return;
    InformGesture(mPlug, control, true);
    control->OnMouseWheel(x, y, mod, d);
    InformGesture(mPlug, control, false);
}

// ------------------------------------------------------------------ menus and dialogs

IPopupMenu* IGraphics::CreateIPopupMenu(IPopupMenu* menu, const IRECT* rect) {
    if (menu == nullptr || rect == nullptr || mResponder == nullptr) return nullptr;
    return mResponder->ShowMenu(*menu, *rect);
}

bool IGraphics::PromptForFile(std::string* path, int action, std::string* dir,
                              const std::string& extensions) {
    if (path == nullptr || dir == nullptr) return false;
    std::string chosen;
    if (mResponder == nullptr || !mResponder->ChooseFile(action, *dir, extensions, &chosen) ||
        chosen.empty()) {
        path->clear();
        return false;
    }
    *path = chosen;
    const std::string folder = FolderOfFile(chosen);
    if (!folder.empty()) *dir = folder;
    return true;
}

std::string FolderOfFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
