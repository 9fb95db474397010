// Effect slots 1 and 2. Not built yet: both pass the voice straight through.

#include "kernel/Stages.h"

void SetupEffectsBlock(const KernelState*, const BlockValues&, EffectsBlock*) {}

StereoSample FxSlot1(KernelState*, const BlockValues&, double voiceSignal) { return {voiceSignal, voiceSignal}; }

SlotTwoOutput FxSlot2(KernelState*, const BlockValues&, StereoSample in) {
    SlotTwoOutput out{};
    out.direct = in;
    return out;
}
