#pragma once
// MIDI messages and the queue that carries them from a host's event delivery
// into the audio blocks.
//
// Threads: IMidiMsg is a plain value, for any thread. IMidiQueue does no
// locking of its own: its owner serialises every call (the plug-in calls it
// under PluginLock, from the host's event delivery and the audio block).

#include <cstdint>

// One short MIDI message at a frame offset of the current block (the offset
// may lie beyond the block, or, from a careless host, before it).
struct IMidiMsg {
    // The high four bits of the status byte.
    enum EStatusMsg : int {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14,
        kSystem = 15,
    };

    int32_t mOffset = 0;  // frames from the start of the block
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;

    IMidiMsg() = default;
    IMidiMsg(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2)
        : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}

    EStatusMsg StatusMsg() const { return static_cast<EStatusMsg>(mStatus >> 4); }
    int Channel() const { return mStatus & 0x0F; }
    // True when both data bytes are real MIDI data (0..127).
    bool HasValidDataBytes() const { return mData1 < 0x80 && mData2 < 0x80; }

    // Builders; key, velocity and values are masked to 7 bits, the channel to 4.
    void MakeNoteOnMsg(int key, int velocity, int32_t offset, int channel = 0);
    void MakeNoteOffMsg(int key, int32_t offset, int channel = 0);
    void MakeControlChangeMsg(int controller, int value, int32_t offset, int channel = 0);
};

// Messages ordered by frame offset. Messages with equal offsets keep their
// arrival order. The reader takes messages from the front with Peek and
// Remove; Flush ends a block.
//
// The queue is a binary heap keyed by the message's frame on the queue's own
// timeline (the offset plus the frames of the blocks flushed so far) and its
// arrival number, so Add and Remove cost O(log n) however the offsets arrive,
// and Flush costs O(1): a flood of messages far in the future never makes a
// later message scan past it.
//
// Memory: the array grows only in Add when it is full, by the growth step, up
// to kMaxCapacity messages; past that, or when growing fails, the new message
// is lost. Resize and DropFrom are for set-up time (a host's reset), not the
// audio thread.
class IMidiQueue {
  public:
    static constexpr int32_t kGrowthGranule = 512;    // growth steps are multiples of this
    static constexpr int32_t kMaxCapacity = 1 << 18;  // messages: a bound against flooding hosts

    // Starts with room for `capacity` messages and that growth step. When the
    // array cannot be had the queue starts empty with capacity 0 and grows on
    // its first message.
    explicit IMidiQueue(int32_t capacity = 1024);
    ~IMidiQueue();
    IMidiQueue(const IMidiQueue&) = delete;
    IMidiQueue& operator=(const IMidiQueue&) = delete;

    // Inserts by offset. Returns false when the message was lost (full, cannot grow).
    bool Add(const IMidiMsg& msg);
    // Takes the front message out. Does nothing on an empty queue.
    void Remove();
    bool Empty() const { return mCount == 0; }
    // Number of queued messages.
    int32_t ToDo() const { return mCount; }
    // The front message with its offset in the current block (saturated to the
    // int32 range); only valid when !Empty().
    IMidiMsg Peek() const;
    // Ends a block of `nFrames`: every remaining offset falls by nFrames.
    void Flush(int32_t nFrames);
    // Drops every message.
    void Clear() { mCount = 0; }
    // Drops every message whose offset is `offset` or more (set-up time: it
    // walks the whole queue).
    void DropFrom(int32_t offset);
    // The growth step becomes `size` rounded up to a multiple of
    // kGrowthGranule and the capacity that many messages, never fewer than the
    // queue holds. Size 0 keeps the present array and step. A failed
    // allocation keeps the old array.
    void Resize(int32_t size);

    int32_t GetCapacity() const { return mCapacity; }
    int32_t GetGrowthStep() const { return mGrow; }

  private:
    struct Entry {
        int64_t frame;     // on the queue's timeline: mNow + offset when added
        uint64_t arrival;  // equal frames keep this order
        IMidiMsg msg;
    };
    static bool Before(const Entry& a, const Entry& b) {
        return a.frame < b.frame || (a.frame == b.frame && a.arrival < b.arrival);
    }
    bool Reallocate(int32_t capacity);
    void SiftUp(int32_t i);
    void SiftDown(int32_t i);

    Entry* mHeap = nullptr;
    int32_t mCapacity = 0;
    int32_t mGrow = 0;
    int32_t mCount = 0;
    int64_t mNow = 0;           // frames flushed so far
    uint64_t mNextArrival = 0;  // 2^64 messages never arrive
};
