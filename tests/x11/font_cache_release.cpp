// cairo and fontconfig keep process-wide font caches for the life of the
// process. Emptied at the end of the tests, whatever remains for the leak
// checker is a leak of ours. Only here, where nothing else holds a font: a
// process with a plug-in's editor loaded keeps its fonts to the end.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace {

class FontCacheRelease : public ::testing::Environment {
  public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

[[maybe_unused]] ::testing::Environment* const gFontCacheRelease =
    ::testing::AddGlobalTestEnvironment(new FontCacheRelease);

}  // namespace
