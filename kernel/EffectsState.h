#pragma once
// State of the two effect slots. Every field is 0 after a reset.

struct EffectsState {
    double placeholder;
};

// Values of the effect slots computed once per render call.
struct EffectsBlock {
    double placeholder;
};
