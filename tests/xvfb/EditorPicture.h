#pragma once
// What the test hosts compare an editor window with: the editor as the
// snapshot tool draws it offscreen, and the process's open files.

#include <cstdint>
#include <string>
#include <vector>

// The editor as `snapshotTool` draws it (`layout` "vst2" or "vst3", the
// settings as its --set NAME=VALUE options), as w x h pixels 0xRRGGBB, row by
// row; empty when the tool failed or drew another size.
std::vector<uint32_t> OffscreenSnapshot(const char* snapshotTool, const char* layout, int w, int h,
                                        const std::vector<std::string>& settings);
// How many pixels differ; -1 for pictures of different sizes.
int CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// The file descriptors this process has open.
int OpenFileCount();
