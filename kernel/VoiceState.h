#pragma once
// State of the voice stages: drift, glide, LFO, oscillator, high-pass, ladder
// filter and amplifier. Every field is 0 after a reset.

struct VoiceState {
    double placeholder;
};

// Values of the voice stages computed once per render call.
struct VoiceBlock {
    double placeholder;
};
