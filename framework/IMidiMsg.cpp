#include "framework/IMidiMsg.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<IMidiMsg>, "the queue moves messages with memmove");

void IMidiMsg::MakeNoteOnMsg(int key, int velocity, int32_t offset, int channel) {
    mOffset = offset;
    mStatus = static_cast<uint8_t>(0x90 | (channel & 0x0F));
    mData1 = static_cast<uint8_t>(key & 0x7F);
    mData2 = static_cast<uint8_t>(velocity & 0x7F);
}

void IMidiMsg::MakeNoteOffMsg(int key, int32_t offset, int channel) {
    mOffset = offset;
    mStatus = static_cast<uint8_t>(0x80 | (channel & 0x0F));
    mData1 = static_cast<uint8_t>(key & 0x7F);
    mData2 = 0;
}

void IMidiMsg::MakeControlChangeMsg(int controller, int value, int32_t offset, int channel) {
    mOffset = offset;
    mStatus = static_cast<uint8_t>(0xB0 | (channel & 0x0F));
    mData1 = static_cast<uint8_t>(controller & 0x7F);
    mData2 = static_cast<uint8_t>(value & 0x7F);
}

namespace {

// `size` rounded up to a multiple of the granule, within the capacity bound.
int32_t RoundedGrowth(int32_t size) {
    if (size > IMidiQueue::kMaxCapacity) size = IMidiQueue::kMaxCapacity;
    const int32_t g = IMidiQueue::kGrowthGranule;
    return (size + g - 1) / g * g;
}

}  // namespace

IMidiQueue::IMidiQueue(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    if (capacity > kMaxCapacity) capacity = kMaxCapacity;
    mGrow = capacity;
    if (capacity > 0) Reallocate(capacity);
}

IMidiQueue::~IMidiQueue() { std::free(mBuf); }

bool IMidiQueue::Reallocate(int32_t capacity) {
    void* p = std::realloc(mBuf, static_cast<size_t>(capacity) * sizeof(IMidiMsg));
    if (p == nullptr) return false;
    mBuf = static_cast<IMidiMsg*>(p);
    mCapacity = capacity;
    return true;
}

void IMidiQueue::DropRead() {
    if (mFront == 0) return;
    const int32_t n = mEnd - mFront;
    if (n > 0) std::memmove(mBuf, mBuf + mFront, static_cast<size_t>(n) * sizeof(IMidiMsg));
    mFront = 0;
    mEnd = n;
}

bool IMidiQueue::Add(const IMidiMsg& msg) {
    if (mEnd == mCapacity) {
        if (mFront > 0) {
            DropRead();
        } else {
            // A queue that started without array (or with step 0) grows by one granule.
            const int32_t step = mGrow > 0 ? mGrow : kGrowthGranule;
            const int64_t wanted = (static_cast<int64_t>(mCapacity) / step + 1) * step;
            if (wanted > kMaxCapacity || !Reallocate(static_cast<int32_t>(wanted))) return false;
        }
    }
    // Walk back over the messages that come later; equal offsets stay in front.
    int32_t i = mEnd;
    while (i > mFront && mBuf[i - 1].mOffset > msg.mOffset) --i;
    if (i < mEnd) std::memmove(mBuf + i + 1, mBuf + i, static_cast<size_t>(mEnd - i) * sizeof(IMidiMsg));
    mBuf[i] = msg;
    ++mEnd;
    return true;
}

void IMidiQueue::Remove() {
    if (mFront < mEnd) ++mFront;
}

void IMidiQueue::Flush(int32_t nFrames) {
    DropRead();
    if (nFrames == 0) return;
    for (int32_t i = 0; i < mEnd; ++i) {
        // Saturate instead of wrapping: offsets come from hosts.
        const int64_t lowered = static_cast<int64_t>(mBuf[i].mOffset) - nFrames;
        mBuf[i].mOffset = lowered < INT32_MIN   ? INT32_MIN
                          : lowered > INT32_MAX ? INT32_MAX
                                                : static_cast<int32_t>(lowered);
    }
}

void IMidiQueue::Resize(int32_t size) {
    DropRead();
    if (size <= 0) return;
    const int32_t grow = RoundedGrowth(size);
    mGrow = grow;
    const int32_t capacity = grow < mEnd ? mEnd : grow;
    if (capacity != mCapacity) Reallocate(capacity);
}
