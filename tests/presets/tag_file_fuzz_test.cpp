// A bounded fuzz run of the tag file readers: mutations of a real preset
// file and of random tag soup, a few thousand cases, seconds not minutes.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TagFileFuzz.h"
#include "presets/PresetFile.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Runs a bounded fuzz pass over the tag file readers, with fewer cases under AddressSanitizer to
// keep the time in seconds. A default-valued preset file is formatted once and mutated by Mutate
// with random edits. Then random soup is built from tag characters, digits and line ends. Every
// text must pass the CheckTagFileText check of TagFileFuzz.h. One seeded engine feeds both loops,
// so the whole run repeats exactly.
constexpr int kCases = 150;
#else
constexpr int kCases = 1500;
#endif

// Applies 1 to 8 random edits to a copy of the text and returns it; once an edit empties the text,
// the loop stops, because random() % text.size() would divide by zero.
std::string Mutate(std::string text, std::mt19937& random) {
    // Pieces that stress the reader: tag brackets, the three line-end forms, number texts that
    // overflow, underflow or use hex or NaN, and real and misspelled tag names.
    static const char* kPieces[] = {"<",
                                    ">",
                                    "</",
                                    "\n",
                                    "\r\n",
                                    "\r",
                                    "1e999",
                                    "-0",
                                    "nan",
                                    "0x1p3",
                                    "1e-400",
                                    "1e39",
                                    "<MainVolume>",
                                    "</MainVolume>",
                                    "<FilterCutoff>",
                                    "</FilterCutoff_A>",
                                    "  .5e",
                                    "\0"};
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        // at is always a valid index, since the text is non-empty here.
        const size_t at = random() % text.size();
        switch (random() % 5) {
            case 0:
                // Only the low byte of the 32-bit draw is kept, so any byte value, including zero,
                // can appear.
                text[at] = static_cast<char>(random());
                break;
            case 1:
                // erase and substr clamp a count that runs past the end, so these draws need no
                // bounds of their own.
                text.erase(at, random() % 64);
                break;
            case 2:
                text.insert(at, kPieces[random() % std::size(kPieces)]);
                break;
            case 3:
                // Duplicates a slice of up to 199 characters from anywhere in the text, repeating
                // whole tags or lines.
                text.insert(at, text.substr(random() % text.size(), random() % 200));
                break;
            case 4:
                // Truncates at at, so the text keeps at least its first byte.
                text.resize(at);
                break;
        }
    }
    return text;
}

TEST(TagFileFuzz, ReadersAgreeWithTheRuleOnMutatedFiles) {
    std::array<double, kernel_params::kNumParams> values{};
    for (int i = 0; i < kernel_params::kNumParams; ++i)
        values[static_cast<size_t>(i)] = kernel_params::kParamInfos[i].defaultValue;
    // The seed text is a real preset file, so mutations start from valid input that every reader
    // accepts.
    const std::string seed = preset_file::FormatPresetFile(values);
    std::mt19937 random(1234);
    for (int n = 0; n < kCases; ++n) {
        // Every fourth case prefixes up to 299 extra '<' characters before mutating, to test long
        // runs of opening brackets.
        std::string text = Mutate(n % 4 == 0 ? std::string(random() % 300, '<') + seed : seed, random);
        // An editor's line ends after the text, at times.
        if (n % 3 == 0) text += n % 2 ? "\r\n" : "\n";
        // ASSERT stops at the first rejected text and reports its case number; the same seed
        // reproduces it.
        ASSERT_TRUE(CheckTagFileText(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
            << "case " << n;
    }
    for (int n = 0; n < kCases; ++n) {
        // Soup of 0 to 399 characters, drawn from the same engine after the first loop.
        std::string soup(random() % 400, ' ');
        // % 34 covers the string's 33 characters and its terminating zero byte, so the soup can
        // also hold zero bytes.
        for (char& c : soup) c = "<>/_AMainVolume0123456789.eE+-\n\r "[random() % 34];
        ASSERT_TRUE(CheckTagFileText(reinterpret_cast<const uint8_t*>(soup.data()), soup.size())) << soup;
    }
}

}  // namespace
