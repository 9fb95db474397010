#pragma once
// One block of stereo output as the test hosts return it, in 64-bit samples
// whatever the processing precision.

#include <vector>

struct StereoBlock {
    std::vector<double> left, right;
};
