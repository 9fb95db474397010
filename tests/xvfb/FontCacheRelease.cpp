// cairo and fontconfig keep process-wide font caches for the life of the
// process. Emptied at the end of the tests, whatever remains for the leak
// checker is a leak of ours.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "xvfb/XvfbServer.h"

namespace {

class FontCacheRelease : public ::testing::Environment {
  public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

}  // namespace

void ReleaseFontCachesAtExit() {
    static ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new FontCacheRelease);
    (void)registered;
}
