#pragma once
// PNG images made in the test itself, in an embedded-resource table, so that
// the editor can be built and drawn without the module's own images.
//
// Every frame is one opaque colour that names it: red = id - 100, green = the
// frame number (1..N), blue = kTestImageBlue. A pixel read back from a drawing
// therefore tells which image and frame lies on top there.

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/graphics/IResource.h"
#include "framework/graphics/LICE.h"

namespace test_images {

constexpr int kTestImageBlue = 0x5a;

// One PNG strip of w x h pixels in `frames` frames, coloured as above.
inline std::vector<uint8_t> MakeStripPNG(int id, int w, int h, int frames) {
    LICE_IBitmap bitmap(w, h);
    const int frameH = h / frames;
    for (int f = 0; f < frames; ++f)
        LICE_FillRect(&bitmap, 0, f * frameH, w, frameH, LICE_RGBA(id - 100, f + 1, kTestImageBlue, 255));
    std::vector<uint8_t> png;
    bitmap.EncodePNG(&png);
    return png;
}

// A resource table that owns its files.
struct OwnedTable {
    std::vector<std::vector<uint8_t>> files;
    std::vector<IResource> entries;
    IResourceTable table{nullptr, 0};

    void Add(int id, std::vector<uint8_t> png) {
        files.push_back(std::move(png));
        entries.clear();
        for (size_t i = 0; i < files.size(); ++i)
            entries.push_back({ids[i], files[i].data(), files[i].size()});
        table = {entries.data(), static_cast<int>(entries.size())};
        (void)id;
    }
    void AddStrip(int id, int w, int h, int frames) {
        ids.push_back(id);
        Add(id, MakeStripPNG(id, w, h, frames));
    }
    void AddRaw(int id, std::vector<uint8_t> bytes) {
        ids.push_back(id);
        Add(id, std::move(bytes));
    }
    std::vector<int> ids;
};

// The colour a test strip shows for an image id and frame.
constexpr LICE_pixel StripColor(int id, int frame) { return LICE_RGBA(id - 100, frame, kTestImageBlue, 255); }

}  // namespace test_images
