// The embedded editor images: both sets decode to exactly the sizes and frame
// layout of the image table, strips show a different picture in each frame,
// and the generator draws the same bytes again.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/EditorImages.h"
#include "editor/EditorLayout.h"

using namespace editor_layout;

namespace {

// Result of decoding one embedded PNG. ok turns true only for an 8-bit RGBA image read to its end;
// an image in another format still leaves its header fields and a sized buffer with ok false, and
// a libpng error leaves every field at its default.
struct Decoded {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<uint8_t> rgba;  // rows of width * 4 bytes

    // Pixels are row-major with 4 bytes each, so (x, y) starts at byte (y * width + x) * 4; for
    // example width 10 and (3, 2) gives byte 92. Nothing checks the bounds, so callers keep x <
    // width and y < height.
    const uint8_t* Pixel(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Read cursor that libpng pulls bytes from through ReadFromMemory; offset counts the bytes already
// handed out and never passes size.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

// libpng read callback that copies the next length bytes and advances the cursor. A request beyond
// the end raises png_error, which jumps back to the setjmp in Decode, so a truncated resource
// gives a result with ok false instead of a read past data.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset) png_error(png, "read past the end");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

// Decodes a resource straight from memory. A missing signature or any libpng error gives the
// default result. No transforms are set, so other colour types or bit depths are left unread
// rather than converted to RGBA.
Decoded Decode(const IResource& resource) {
    Decoded d;
    // Fewer than eight bytes or a wrong PNG signature returns early, before any libpng struct
    // exists to free.
    if (resource.size < 8 || png_sig_cmp(resource.data, 0, 8) != 0) return d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{resource.data, resource.size, 0};
    std::vector<png_bytep> rows;
    // libpng jumps here on any error, including the callback's; the structs are freed and a fresh
    // default result returned, discarding whatever d had been filled with.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Decoded{};
    }
    // The read function must be set before png_read_info, or libpng would have no source to read
    // the header from.
    png_set_read_fn(png, &reader, &ReadFromMemory);
    png_read_info(png, info);
    png_get_IHDR(png, info, &d.width, &d.height, &d.bitDepth, &d.colourType, &d.interlace, nullptr, nullptr);
    // The buffer is sized for RGBA whatever the colour type, but it is filled only when the format
    // check below passes.
    d.rgba.resize(static_cast<size_t>(d.width) * d.height * 4);
    if (d.colourType == PNG_COLOR_TYPE_RGB_ALPHA && d.bitDepth == 8) {
        // Row pointers into the one contiguous buffer let png_read_image write each row directly
        // into rgba.
        for (uint32_t y = 0; y < d.height; ++y) rows.push_back(&d.rgba[static_cast<size_t>(y) * d.width * 4]);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        d.ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
}

// True when frames a and b of a strip differ in some pixel.
bool FramesDiffer(const Decoded& d, uint32_t frameHeight, int a, int b) {
    // Frames are stacked top to bottom, so frame f starts at byte f * frameHeight * rowBytes; for
    // example width 20 and frame height 10 give 80-byte rows, and frame 2 starts at byte 1600.
    const size_t rowBytes = static_cast<size_t>(d.width) * 4;
    return std::memcmp(&d.rgba[a * frameHeight * rowBytes], &d.rgba[b * frameHeight * rowBytes],
                       frameHeight * rowBytes) != 0;
}

// A frame counts as inked when any pixel in its rows has non-zero alpha; a fully transparent frame
// fails.
bool FrameHasInk(const Decoded& d, uint32_t frameHeight, int frame) {
    for (uint32_t y = frame * frameHeight; y < (frame + 1) * frameHeight; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            if (d.Pixel(x, y)[3] != 0) return true;
    return false;
}

// Pairs each image table with the scale its pictures are drawn at, so decoded sizes can be checked
// against ImageInfo at that same scale.
struct Set {
    const IResourceTable* table;
    Scale scale;
};
const Set kSets[] = {{&kEditorImagesFull, Scale::Full}, {&kEditorImagesHalf, Scale::Half}};

}  // namespace

// Entries must carry consecutive ids from kFirstImageId in entry order, Find must return the entry
// itself, and id 100 must not be found.
TEST(EditorImages, BothSetsHoldTheFortyTwoIds) {
    for (const Set& set : kSets) {
        ASSERT_EQ(set.table->count, kNumImages);
        for (int i = 0; i < kNumImages; ++i) {
            EXPECT_EQ(set.table->entries[i].id, kFirstImageId + i);
            EXPECT_EQ(set.table->Find(kFirstImageId + i), &set.table->entries[i]);
        }
        EXPECT_EQ(set.table->Find(100), nullptr);
    }
}

TEST(EditorImages, EveryImageDecodesToItsTableSizeAndFrames) {
    for (const Set& set : kSets) {
        for (const ImageInfo& image : kImages) {
            SCOPED_TRACE(std::string(image.resourceName) + (set.scale == Scale::Full ? " full" : " half"));
            const IResource* resource = set.table->Find(image.id);
            ASSERT_NE(resource, nullptr);
            const Decoded d = Decode(*resource);
            ASSERT_TRUE(d.ok) << "not an 8-bit RGBA PNG";
            EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
            ASSERT_EQ(d.width, static_cast<uint32_t>(image.Width(set.scale)));
            ASSERT_EQ(d.height, static_cast<uint32_t>(image.Height(set.scale)));
            const auto frameHeight = static_cast<uint32_t>(image.FrameHeight(set.scale));
            // The strip height must be a whole number of frames, or the per-frame checks below
            // would read a ragged last frame.
            ASSERT_EQ(frameHeight * image.frames, d.height);
            for (int f = 0; f < image.frames; ++f) EXPECT_TRUE(FrameHasInk(d, frameHeight, f)) << "frame " << f;
            // Each value of a knob or switch has its own picture.
            for (int f = 1; f < image.frames; ++f)
                EXPECT_TRUE(FramesDiffer(d, frameHeight, f - 1, f)) << "frames " << f - 1 << " and " << f;
        }
    }
}

// The images listed here must have alpha 255 in every pixel, at both scales.
TEST(EditorImages, BackgroundAndBarsAreOpaque) {
    for (const Set& set : kSets) {
        for (int id : {kBackgroundImageId, 130, 131}) {
            const Decoded d = Decode(*set.table->Find(id));
            ASSERT_TRUE(d.ok);
            size_t translucent = 0;
            // Starting at index 3 and stepping by 4 visits only the alpha byte of each pixel.
            for (size_t i = 3; i < d.rgba.size(); i += 4) translucent += d.rgba[i] != 255;
            EXPECT_EQ(translucent, 0u) << id;
        }
    }
}

// The generator is deterministic: drawing the half set again gives the very
// bytes that are linked in.
TEST(EditorImages, GeneratorDrawsTheSameBytesAgain) {
    // The process id in the folder name keeps simultaneous test runs from writing into the same
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("voxtrel-imagegen-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = std::string(VOXTREL_IMAGEGEN) + " --scale half --out " + dir.string() +
                                " --table kEditorImagesHalf";
    // A non-zero exit status from the generator fails the test before any file is compared.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const ImageInfo& image : kImages) {
        // The generator writes each image under the last path component of its resource name.
        const char* base = std::strrchr(image.resourceName, '/') + 1;
        std::ifstream file(dir / base, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const IResource* resource = kEditorImagesHalf.Find(image.id);
        // Sizes are compared first, so the memcmp below reads only bytes that both buffers hold.
        ASSERT_EQ(bytes.size(), resource->size) << base;
        EXPECT_EQ(std::memcmp(bytes.data(), resource->data, bytes.size()), 0) << base;
    }
    // Reached only when every ASSERT passed; an ASSERT failure returns from the test early and
    // leaves the folder behind.
    std::filesystem::remove_all(dir);
}
