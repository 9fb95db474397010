#pragma once
// One host parameter: a continuous double with a name, a range, a default, a
// display step and a shape.
//
// The value is a std::atomic<double>: the audio thread, the user-interface
// thread and a host's controller may write and read it at the same time
// without a data race (the plug-in's lock orders its own writers; a few
// writers, such as a VST 3 controller's own set, take no lock).
//
// Non-finite values are never stored: Set and SetNormalized ignore NaN and
// infinities, so nothing a host sends can poison a parameter.

#include <atomic>
#include <cstdint>

class IParam {
  public:
    static constexpr int kMaxNameLen = 64;  // bytes with the terminating zero
    static constexpr int kMaxLabelLen = 32;
    static constexpr int kMaxGroupLen = 32;

    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // Defines the parameter and sets its value to the default. A range that is
    // not finite or runs backwards becomes 0..1; the default is clamped into it.
    // `step` sets the display precision; `shape` bends the normalised mapping
    // (1.0 is linear: normalised x gives min + x * (max - min)).
    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", const char* group = "", double shape = 1.0);

    // Stores `value` clamped into the range; informs nobody. Non-finite values
    // are ignored (the parameter keeps its value).
    void Set(double value);
    // Stores FromNormalized(x); x is clamped to 0..1 first. Non-finite x is ignored.
    void SetNormalized(double normalized);
    // Back to the default.
    void SetToDefault() { Set(mDefault); }

    double Value() const { return mValue.load(std::memory_order_relaxed); }
    double GetNormalized() const { return ToNormalized(Value()); }

    // The normalised value 0..1 of a plain value (clamped), and back.
    // A parameter whose range is one point has normalised value 0.
    double ToNormalized(double value) const;
    double FromNormalized(double normalized) const;

    // ---- what hosts are told about the parameter; set once, at construction
    // A whole-valued parameter (a switch, or a choice among whole numbers)
    // takes the nearest whole value whenever a host sets it (HostValue); a
    // host may show it with GetStepCount() steps. Needs whole-number bounds:
    // with others the parameter stays continuous.
    void SetWholeValued(bool whole);
    bool IsWholeValued() const { return mWholeValued; }
    // max - min for a whole-valued parameter, 0 for a continuous one.
    int GetStepCount() const;
    // False for a parameter the plug-in writes itself: hosts should not offer
    // it for automation (VST 2.4) or should show it read-only (VST 3).
    void SetCanAutomate(bool canAutomate) { mCanAutomate = canAutomate; }
    bool CanAutomate() const { return mCanAutomate; }
    // The value a host's setting stands for: the nearest whole number (half
    // away from zero) for a whole-valued parameter, else `value`; then clamped.
    double HostValue(double value) const;

    double GetDefault() const { return mDefault; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetStep() const { return mStep; }
    double GetShape() const { return mShape; }

    const char* GetNameForHost() const { return mName; }
    const char* GetLabelForHost() const { return mLabel; }
    const char* GetGroupForHost() const { return mGroup; }
    // The value as hosts show it: fixed notation with as many decimals as the
    // step needs (step 0.00001 gives five). Always zero-terminated when size > 0.
    void GetDisplayForHost(char* buffer, int size) const { GetDisplayForHost(Value(), buffer, size); }
    void GetDisplayForHost(double value, char* buffer, int size) const;
    // Decimals shown, from the step (0..10).
    int GetDisplayPrecision() const { return mDisplayPrecision; }

  private:
    std::atomic<double> mValue{0.0};
    double mDefault = 0.0;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 0.001;
    double mShape = 1.0;
    int mDisplayPrecision = 3;
    bool mWholeValued = false;
    bool mCanAutomate = true;
    char mName[kMaxNameLen] = {};
    char mLabel[kMaxLabelLen] = {};
    char mGroup[kMaxGroupLen] = {};
};

static_assert(std::atomic<double>::is_always_lock_free,
              "parameter values must be lock-free on the audio thread");
