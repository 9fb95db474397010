// Voice stages: drift, glide, LFO, pitch, oscillator, filters and amplifier.
// Not built yet: the voice is silent.

#include "kernel/Stages.h"

void SetupVoiceBlock(const KernelState*, const BlockValues&, VoiceBlock*) {}
void DriftAndCutoff(KernelState*, const BlockValues&, SampleSignals*) {}
void GlideLfoPitch(KernelState*, const BlockValues&, SampleSignals*) {}
void OscillatorFilterVca(KernelState*, const BlockValues&, SampleSignals* s) { s->voiceSignal = 0.0; }
void CloseVoice(KernelState*) {}
