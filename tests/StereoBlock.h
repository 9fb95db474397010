#pragma once
// One block of stereo output as the test hosts return it, in 64-bit samples
// whatever the processing precision.

#include <algorithm>
#include <cmath>
#include <vector>

struct StereoBlock {
    std::vector<double> left, right;
};

// The largest magnitude in either channel.
inline double Peak(const StereoBlock& block) {
    double peak = 0.0;
    for (size_t i = 0; i < block.left.size() && i < block.right.size(); ++i)
        peak = std::max({peak, std::abs(block.left[i]), std::abs(block.right[i])});
    return peak;
}
