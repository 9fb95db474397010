// Per-call values of the four distortions of slot 1 (tube, transistor,
// foldback, bitcrusher). Their curves and per-sample step are inline in
// EffectStages.h.

#include "kernel/Choices.h"
#include "kernel/EffectStages.h"

using namespace kernel_params;

namespace {

// The pre-gain maps a normalised value to 1..5. For example, 0.5 gives 0.5 * 4 + 1 = 3.
constexpr double kPreGainSpan = 4.0;  // all four: 1..5
constexpr double kPreGainMinimum = 1.0;
constexpr double kTubeCurveSpan = 5.0;  // L, 4..9
constexpr double kTubeCurveMinimum = 4.0;
// Load 0 gives a drive of 1.154, and load 1 gives 1.154 + 7.846 = 9.
constexpr double kTransistorDriveSpan = 7.846;  // L, 1.154..9
constexpr double kTransistorDriveMinimum = 1.154;
constexpr double kTransistorLevelTop = 0.9;  // level 0.9 - 0.2 * load^0.45
constexpr double kTransistorLevelSpan = 0.2;
constexpr double kTransistorLevelExponent = 0.45;
constexpr double kBitDepthExponent = 3.0;  // bits = depth^3 * 15 + 1, 1..16
constexpr double kBitSpan = 15.0;
constexpr double kBitMinimum = 1.0;

inline double PreGain(double v) { return GuardFinite(v) * kPreGainSpan + kPreGainMinimum; }

}  // namespace

// A distortion is on only when its switch is non-zero and the slot-1 route selects it. Its
// restsAtZero defaults to true and is recomputed only while it is on, so DistortionStep's
// silent-sample shortcut follows the shaper actually in use. While a distortion is off, its other
// fields keep whatever they held before.
void SetupDistortions(const KernelState* k, EffectsBlock* e) {
    const double* v = k->values;
    const int32_t route = e->route;

    TubeBlock& tube = e->tube;
    // Each distortion's values matter only while it shapes: otherwise it is
    // the identity, which maps 0 to 0.
    tube.on = v[Param::FXSlot1TubeDistOffOn] != 0.0 && route == kTubeRoute;
    tube.restsAtZero = true;
    if (tube.on) {
        tube.preGain = PreGain(v[Param::FXSlot1TubeDistPreGain]);
        tube.curve = GuardFinite(v[Param::FXSlot1TubeDistLoad]) * kTubeCurveSpan + kTubeCurveMinimum;
        tube.postGain = v[Param::FXSlot1TubeDistPostGain];
        // The curve is evaluated at 0 rather than assumed to pass through 0.
        tube.restsAtZero = TubeCurve(tube, 0.0) == 0.0;
    }

    TransistorBlock& transistor = e->transistor;
    transistor.on = v[Param::FXSlot1TransistorDistOffOn] != 0.0 && route == kTransistorRoute;
    transistor.restsAtZero = true;
    if (transistor.on) {
        transistor.preGain = PreGain(v[Param::FXSlot1TransistorDistPreGain]);
        transistor.drive =
            GuardFinite(v[Param::FXSlot1TransistorDistLoad]) * kTransistorDriveSpan + kTransistorDriveMinimum;
        transistor.tanhDrive = std::tanh(transistor.drive);  // at least tanh(1.154): never 0
        // Load 0 gives a level of 0.9, and load 1 gives 0.9 - 0.2 = 0.7.
        transistor.level =
            kTransistorLevelTop -
            kTransistorLevelSpan * PowerOrZero(v[Param::FXSlot1TransistorDistLoad], kTransistorLevelExponent);
        transistor.postGain = v[Param::FXSlot1TransistorDistPostGain];
        transistor.restsAtZero = TransistorCurve(transistor, 0.0) == 0.0;
    }

    FoldbackBlock& foldback = e->foldback;
    foldback.on = v[Param::FXSlot1FoldbackDistOffOn] != 0.0 && route == kFoldbackRoute;
    foldback.restsAtZero = true;
    if (foldback.on) {
        foldback.preGain = PreGain(v[Param::FXSlot1FoldbackDistPreGain]);
        foldback.threshold = GuardFinite(v[Param::FXSlot1FoldbackDistThreshold]);
        foldback.postGain = v[Param::FXSlot1FoldbackDistPostGain];
        foldback.restsAtZero = FoldbackCurve(foldback, 0.0) == 0.0;
    }

    BitcrushBlock& bitcrush = e->bitcrush;
    // The comparison uses >= so that every route number from 7 up reaches the bitcrusher.
    bitcrush.on = v[Param::FXSlot1BitcrushDistOffOn] != 0.0 && route >= kBitcrushRoute;
    bitcrush.restsAtZero = true;
    if (bitcrush.on) {
        bitcrush.preGain = PreGain(v[Param::FXSlot1BitcrushDistPreGain]);
        // Levels are 2^bits. A depth of 0.5 gives 0.125 * 15 + 1 = 2.875 bits, or about 7.34
        // levels.
        bitcrush.levels = PowerOrZero(
            2.0,
            PowerOrZero(v[Param::FXSlot1BitcrushDistBitDepth], kBitDepthExponent) * kBitSpan + kBitMinimum);
        bitcrush.postGain = v[Param::FXSlot1BitcrushDistPostGain];
        // With 7.34 levels, input 0 becomes q = trunc(3.67) / 7.34 ≈ 0.409. The output is then
        // (0.409 - 0.5) * 2 ≈ -0.18 times the post-gain, so this distortion is not at rest at
        // zero. One bit (2 levels) gives q = 0.5 and an output of 0.
        bitcrush.restsAtZero = BitcrushCurve(bitcrush, 0.0) == 0.0;
    }
}
