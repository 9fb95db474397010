/*
 * Builds short MIDI messages by putting the channel in the status byte's low nibble and masking
 * the data bytes. It also implements IMidiQueue as a binary min-heap in a realloc'd array of
 * Entry. Add stamps each message with mNow + offset and an arrival number, then sifts it up. Peek
 * turns the root's frame back into an offset within the block, and Remove sifts the last entry
 * down from the root. Flush only advances mNow, so no stored frame ever has to be rewritten.
 */
#include "framework/IMidiMsg.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// realloc moves entries as raw bytes, which is only valid for a trivially copyable message.
static_assert(std::is_trivially_copyable_v<IMidiMsg>, "the queue moves messages with realloc");

void IMidiMsg::MakeNoteOnMsg(int key, int velocity, int32_t offset, int channel) {
    mOffset = offset;
    // Channel 17 masks to 1, giving status 0x91.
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
    // The clamp comes before rounding. kMaxCapacity is a multiple of 512, so the result never
    // exceeds it; 1000 becomes 1024.
    if (size > IMidiQueue::kMaxCapacity) size = IMidiQueue::kMaxCapacity;
    const int32_t g = IMidiQueue::kGrowthGranule;
    return (size + g - 1) / g * g;
}

}  // namespace

IMidiQueue::IMidiQueue(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    if (capacity > kMaxCapacity) capacity = kMaxCapacity;
    // The unrounded start capacity becomes the growth step. If the allocation fails, mCapacity
    // stays 0 and the first Add grows the array.
    mGrow = capacity;
    if (capacity > 0) Reallocate(capacity);
}

IMidiQueue::~IMidiQueue() { std::free(mHeap); }

bool IMidiQueue::Reallocate(int32_t capacity) {
    // realloc on a null pointer allocates fresh memory; on failure the old block and capacity are
    // left as they were.
    void* p = std::realloc(mHeap, static_cast<size_t>(capacity) * sizeof(Entry));
    if (p == nullptr) return false;
    mHeap = static_cast<Entry*>(p);
    mCapacity = capacity;
    return true;
}

void IMidiQueue::SiftUp(int32_t i) {
    // The new entry is held aside while parents move down into the hole, and it is written once at
    // the end.
    const Entry e = mHeap[i];
    while (i > 0) {
        const int32_t parent = (i - 1) / 2;
        if (!Before(e, mHeap[parent])) break;
        mHeap[i] = mHeap[parent];
        i = parent;
    }
    mHeap[i] = e;
}

void IMidiQueue::SiftDown(int32_t i) {
    const Entry e = mHeap[i];
    for (;;) {
        int32_t child = 2 * i + 1;
        if (child >= mCount) break;
        // The earlier child is chosen, with arrival order breaking ties, so messages with equal
        // frames come out in the order they arrived.
        if (child + 1 < mCount && Before(mHeap[child + 1], mHeap[child])) ++child;
        if (!Before(mHeap[child], e)) break;
        mHeap[i] = mHeap[child];
        i = child;
    }
    mHeap[i] = e;
}

bool IMidiQueue::Add(const IMidiMsg& msg) {
    if (mCount == mCapacity) {
        // A queue that started without array (or with step 0) grows by one granule.
        const int32_t step = mGrow > 0 ? mGrow : kGrowthGranule;
        // This is the next multiple of the step above the current capacity, computed in 64 bits.
        // With capacity 1000 and step 512 it gives 1024; with capacity 1024 and step 1024 it gives
        // 2048.
        const int64_t wanted = (static_cast<int64_t>(mCapacity) / step + 1) * step;
        if (wanted > kMaxCapacity || !Reallocate(static_cast<int32_t>(wanted))) return false;
    }
    // A negative offset gives a frame before mNow, and Peek then reports a negative offset.
    mHeap[mCount] = Entry{mNow + msg.mOffset, mNextArrival++, msg};
    SiftUp(mCount++);
    return true;
}

IMidiMsg IMidiQueue::Peek() const {
    IMidiMsg msg = mHeap[0].msg;
    // Saturate instead of wrapping: offsets come from hosts.
    const int64_t offset = mHeap[0].frame - mNow;
    msg.mOffset = offset < INT32_MIN   ? INT32_MIN
                  : offset > INT32_MAX ? INT32_MAX
                                       : static_cast<int32_t>(offset);
    return msg;
}

void IMidiQueue::Remove() {
    if (mCount == 0) return;
    mHeap[0] = mHeap[--mCount];
    if (mCount > 0) SiftDown(0);
}

void IMidiQueue::Flush(int32_t nFrames) {
    // Non-positive counts are ignored, so the queue's timeline never runs backwards.
    if (nFrames > 0) mNow += nFrames;
}

void IMidiQueue::DropFrom(int32_t offset) {
    const int64_t limit = mNow + offset;
    int32_t kept = 0;
    for (int32_t i = 0; i < mCount; ++i) {
        // Compaction in array order keeps entries whose frame is before the limit, but the result
        // is no longer guaranteed to be a heap.
        if (mHeap[i].frame < limit) mHeap[kept++] = mHeap[i];
    }
    mCount = kept;
    // Restore the heap order of what is left.
    for (int32_t i = mCount / 2 - 1; i >= 0; --i) SiftDown(i);
}

void IMidiQueue::Resize(int32_t size) {
    if (size <= 0) return;
    const int32_t grow = RoundedGrowth(size);
    mGrow = grow;
    // The array never shrinks below the messages it holds, so none are lost.
    const int32_t capacity = grow < mCount ? mCount : grow;
    if (capacity != mCapacity) Reallocate(capacity);
}
