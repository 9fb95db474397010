// The audio thread renders while another thread edits parameters and reads
// them back, as a host's user-interface thread does.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PluginHarness.h"

namespace {

TEST(VoxtrelThreads, EditsFromAnotherThreadDuringProcessingStayConsistent) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        int n = 0;
        while (!done.load()) {
            const double x = (n % 8) / 7.0;
            h.plug->SetParameterFromGUI(Param::SceneSelector, x);
            h.plug->SetParameterFromGUI(Param::FilterCutoff_A, x);
            // Readers without the lock see whole values.
            const double v = h.plug->GetParam(Param::FilterCutoff_A)->Value();
            EXPECT_TRUE(v >= 0.0 && v <= 1.0);
            ++n;
        }
    });
    for (int block = 0; block < 300; ++block) {
        h.Block({On(60 + block % 8, 100), Off(60 + (block + 4) % 8, 7)}, 64);
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(h.Kernel(Param::SceneSelector), h.Host(Param::SceneSelector));
    EXPECT_EQ(h.Kernel(Param::FilterCutoff_A), h.Host(Param::FilterCutoff_A));
    EXPECT_GE(h.ShownBank(), 0);
}

}  // namespace
