#pragma once
// One fuzz case for the tag file reader: any bytes as a file's text. The
// readers must not crash or read out of bounds (the sanitizers watch), the
// line they read must be the tag line by the rule (line ends at the very end
// of the text dropped, then the last line), what they find in it must agree
// with the reading rule applied tag by tag, and a value read must write as a
// text that reads back to the same text.
// Shared by the bounded random run in ctest and the libFuzzer target.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "presets/PresetFile.h"
#include "presets/TagFile.h"
#include "scenes/SceneFile.h"

// What the format promises of a finite value read from a file: the value
// text it is written as (six significant digits, so not always the value
// itself: 2222222213120 is written "2.22222e+012") reads back to a value
// written as the same text, so a value saved, loaded and saved again keeps
// its text. An infinity is written "inf", which no reader takes.
inline bool TextOfValueReadsBack(float value) {
    if (!std::isfinite(value)) return true;
    const std::string text = tag_file::FormatValueText(value);
    const auto again = tag_file::ParseValueText(text);
    return again && tag_file::FormatValueText(*again) == text;
}

inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The tag line by the reading rule, stated as what it is in the text: it
// holds no line feed and does not end in a carriage return; only line feeds
// and carriage returns follow it; it starts the text or follows a line feed;
// and it is empty only when the text holds nothing but line ends. (Line ends
// at the very end of a file are no line, so an editor's final line end
// changes nothing; a real second line is the line.)
inline bool IsTheTagLine(std::string_view text, std::string_view line) {
    if (line.data() < text.data() || line.data() + line.size() > text.data() + text.size()) return false;
    const size_t start = static_cast<size_t>(line.data() - text.data());
    if (line.find('\n') != std::string_view::npos || (!line.empty() && line.back() == '\r')) return false;
    for (size_t i = start + line.size(); i < text.size(); ++i) {
        if (!IsLineEnd(text[i])) return false;
    }
    if (start > 0 && text[start - 1] != '\n') return false;
    if (line.empty()) {
        for (char c : text) {
            if (!IsLineEnd(c)) return false;
        }
    }
    return true;
}

// Returns false when a reader disagrees with the rule.
inline bool CheckTagFileText(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view line = tag_file::TagLineOf(text);
    if (!IsTheTagLine(text, line)) return false;
    // An editor's line end after the text changes nothing.
    for (const char* end : {"\n", "\r\n", "\n\n"}) {
        if (tag_file::TagLineOf(std::string(text) + end) != line) return false;
    }
    const auto preset = preset_file::ReadPresetValues(line);
    int32_t previous = -1;
    // The literal search is slow on a long line: check a spread of 24 values.
    constexpr size_t kChecked = 24;
    const size_t stride = preset.size() / kChecked + 1;
    for (size_t n = 0; n < preset.size(); ++n) {
        const auto& r = preset[n];
        if (!preset_file::IsPresetParam(r.index) || r.index <= previous) return false;
        previous = r.index;
        if (n % stride != 0) continue;
        const auto valueText = tag_file::FindTagValue(line, kernel_params::kParamInfos[r.index].name);
        if (!valueText) return false;
        const auto v = tag_file::ParseValueText(*valueText);
        if (!v || !(*v == r.value || (std::isnan(*v) && std::isnan(r.value)))) return false;
        if (std::isnan(r.value)) return false;  // no text reads as NaN
        if (!TextOfValueReadsBack(r.value)) return false;
    }
    for (int bank : {0, 7}) {
        const auto scene = scene_file::ReadSceneValues(line, bank);
        if (scene.size() > static_cast<size_t>(scene_file::kNumSceneTags)) return false;
    }
    // Whatever number the line begins with, too.
    if (const auto v = tag_file::ParseValueText(line); v && !TextOfValueReadsBack(*v)) return false;
    return true;
}
