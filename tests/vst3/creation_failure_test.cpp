// Creation and state under memory shortage: the factory gives a complete
// instance or none, lets no exception reach the host and leaks nothing (the
// sanitized run checks the leaks); a state save or restore that cannot get its
// memory fails and changes nothing.
//
// The program's allocation functions (FailingAllocation.cpp) serve the
// dlopen'ed module too; one allocation on the calling thread can be made to
// fail.

#include <gtest/gtest.h>

#include <vector>

#include "FailingAllocation.h"
#include "kernel/ParamIndex.h"
#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A new instance's component through the factory, or null.
IComponent* Create(IPluginFactory* factory) {
    void* obj = nullptr;
    factory->createInstance(reinterpret_cast<FIDString>(kVoxtrelClassId.bytes),
                            reinterpret_cast<FIDString>(IComponent::iid.bytes), &obj);
    return static_cast<IComponent*>(obj);
}

}  // namespace

TEST(Vst3Creation, AFailedAllocationGivesNoInstanceOrACompleteOne) {
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    IPluginFactory* factory = VoxtrelModule().Factory();
    ASSERT_NE(factory, nullptr);

    StartCountingAllocations();
    IComponent* component = Create(factory);
    const long total = StopCountingAllocations();
    ASSERT_NE(component, nullptr);
    component->release();
    ASSERT_GT(total, 0) << "the module does not allocate through this program's operator new";

    int nones = 0;
    for (long n : AllocationsToFail(total, 16, 16)) {
        FailAllocationAfter(n);
        IComponent* c = Create(factory);
        FailAllocationAfter(-1);
        if (c == nullptr) {
            ++nones;
            continue;
        }
        // Whatever was made is a whole instance that works.
        EXPECT_EQ(c->initialize(nullptr), kResultOk) << n;
        EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1) << n;
        c->terminate();
        c->release();
    }
    EXPECT_GT(nones, 0);

    // State: the save and the restore each need memory of their own.
    Vst3TestHost host(factory);
    ASSERT_NE(host.Component(), nullptr);
    const std::vector<uint8_t> saved = host.SaveComponentState();
    MemoryStream out;
    FailAllocationAfter(0);
    EXPECT_EQ(host.Component()->getState(&out), kOutOfMemory);
    FailAllocationAfter(-1);
    std::vector<uint8_t> changed = saved;
    changed[Param::MainVolume * 8 + 7] ^= 0x01;  // another volume
    MemoryStream in(changed);
    FailAllocationAfter(0);
    EXPECT_EQ(host.Component()->setState(&in), kOutOfMemory);
    FailAllocationAfter(-1);
    EXPECT_EQ(host.SaveComponentState(), saved);
    factory->release();
}
