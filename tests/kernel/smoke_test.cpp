/*
 * Creates a kernel at 44100 Hz, renders one 64-frame block of silent stereo input expecting a
 * return of 0, then destroys the kernel.
 */
#include <gtest/gtest.h>
#include "kernel/Kernel.h"
TEST(KernelSmoke, CreatesAndRenders) {
    KernelState* k = CreateKernel(44100.0);
    ASSERT_NE(k, nullptr);
    double l[64], r[64], il[64] = {}, ir[64] = {};
    double* in[2] = {il, ir};
    double* out[2] = {l, r};
    EXPECT_EQ(RenderKernel(k, in, out, 64), 0);
    DestroyKernel(k);
}
