/*
 * Holds a parameter's range, step, shape and current value, and maps values to and from the host's
 * 0..1 range. InitDouble repairs bad inputs (the range falls back to 0..1, the shape to 1, the
 * step to 0.001) and derives the display decimals from the step. Set and SetNormalized store only
 * finite values, clamped to the range. ToNormalized applies the exponent 1/shape and
 * FromNormalized applies shape, so each undoes the other.
 */
#include "framework/IParam.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void CopyText(char* dst, int size, const char* src) {
    if (src == nullptr) src = "";
    // snprintf truncates to size-1 characters and always terminates the string.
    std::snprintf(dst, static_cast<size_t>(size), "%s", src);
}

double Clamp(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

constexpr int kMaxDisplayPrecision = 10;

}  // namespace

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, const char* group, double shape) {
    CopyText(mName, kMaxNameLen, name);
    CopyText(mLabel, kMaxLabelLen, label);
    CopyText(mGroup, kMaxGroupLen, group);
    if (!std::isfinite(minVal) || !std::isfinite(maxVal) || minVal > maxVal) {
        minVal = 0.0;
        maxVal = 1.0;
    }
    mMin = minVal;
    mMax = maxVal;
    mShape = (std::isfinite(shape) && shape > 0.0) ? shape : 1.0;
    mStep = (std::isfinite(step) && step > 0.0) ? step : 0.001;
    // Decimals needed to show one step: 0.00001 -> 5, 0.5 -> 1, 1 -> 0.
    int precision = 0;
    // For step 0.25, the value 0.25 has a fraction (1), 2.5 has a fraction (2), and 25 has none,
    // giving 2 decimals. The 1e-9 tolerance absorbs binary error such as 0.1*10, and the cap stops
    // steps like 1/3.
    for (double s = mStep; precision < kMaxDisplayPrecision && s - std::floor(s + 1e-9) > 1e-9; s *= 10.0) {
        ++precision;
    }
    mDisplayPrecision = precision;
    // A non-finite default falls back to the minimum.
    mDefault = std::isfinite(defaultVal) ? Clamp(defaultVal, mMin, mMax) : mMin;
    mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::Set(double value) {
    if (!std::isfinite(value)) return;
    mValue.store(Clamp(value, mMin, mMax), std::memory_order_relaxed);
}

void IParam::SetNormalized(double normalized) {
    if (!std::isfinite(normalized)) return;
    Set(FromNormalized(normalized));
}

double IParam::ToNormalized(double value) const {
    const double range = mMax - mMin;
    // The negated test also catches a NaN range; a zero range maps everything to 0.
    if (!(range > 0.0) || !std::isfinite(value)) return 0.0;
    const double x = Clamp((value - mMin) / range, 0.0, 1.0);
    // With shape 2, the value halfway along the range maps to about 0.707.
    return mShape == 1.0 ? x : std::pow(x, 1.0 / mShape);
}

double IParam::FromNormalized(double normalized) const {
    if (!std::isfinite(normalized)) return mMin;
    double x = Clamp(normalized, 0.0, 1.0);
    if (mShape != 1.0) x = std::pow(x, mShape);
    // The final clamp keeps rounding in mMin + x*range from landing just past mMax.
    return Clamp(mMin + x * (mMax - mMin), mMin, mMax);
}

void IParam::GetDisplayForHost(double value, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) return;
    // A non-finite value is replaced by the current value before formatting.
    if (!std::isfinite(value)) value = Value();
    std::snprintf(buffer, static_cast<size_t>(size), "%.*f", mDisplayPrecision, value);
}

void IParam::SetWholeValued(bool whole) {
    // This is only set when both bounds are whole numbers; 0..4 then reports 4 steps.
    mWholeValued = whole && mMin == std::round(mMin) && mMax == std::round(mMax);
}

int IParam::GetStepCount() const { return mWholeValued ? static_cast<int>(mMax - mMin) : 0; }

double IParam::HostValue(double value) const {
    if (!std::isfinite(value)) return value;
    // Rounding happens before the clamp, and std::round takes halves away from zero, so 2.5
    // becomes 3.
    return Clamp(mWholeValued ? std::round(value) : value, mMin, mMax);
}
