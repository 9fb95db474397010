// Creation under memory shortage: the entry either returns a complete
// instance or null, never a half-built one, lets no exception reach the host
// and leaks nothing (the sanitized run checks the leaks).
//
// The program's allocation functions (FailingAllocation.cpp) serve the
// dlopen'ed library too; one allocation on the creating thread can be made to
// fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "FailingAllocation.h"
#include "vst2/Vst2TestHost.h"

using namespace vst2;

namespace {

intptr_t SilentHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

}  // namespace

TEST(Vst2Creation, AFailedAllocationGivesNullOrACompleteInstance) {
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    const EntryProc entry = VoxtrelLibrary().Entry("VSTPluginMain");
    ASSERT_NE(entry, nullptr);

    // How many allocations one creation makes.
    StartCountingAllocations();
    AEffect* effect = entry(&SilentHost);
    const long total = StopCountingAllocations();
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    ASSERT_GT(total, 0) << "the library does not allocate through this program's operator new";

    int nulls = 0;
    for (long n : AllocationsToFail(total, 24, 24)) {
        FailAllocationAfter(n);
        AEffect* e = entry(&SilentHost);
        FailAllocationAfter(-1);
        if (!e) {
            ++nulls;
            continue;
        }
        // Whatever survived is a whole instance that works.
        EXPECT_EQ(e->magic, kEffectMagic) << n;
        EXPECT_EQ(e->numParams, 836) << n;
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    }
    EXPECT_GT(nulls, 0);  // at least the object itself cannot be had

    // The lock was left each time: the next creation works.
    effect = entry(&SilentHost);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
